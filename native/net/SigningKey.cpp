#include "net/SigningKey.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <mutex>

#include "Util/src/LogStream.h"

namespace Vorlyn {

namespace {

// Room for the key's parts and what each handshake of the process keeps there for a moment; the
// smallest piece suits the parts of an RSA key.
constexpr size_t kSecureHeapBytes = 1024 * 1024;
constexpr int kSecureHeapMinimumPiece = 64;

struct MdContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

// The crypto library's text of its first queued error, taken off the queue.
QString cryptoErrorText() {
    char text[256] = {};
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    ERR_clear_error();
    return QString::fromLatin1(text);
}

void logCryptoFailure(const char* event) {
    const QString text = cryptoErrorText();
    VORLYN_LOG(Logging::Error, "RequestSigning")
            .setEventName(QLatin1String(event))
            .addMetadata(QStringLiteral("errorCode"), text)
        << text;
}

void setUpSecureHeap() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (CRYPTO_secure_malloc_initialized())
            return;
        // 2: the heap works but could not be locked in memory (a low limit of locked memory).
        const int result = CRYPTO_secure_malloc_init(kSecureHeapBytes, kSecureHeapMinimumPiece);
        if (result != 1) {
            VORLYN_LOG(Logging::Warning, "RequestSigning")
                    .setEventName(QStringLiteral("signingKeySecureHeapUnavailable"))
                    .addMetadata(QStringLiteral("result"), result)
                << "The signing key is kept in ordinary memory";
            ERR_clear_error();
        }
    });
}

}  // namespace

std::shared_ptr<const SigningKey> SigningKey::fromPem(const SecureByteArray& pem) {
    setUpSecureHeap();
    std::unique_ptr<BIO, BioFree> reader(BIO_new_mem_buf(pem.constData(), pem.size()));
    if (!reader) {
        logCryptoFailure("httpResourceFilterBioBufferNull");
        return nullptr;
    }
    EVP_PKEY* key = PEM_read_bio_PrivateKey(reader.get(), nullptr, nullptr, nullptr);
    if (!key) {
        logCryptoFailure("httpResourceFilterSigningKeyNotFound");
        return nullptr;
    }
    return std::shared_ptr<const SigningKey>(new SigningKey(key));
}

SigningKey::~SigningKey() { EVP_PKEY_free(m_key); }

bool SigningKey::sign(const SecureByteArray& data, QByteArray& signature) const {
    signature.resize(EVP_PKEY_size(m_key));
    size_t length = static_cast<size_t>(signature.size());
    std::unique_ptr<EVP_MD_CTX, MdContextFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, m_key) != 1 ||
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(data.constData()), static_cast<size_t>(data.size())) != 1) {
        logCryptoFailure("httpResourceFilterSigningInitFailed");
        signature.clear();
        return false;
    }
    signature.resize(static_cast<int>(length));
    return true;
}

}  // namespace Vorlyn
