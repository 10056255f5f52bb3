#pragma once
// Texts that request bodies built from templates take in: each is written as it stands between
// the quotes of a JSON string, so a quote or a backslash in a value cannot end the string early
// and add members of its own to a request that is then signed.
// Thread: any; no state.

#include <string>

#include "Util/src/SecureByteArray.h"

namespace Vorlyn {

// `utf8` escaped for the inside of a JSON string (without the surrounding quotes).
std::string jsonStringContent(const std::string& utf8);
// The same for a secret (the device token in a token exchange's body), escaped straight into a
// buffer that is wiped when released, so no plain copy of the secret is left in freed memory.
SecureByteArray jsonStringContentOfSecret(const SecureByteArray& secret);

}  // namespace Vorlyn
