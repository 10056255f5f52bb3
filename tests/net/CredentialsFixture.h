#pragma once
// The credential tests' world: a private folder holding their own registry store and
// data-protection key, emptied of device credentials on entry and exit, and the device credentials the
// test build made (a 2048-bit RSA key in the traditional PEM form, its public half, a token).

#include <QFile>
#include <QTemporaryDir>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <string>

#include "Util/TempHomeAndLogLines.h"
#include "net/DeviceCredentials.h"
#include "platform/win32/crypto/DataProtection.h"
#include "platform/win32/registry/Registry.h"
#include "support/BuildPaths.h"

namespace Vorlyn::Fixture {

// The bytes of a buffer as a string, for comparisons that print readably.
inline std::string text(const QByteArray& bytes) { return bytes.toStdString(); }

// The logging level `level` while it lives, then "info" again.
struct LevelScope {
    explicit LevelScope(const char* level) { Logging::instance().setMinLogLevel(QLatin1String(level)); }
    ~LevelScope() { Logging::instance().setMinLogLevel(QStringLiteral("info")); }
};

class CredentialsProfile {
public:
    CredentialsProfile() {
        restart();
        DeviceCredentials::clearCredentials();
    }
    ~CredentialsProfile() {
        DeviceCredentials::clearCredentials();
        Win32::setUserRegistryFile("");
        Win32::setDataProtectionKeyFile("");
    }
    CredentialsProfile(const CredentialsProfile&) = delete;
    CredentialsProfile& operator=(const CredentialsProfile&) = delete;

    // Drops what the registry layer loaded, as a new process would start.
    void restart() {
        Win32::setUserRegistryFile((m_folder.path() + "/Tarsek/registry").toStdString());
        Win32::setDataProtectionKeyFile("");
    }
    QString home() const { return m_folder.path(); }

private:
    QTemporaryDir m_folder;
};

inline std::string testCredential(const char* name) {
    QFile file(Vorlyn::Fixture::qBuildPath(TARSEK_TEST_CERTS_IN_BUILD) + QLatin1Char('/') + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}
inline std::string testSigningKey() { return testCredential("signing.key"); }
inline std::string testDeviceToken() { return testCredential("device.token"); }

// True when `signature` is the RSA SHA-256 signature of `corpus` by the key of the public key `pem`.
inline bool verifiesWith(const std::string& pem, const std::string& corpus, const QByteArray& signature) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* key = bio ? PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr) : nullptr;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    const bool verified = key && context && EVP_DigestVerifyInit(context, nullptr, EVP_sha256(), nullptr, key) == 1 &&
                          EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(signature.constData()),
                                           static_cast<size_t>(signature.size()),
                                           reinterpret_cast<const unsigned char*>(corpus.data()), corpus.size()) == 1;
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(key);
    BIO_free(bio);
    return verified;
}

// True when `signature` is the test key's RSA SHA-256 signature of `corpus`.
inline bool verifiesWithTestKey(const std::string& corpus, const QByteArray& signature) {
    return verifiesWith(testCredential("signing-public.pem"), corpus, signature);
}

}  // namespace Vorlyn::Fixture
