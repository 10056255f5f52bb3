#pragma once
// The peer of the benches that time a put through the program's store: a plain leveldb database,
// on leveldb's own environment and default options, filled with the values the program's store
// holds, so that both databases are of one size.

#include <leveldb/db.h>
#include <leveldb/options.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

// A plain leveldb database in `folder` holding `values`; null when it cannot be opened.
inline std::unique_ptr<leveldb::DB> plainDatabase(const std::string& folder,
                                                  const std::map<std::string, std::vector<char>>& values) {
    leveldb::Options options;
    options.create_if_missing = true;
    leveldb::DB* opened = nullptr;
    if (!leveldb::DB::Open(options, folder, &opened).ok())
        return nullptr;
    std::unique_ptr<leveldb::DB> db(opened);
    for (const auto& [key, value] : values)
        db->Put(leveldb::WriteOptions(), key, leveldb::Slice(value.data(), value.size()));
    return db;
}
