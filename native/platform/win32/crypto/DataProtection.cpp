#include "win32/crypto/DataProtection.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "win32/base/DamagedFile.h"
#include "win32/base/LastError.h"
#include "win32/base/Memory.h"
#include "win32/base/PosixFile.h"
#include "win32/crypto/CryptFaults.h"
#include "win32/registry/Registry.h"

namespace {

using Key = std::array<unsigned char, 32>;

// The blob: magic, nonce, ciphertext, tag. The magic is also authenticated, with the entropy.
constexpr unsigned char kMagic[4] = {'T', 'D', 'P', '1'};
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr size_t kOverhead = sizeof kMagic + kNonceSize + kTagSize;

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

std::mutex keyMutex;
std::string configuredKeyFile;
// The key of the file last read, so every call does not read it again.
std::string cachedKeyFile;
std::optional<Key> cachedKey;

std::string keyFileInForce() {
    if (!configuredKeyFile.empty()) return configuredKeyFile;
    const std::string registry = Win32::userRegistryFile();
    const size_t slash = registry.rfind('/');
    if (slash == std::string::npos) return {};
    return registry.substr(0, slash + 1) + "protection.key";
}

// Creates the missing folders of `file` owner-only.
void makeFolders(const std::string& file) {
    for (size_t slash = file.find('/', 1); slash != std::string::npos; slash = file.find('/', slash + 1))
        ::mkdir(file.substr(0, slash).c_str(), 0700);
}

// What the key file holds.
struct KeyFile {
    enum class State { Good, Missing, Damaged, Unreadable } state = State::Unreadable;
    Key key{};
    struct stat identity {};  // of the file read, when it exists
    const char* reason = "";  // why it is damaged
};

// A key file must be this user's own regular file of exactly 32 bytes that no other account can
// open: anything else is damaged, and a key others could read is no secret any more.
KeyFile readKey(const std::string& file) {
    KeyFile read;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            read.state = KeyFile::State::Missing;
        } else if (errno == EACCES && ::stat(file.c_str(), &read.identity) == 0) {
            read.state = KeyFile::State::Damaged;
            read.reason = "not readable by this user";
        }
        return read;
    }
    Win32::FileDescriptor holder(fd);
    if (::fstat(fd, &read.identity) != 0) return read;
    read.state = KeyFile::State::Damaged;
    if (!S_ISREG(read.identity.st_mode) || read.identity.st_uid != ::geteuid()) {
        read.reason = "not a file of this user";
        return read;
    }
    if ((read.identity.st_mode & 077) != 0) {
        read.reason = "open to other accounts";
        return read;
    }
    unsigned char extra = 0;
    const ssize_t got = ::read(fd, read.key.data(), read.key.size());
    const ssize_t more = ::read(fd, &extra, 1);
    if (got != static_cast<ssize_t>(read.key.size()) || more != 0) {
        read.reason = "not a key of 32 bytes";
        OPENSSL_cleanse(read.key.data(), read.key.size());
        return read;
    }
    read.state = KeyFile::State::Good;
    return read;
}

// Writes a fresh key beside the file and links it into place, so two processes making the key at
// once both end up with the one that won.
void makeKey(const std::string& file) {
    Key key{};
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) return;
    makeFolders(file);
    const std::string temporary = file + ".new-" + std::to_string(::getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const bool written = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
    ::close(fd);
    OPENSSL_cleanse(key.data(), key.size());
    if (written) (void)::link(temporary.c_str(), file.c_str());
    ::unlink(temporary.c_str());
}

// Keeps a damaged key file beside where it was and makes a new key in its place. What the damaged
// key sealed cannot be opened any more, as it could not before. Under a lock on the folder, so two
// processes that found the same damage set it aside once and share the new key.
std::optional<Key> replaceDamagedKey(const std::string& file) {
    Win32::FileDescriptor folder(::open(Win32::folderOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) return std::nullopt;
    while (::flock(folder.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return std::nullopt;
    }
    KeyFile read = readKey(file);
    if (read.state == KeyFile::State::Damaged) {
        std::string keptAs;
        if (Win32::DamagedFile::setAside(file, read.identity, &keptAs) != Win32::DamagedFile::SetAside::Moved)
            return std::nullopt;
        // No other account reads the damaged key's bytes from the copy either.
        ::chmod(keptAs.c_str(), 0600);
        Win32::DamagedFile::note({"protection key", file, keptAs, read.reason});
        read = readKey(file);
    }
    if (read.state == KeyFile::State::Missing) {
        makeKey(file);
        read = readKey(file);
    }
    if (read.state != KeyFile::State::Good) return std::nullopt;
    const Key key = read.key;
    OPENSSL_cleanse(read.key.data(), read.key.size());
    return key;
}

// REQUIRES: keyMutex held.
std::optional<Key> loadUserKey(const std::string& file) {
    KeyFile read = readKey(file);
    if (read.state == KeyFile::State::Missing) {
        makeKey(file);
        read = readKey(file);
    }
    if (read.state == KeyFile::State::Damaged) return replaceDamagedKey(file);
    if (read.state != KeyFile::State::Good) return std::nullopt;
    const Key key = read.key;
    OPENSSL_cleanse(read.key.data(), read.key.size());
    return key;
}

std::optional<Key> userKey() {
    std::optional<Key> key;
    {
        std::lock_guard<std::mutex> lock(keyMutex);
        const std::string file = keyFileInForce();
        if (file.empty()) return std::nullopt;
        if (cachedKey && cachedKeyFile == file) return cachedKey;
        key = loadUserKey(file);
        if (key) {
            cachedKeyFile = file;
            cachedKey = key;
        }
    }
    // Told once the key's lock is let go: the notice is logged, and a log line may reach back here.
    Win32::DamagedFile::deliver();
    return key;
}

std::vector<unsigned char> additionalData(const DATA_BLOB* entropy) {
    const size_t extra = entropy && entropy->pbData ? entropy->cbData : 0;
    // Sized at once and filled: GCC read an insert after the magic's four bytes as a write past them.
    std::vector<unsigned char> data(sizeof kMagic + extra);
    std::memcpy(data.data(), kMagic, sizeof kMagic);
    if (extra) std::memcpy(data.data() + sizeof kMagic, entropy->pbData, extra);
    return data;
}

BOOL handOut(const std::vector<unsigned char>& bytes, size_t size, DATA_BLOB* out) {
    auto* block = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, size));
    if (!block) return FALSE;
    std::memcpy(block, bytes.data(), size);
    out->cbData = static_cast<DWORD>(size);
    out->pbData = block;
    return TRUE;
}

// The process's memory key, drawn once; empty when the random generator failed.
const std::optional<Key>& processKey() {
    static const std::optional<Key> key = [] {
        Key drawn{};
        return RAND_bytes(drawn.data(), static_cast<int>(drawn.size())) == 1 ? std::optional<Key>(drawn) : std::nullopt;
    }();
    return key;
}

// In place, AES-256-CBC without padding from a zero IV: equal blocks at equal offsets give equal
// ciphertext, which memory protection allows; the key never leaves the process.
LONG cryptMemory(Win32::CryptCall call, void* data, DWORD size, DWORD flags) {
    if (const auto failure = Win32::cryptFailure(call)) return *failure;
    if (flags != CRYPTPROTECTMEMORY_SAME_PROCESS) return ERROR_NOT_SUPPORTED;
    if (size % CRYPTPROTECTMEMORY_BLOCK_SIZE != 0 || (!data && size != 0)) return ERROR_INVALID_PARAMETER;
    if (size == 0) return ERROR_SUCCESS;
    const std::optional<Key>& key = processKey();
    if (!key) return ERROR_NOT_SUPPORTED;
    const unsigned char iv[16] = {};
    CipherContext context(EVP_CIPHER_CTX_new());
    const bool encrypt = call == Win32::CryptCall::ProtectMemory;
    auto* bytes = static_cast<unsigned char*>(data);
    int length = 0;
    if (!context || EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, key->data(), iv, encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1 ||
        EVP_CipherUpdate(context.get(), bytes, &length, bytes, static_cast<int>(size)) != 1 ||
        EVP_CipherFinal_ex(context.get(), bytes + length, &length) != 1) {
        return ERROR_INVALID_DATA;
    }
    return ERROR_SUCCESS;
}

NTSTATUS toStatus(LONG error) {
    if (error == ERROR_SUCCESS) return STATUS_SUCCESS;
    if (error == ERROR_INVALID_PARAMETER) return STATUS_INVALID_PARAMETER;
    if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_DATA) return STATUS_NOT_SUPPORTED;
    return error;
}

}  // namespace

BOOL CryptProtectData(DATA_BLOB* dataIn, LPCWSTR, DATA_BLOB* optionalEntropy, void*, void*, DWORD, DATA_BLOB* dataOut) {
    if (const auto failure = Win32::cryptFailure(Win32::CryptCall::ProtectData)) return Win32::failWith(*failure);
    if (!dataIn || !dataOut || (!dataIn->pbData && dataIn->cbData != 0)) return Win32::failWith(ERROR_INVALID_PARAMETER);
    const std::optional<Key> key = userKey();
    if (!key) return Win32::failWith(ERROR_ACCESS_DENIED);
    std::vector<unsigned char> blob(kOverhead + dataIn->cbData);
    std::memcpy(blob.data(), kMagic, sizeof kMagic);
    unsigned char* nonce = blob.data() + sizeof kMagic;
    unsigned char* cipher = nonce + kNonceSize;
    const std::vector<unsigned char> aad = additionalData(optionalEntropy);
    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    if (RAND_bytes(nonce, kNonceSize) != 1 || !context ||
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key->data(), nonce) != 1 ||
        EVP_EncryptUpdate(context.get(), nullptr, &length, aad.data(), static_cast<int>(aad.size())) != 1 ||
        (dataIn->cbData != 0 &&
         EVP_EncryptUpdate(context.get(), cipher, &length, dataIn->pbData, static_cast<int>(dataIn->cbData)) != 1) ||
        EVP_EncryptFinal_ex(context.get(), cipher + dataIn->cbData, &length) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, cipher + dataIn->cbData) != 1) {
        return Win32::failWith(ERROR_INVALID_DATA);
    }
    return handOut(blob, blob.size(), dataOut);
}

BOOL CryptUnprotectData(DATA_BLOB* dataIn, LPWSTR* description, DATA_BLOB* optionalEntropy, void*, void*, DWORD,
                        DATA_BLOB* dataOut) {
    if (const auto failure = Win32::cryptFailure(Win32::CryptCall::UnprotectData)) return Win32::failWith(*failure);
    if (!dataIn || !dataOut || (!dataIn->pbData && dataIn->cbData != 0)) return Win32::failWith(ERROR_INVALID_PARAMETER);
    if (description) *description = nullptr;
    if (dataIn->cbData < kOverhead || std::memcmp(dataIn->pbData, kMagic, sizeof kMagic) != 0)
        return Win32::failWith(ERROR_INVALID_DATA);
    const std::optional<Key> key = userKey();
    if (!key) return Win32::failWith(ERROR_ACCESS_DENIED);
    const size_t plainSize = dataIn->cbData - kOverhead;
    const unsigned char* nonce = dataIn->pbData + sizeof kMagic;
    const unsigned char* cipher = nonce + kNonceSize;
    unsigned char tag[kTagSize];
    std::memcpy(tag, cipher + plainSize, kTagSize);
    const std::vector<unsigned char> aad = additionalData(optionalEntropy);
    std::vector<unsigned char> plain(plainSize + 1);
    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    const bool opened =
        context && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key->data(), nonce) == 1 &&
        EVP_DecryptUpdate(context.get(), nullptr, &length, aad.data(), static_cast<int>(aad.size())) == 1 &&
        (plainSize == 0 ||
         EVP_DecryptUpdate(context.get(), plain.data(), &length, cipher, static_cast<int>(plainSize)) == 1) &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) == 1 &&
        EVP_DecryptFinal_ex(context.get(), plain.data() + plainSize, &length) == 1;
    BOOL result = opened ? handOut(plain, plainSize, dataOut) : Win32::failWith(ERROR_INVALID_DATA);
    OPENSSL_cleanse(plain.data(), plain.size());
    return result;
}

BOOL CryptProtectMemory(void* data, DWORD size, DWORD flags) {
    const LONG error = cryptMemory(Win32::CryptCall::ProtectMemory, data, size, flags);
    return error == ERROR_SUCCESS ? TRUE : Win32::failWith(error);
}

BOOL CryptUnprotectMemory(void* data, DWORD size, DWORD flags) {
    const LONG error = cryptMemory(Win32::CryptCall::UnprotectMemory, data, size, flags);
    return error == ERROR_SUCCESS ? TRUE : Win32::failWith(error);
}

NTSTATUS SystemFunction040(void* memory, ULONG length, ULONG optionFlags) {
    return toStatus(cryptMemory(Win32::CryptCall::ProtectMemory, memory, length, optionFlags));
}

NTSTATUS SystemFunction041(void* memory, ULONG length, ULONG optionFlags) {
    return toStatus(cryptMemory(Win32::CryptCall::UnprotectMemory, memory, length, optionFlags));
}

namespace Win32 {

void setDataProtectionKeyFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(keyMutex);
    configuredKeyFile = path;
    cachedKeyFile.clear();
    cachedKey.reset();
}

std::string dataProtectionKeyFile() {
    std::lock_guard<std::mutex> lock(keyMutex);
    return keyFileInForce();
}

}  // namespace Win32
