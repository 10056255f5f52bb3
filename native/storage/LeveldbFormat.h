#pragma once
// The bytes of leveldb's own files that the store reads itself, where leveldb offers no reader of
// its own: blocks of a table no footer names, and the records of a write log leveldb drops
// (leveldb's doc/table_format.md and doc/log_format.md). Numbers are stored least significant byte
// first, fixed or as varints of seven bits a byte; a block of a table and a record of a write log
// carry a masked CRC-32C (Castagnoli) of their bytes.
// Thread: any; pure functions. The small ones a block's scan calls at every byte stay inline.

#include <boost/crc.hpp>

#include <cstddef>
#include <cstdint>

namespace LeveldbFormat {

using Crc32c = boost::crc_optimal<32, 0x1EDC6F41, 0xFFFFFFFF, 0xFFFFFFFF, true, true>;

// leveldb stores a checksum rotated and offset, so that the checksum of bytes that themselves hold
// a checksum is not a weak one.
inline uint32_t masked(uint32_t crc) { return ((crc >> 15) | (crc << 17)) + 0xa282ead8u; }

inline uint32_t fixed32(const char* at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(at[i]);
    return value;
}

inline uint64_t fixed64(const char* at) { return (uint64_t(fixed32(at + 4)) << 32) | fixed32(at); }

// The number a table's footer ends with. leveldb writes the footer last: a table that does not end
// with it was never finished.
constexpr uint64_t kTableMagic = 0xdb4775248b80fb57ull;

bool endsWithFooter(const char* data, size_t size);

// Reads the varint at `*at`, before `end`, into `value` and moves `*at` past it; false, leaving
// both, when it runs past `end` or over `bits`.
bool varint(const char** at, const char* end, int bits, uint64_t* value);

// The masked checksum leveldb keeps of the `size` bytes at `data`: a table's block with the type
// byte that follows it, a write log's record from its type byte on.
uint32_t checksum(const char* data, size_t size);

}  // namespace LeveldbFormat
