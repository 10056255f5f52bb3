#include "net/AesEncryptor.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "Util/src/LogStream.h"

namespace Vorlyn {

namespace {

// Freed through a function pointer rather than a deleter type of this file's own: the class's
// members hold contexts, and a member's type may not be one only this file can name.
using Context = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

Context newContext() { return Context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free); }

constexpr int kKeySize = 32;
constexpr int kIvSize = 16;
constexpr int kBlockSize = 16;

void logFailure(const char* event) {
    VORLYN_LOG(Logging::Error, "AesEncryptor").setEventName(QLatin1String(event));
}

// The events of a direction's three steps: start, update, final.
struct StepEvents {
    const char* init;
    const char* update;
    const char* final;
};

// Runs `buffer` through a copy of the pristine context `pristine` (which knows its direction) and
// lets the buffer take the result; on failure the buffer stays as it was.
bool crypt(const EVP_CIPHER_CTX* pristine, SecureByteArray& buffer, const StepEvents& events) {
    Context context = newContext();
    if (!pristine || !context || EVP_CIPHER_CTX_copy(context.get(), pristine) != 1) {
        logFailure(events.init);
        return false;
    }
    SecureByteArray output;
    output.resize(buffer.size() + kBlockSize);
    auto* out = reinterpret_cast<unsigned char*>(output.data());
    int written = 0;
    if (EVP_CipherUpdate(context.get(), out, &written, reinterpret_cast<const unsigned char*>(buffer.constData()),
                         buffer.size()) != 1) {
        logFailure(events.update);
        return false;
    }
    int last = 0;
    if (EVP_CipherFinal_ex(context.get(), out + written, &last) != 1) {
        logFailure(events.final);
        return false;
    }
    output.resize(written + last);
    buffer.wipe();
    buffer = output;
    return true;
}

}  // namespace

// Pristine contexts, set up once with key and IV: each call works on a copy, so it starts from
// the initial IV without depending on how the library re-initialises a used context.
struct AesEncryptor::Private {
    Context encryption{nullptr, EVP_CIPHER_CTX_free};
    Context decryption{nullptr, EVP_CIPHER_CTX_free};
};

AesEncryptor::AesEncryptor() : m_d(new Private) {
    SecureByteArray key;
    key.resize(kKeySize);
    SecureByteArray iv;
    iv.resize(kIvSize);
    auto* keyBytes = reinterpret_cast<unsigned char*>(key.data());
    auto* ivBytes = reinterpret_cast<unsigned char*>(iv.data());
    if (RAND_bytes(keyBytes, kKeySize) != 1 || RAND_bytes(ivBytes, kIvSize) != 1) {
        VORLYN_LOG(Logging::Error, "AesEncryptor").setEventName(QStringLiteral("RAND_bytes_FAILED"));
        return;
    }
    Context encryption = newContext();
    Context decryption = newContext();
    if (!encryption || EVP_EncryptInit_ex(encryption.get(), EVP_aes_256_cbc(), nullptr, keyBytes, ivBytes) != 1) {
        logFailure("EVP_EncryptInit_ex_FAILED");
        return;
    }
    if (!decryption || EVP_DecryptInit_ex(decryption.get(), EVP_aes_256_cbc(), nullptr, keyBytes, ivBytes) != 1) {
        logFailure("EVP_DecryptInit_ex_FAILED");
        return;
    }
    m_d->encryption = std::move(encryption);
    m_d->decryption = std::move(decryption);
}

AesEncryptor::~AesEncryptor() = default;

bool AesEncryptor::encrypt(SecureByteArray& buffer) {
    if (buffer.isEmpty())
        return true;
    return crypt(m_d->encryption.get(), buffer,
                 {"EVP_EncryptInit_ex_FAILED", "EVP_EncryptUpdate_FAILED", "EVP_EncryptFinal_ex_FAILED"});
}

bool AesEncryptor::decrypt(SecureByteArray& buffer) {
    return crypt(m_d->decryption.get(), buffer,
                 {"EVP_DecryptInit_ex_FAILED", "EVP_DecryptUpdate_FAILED", "EVP_DecryptFinal_ex_FAILED"});
}

}  // namespace Vorlyn
