#pragma once
// How the stand-in checks a request's device signature, written apart from the client's signer so
// that a mistake on either side shows: it rebuilds the signed text from what arrived (method, the
// request target with every percent escape decoded, the time stamp of "x-oxu-signature", the body
// of a POST, the token of "x-oxu-token", joined by line feeds) and verifies the RSA PKCS #1 v1.5
// SHA-256 signature with the public half of the test signing key. A time stamp more than 15
// minutes before or after the stand-in's clock fails, as the service refuses a stale signature.
// Thread: any; the key is read once, before the server starts.

#include <openssl/evp.h>

#include <memory>
#include <string>

#include <httplib.h>

namespace Standin {

class SignatureCheck {
public:
    static constexpr long long kMaxClockSkewSeconds = 15 * 60;

    // Reads the public key from `publicKeyFile` (PEM); without one every check fails.
    explicit SignatureCheck(const std::string& publicKeyFile);

    // Why the request's signature does not hold; empty when it does.
    std::string fault(const httplib::Request& request) const;

private:
    struct KeyFree {
        void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    };
    std::unique_ptr<EVP_PKEY, KeyFree> m_key;
    std::string m_keyFile;
};

}  // namespace Standin
