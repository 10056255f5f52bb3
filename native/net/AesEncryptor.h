#pragma once
// Encrypts byte buffers in place with AES-256-CBC (PKCS#7 padding) under a key and an IV drawn
// at random for this instance alone: only the encryptor that made a ciphertext can decrypt it,
// and nothing it holds outlives it. Every call starts from the same IV, so equal plaintexts give
// equal ciphertexts. When the random generator cannot deliver key or IV, every call is refused.
// Thread: one at a time; its one owner (the backup credential store) serialises it.
// Failure: false with an ERROR event naming the failing step; the buffer is unchanged.

#include <memory>

#include "Util/src/SecureByteArray.h"

namespace Vorlyn {

class AesEncryptor {
public:
    AesEncryptor();
    ~AesEncryptor();
    AesEncryptor(const AesEncryptor&) = delete;
    AesEncryptor& operator=(const AesEncryptor&) = delete;

    // The plaintext becomes its ciphertext, 1 to 16 bytes longer; an empty buffer stays empty.
    bool encrypt(SecureByteArray& buffer);
    // The ciphertext becomes its plaintext; a length that is not a multiple of 16, or padding
    // that does not check, fails.
    bool decrypt(SecureByteArray& buffer);

private:
    struct Private;
    std::unique_ptr<Private> m_d;
};

}  // namespace Vorlyn
