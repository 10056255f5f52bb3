#pragma once
// The device's RSA signing key, parsed once from its PEM text and kept for every request it signs
// until the credentials change: parsing the key and readying it for use cost far more than one
// signature. The key's private parts live in the crypto library's secure heap (locked in memory,
// never swapped out, wiped when freed), which the first parse sets up.
// Thread: any; a key is never changed after it is made, and signing with it from several threads
// at once is safe.

#include <QByteArray>

#include <memory>

#include "Util/src/SecureByteArray.h"

struct evp_pkey_st;

namespace Vorlyn {

class SigningKey {
public:
    // The key of a PEM text; null, logged (ERROR "httpResourceFilterSigningKeyNotFound"), when the
    // text holds no private key the crypto library reads.
    static std::shared_ptr<const SigningKey> fromPem(const SecureByteArray& pem);

    ~SigningKey();
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;

    // The RSA PKCS #1 v1.5 signature of the SHA-256 digest of `data`; false, logged, and `signature`
    // empty when the crypto library fails.
    bool sign(const SecureByteArray& data, QByteArray& signature) const;

private:
    explicit SigningKey(evp_pkey_st* key) : m_key(key) {}

    evp_pkey_st* m_key;
};

}  // namespace Vorlyn
