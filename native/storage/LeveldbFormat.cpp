/*
 * Checks and decodes pieces of leveldb's files: a finished table's closing number, a varint, and a
 * masked checksum.
 */
#include "storage/LeveldbFormat.h"

namespace LeveldbFormat {

bool endsWithFooter(const char* data, size_t size) {
    return size >= sizeof kTableMagic && fixed64(data + size - sizeof kTableMagic) == kTableMagic;
}

bool varint(const char** at, const char* end, int bits, uint64_t* value) {
    uint64_t read = 0;
    for (const char* p = *at; p < end && (p - *at) * 7 < bits; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        // Low groups come first: 0xAC 0x02 gives 0x2C, then 2 << 7, together 300.
        read |= uint64_t(byte & 0x7f) << ((p - *at) * 7);
        if (!(byte & 0x80)) {
            *value = read;
            *at = p + 1;
            return true;
        }
    }
    return false;
}

uint32_t checksum(const char* data, size_t size) {
    Crc32c crc;
    crc.process_bytes(data, size);
    return masked(crc.checksum());
}

}  // namespace LeveldbFormat
