#pragma once
// The writes of a writer the storage tests kill (storage_test_app write), by number, and what the
// store holds once a number of them were taken: 1,024 keys written in turn, values of 4,000 bytes
// (so the store compacts itself every few thousand writes, its outputs several blocks and tables
// long), every fifth round of them deletions.

#include <cstdint>
#include <map>
#include <string>

namespace StorageFixture {

constexpr uint64_t kWrittenKeys = 1024;

struct Write {
    std::string key;
    std::string value;  // empty for a deletion
};

inline Write writeNumber(uint64_t n) {
    Write write;
    write.key = "*.c.w.k" + std::to_string(n % kWrittenKeys);
    if ((n / kWrittenKeys) % 5 != 4) {
        write.value = "write " + std::to_string(n) + " ";
        write.value.resize(4000, static_cast<char>('a' + n % 26));
    }
    return write;
}

// Each key's value once writes 0 to `count` - 1 were taken ("" for none).
inline std::map<std::string, std::string> heldAfter(uint64_t count) {
    std::map<std::string, std::string> held;
    for (uint64_t n = count > kWrittenKeys ? count - kWrittenKeys : 0; n < count; ++n) {
        const Write write = writeNumber(n);
        held[write.key] = write.value;
    }
    return held;
}

}  // namespace StorageFixture
