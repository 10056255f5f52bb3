#pragma once
// A store's table files, laid out by leveldb itself, and the damage a disk or a stray write does to
// each part of one: found from the table's own footer (leveldb's format: the index handle in the
// last 48 bytes, the first data block's handle in the index, each block followed by its type byte
// and checksum).

#include <leveldb/db.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

#include "storage/VorlynEnv.h"

namespace StorageFixture {

// The store's database opened by leveldb itself, with the store's environment and format, for a
// test to lay its tables out; null when it cannot be opened.
inline std::unique_ptr<leveldb::DB> openLeveldb(const std::string& folder) {
    leveldb::Options options;
    options.create_if_missing = true;
    options.env = leveldb::VorlynEnv::instance();
    options.compression = leveldb::kNoCompression;
    leveldb::DB* opened = nullptr;
    leveldb::DB::Open(options, folder, &opened);
    return std::unique_ptr<leveldb::DB>(opened);
}

inline std::string readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeBytes(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// The newest table file in `folder`, whose name holds its number; empty when there is none.
inline std::string newestTable(const std::string& folder) {
    std::string newest;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() == ".ldb" && (newest.empty() || name > std::filesystem::path(newest).filename().string()))
            newest = entry.path().string();
    }
    return newest;
}

enum class Damage { Value, Key, DataBlock, BlockType, RestartArray, Index, Footer, Truncated };

inline const char* nameOf(Damage damage) {
    switch (damage) {
    case Damage::Value: return "value";
    case Damage::Key: return "key";
    case Damage::DataBlock: return "data block";
    case Damage::BlockType: return "block type";
    case Damage::RestartArray: return "restart array";
    case Damage::Index: return "index";
    case Damage::Footer: return "footer";
    case Damage::Truncated: return "truncated table";
    }
    return "?";
}

struct BlockHandle {
    uint64_t offset = 0;
    uint64_t size = 0;
};

inline uint64_t readVarint(const std::string& bytes, size_t& at) {
    uint64_t value = 0;
    for (int shift = 0; at < bytes.size() && shift < 64; shift += 7) {
        const auto byte = static_cast<unsigned char>(bytes[at++]);
        value |= uint64_t(byte & 0x7f) << shift;
        if (!(byte & 0x80))
            return value;
    }
    throw std::runtime_error("not a table: a varint runs off its bytes");
}

inline BlockHandle readHandle(const std::string& bytes, size_t& at) {
    BlockHandle handle;
    handle.offset = readVarint(bytes, at);
    handle.size = readVarint(bytes, at);
    return handle;
}

// The table's index block, from its footer.
inline BlockHandle indexBlock(const std::string& table) {
    constexpr size_t kFooter = 48;
    if (table.size() < kFooter)
        throw std::runtime_error("not a table: shorter than a footer");
    size_t at = table.size() - kFooter;
    readHandle(table, at);  // the metaindex
    return readHandle(table, at);
}

// The table's first data block, from the first entry of its index.
inline BlockHandle firstDataBlock(const std::string& table) {
    const BlockHandle index = indexBlock(table);
    size_t at = index.offset;
    readVarint(table, at);  // the bytes shared with the previous key: none for the first
    const uint64_t keyBytes = readVarint(table, at);
    readVarint(table, at);  // the handle's length
    at += keyBytes;
    return readHandle(table, at);
}

// Damages the table file `file`, whose first data block holds `key` with `value`.
inline void damageTable(const std::string& file, Damage damage, const std::string& key, const std::string& value) {
    std::string table = readBytes(file);
    const BlockHandle data = firstDataBlock(table);
    const BlockHandle index = indexBlock(table);
    const auto find = [&](const std::string& what) {
        const size_t at = table.find(what);
        if (at == std::string::npos || at >= data.offset + data.size)
            throw std::runtime_error("not in the first data block: " + what);
        return at;
    };
    switch (damage) {
    case Damage::Value:
        table[find(value) + value.size() / 2] ^= 0x01;
        break;
    case Damage::Key:
        // A byte of the name, so that it reads as a key nobody wrote, sorted before the table's range.
        table[find(key) + key.size() - 4] = 'X';
        break;
    case Damage::DataBlock:
        table.replace(data.offset, data.size, data.size, '\0');
        break;
    case Damage::BlockType:
        table[data.offset + data.size] = 0x7f;
        break;
    case Damage::RestartArray:
        table.replace(data.offset + data.size - 4, 4, "\xff\xff\x00\x00", 4);
        break;
    case Damage::Index:
        table.replace(index.offset, index.size, index.size, '\0');
        break;
    case Damage::Footer:
        table.replace(table.size() - 48, 48, 48, '\0');
        break;
    case Damage::Truncated:
        table.resize(table.size() / 2);
        break;
    }
    writeBytes(file, table);
}

}  // namespace StorageFixture
