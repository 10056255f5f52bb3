#pragma once
// A byte array for tokens, keys and their encrypted forms, whose bytes are overwritten with zeros
// before its storage is released. It is a QByteArray and offers all of its operations; only
// storage this holder owns alone is wiped: bytes copied into plain byte arrays stay theirs, and a
// buffer given up by an operation that grows the array is released as the toolkit releases it.
// Thread: as QByteArray (one holder per thread; shared storage is counted atomically).

#include <QByteArray>

namespace Vorlyn {

class SecureByteArray : public QByteArray {
public:
    SecureByteArray() = default;
    // The bytes up to the terminating zero.
    SecureByteArray(const char* text);  // implicit, so a literal can be given where one is expected
    SecureByteArray(const char* data, int size);
    SecureByteArray(const SecureByteArray&) = default;
    SecureByteArray& operator=(const SecureByteArray&) = default;
    using QByteArray::operator=;
    ~SecureByteArray();

    // Zeroes the bytes (in a private copy first when the storage is shared or not owned) and
    // leaves the array empty.
    void wipe();

protected:
    // The first half of wipe(): the zeros, without the release, so a test can look at them.
    void overwriteWithZeros();
};

}  // namespace Vorlyn
