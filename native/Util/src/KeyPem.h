#pragma once
// The PEM form of the device's RSA signing key, which the signer reads when the key arrives
// without its PEM begin and end lines.
// Thread: any; no state. Nothing fails or logs.

#include <string>

namespace Vorlyn {

// The marker lines of a PKCS #1 RSA private key, each with its line feed; the only ones
// recognised or written.
extern const std::string kPemBeginLine;
extern const std::string kPemEndLine;

// The begin line, the key in lines of 64 characters (counted as they come, line breaks in the key
// included), then the end line.
std::string wrapKeyInPem(const std::string& key);
// True when the key starts with the whole begin line.
bool isKeyInPem(const std::string& key);

}  // namespace Vorlyn
