#pragma once
// What the tests of a damaged store read back from it and find in the log, and the damage a power
// loss or a stray write does to the files that name its tables.

#include <QString>

#include <filesystem>
#include <string>
#include <vector>

#include "Util/TempHomeAndLogLines.h"
#include "storage/TableDamage.h"
#include "storage/ValueStorage.h"

namespace StorageFixture {

inline std::vector<char> bytesOf(const std::string& text) { return std::vector<char>(text.begin(), text.end()); }

// What `store` serves for `key`: its value, or "(nothing)".
inline std::string served(ValueStorage& store, const std::string& key) {
    std::vector<char> read;
    return store.get(key, read) ? std::string(read.begin(), read.end()) : "(nothing)";
}

inline int linesWith(const Vorlyn::Fixture::LineCatcher& log, const char* event) {
    return log.lines.filter(QString::fromLatin1(" : ") + event + " : ").size();
}

// The first MANIFEST file of `folder`; empty when there is none.
inline std::filesystem::path manifestOf(const std::string& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind("MANIFEST-", 0) == 0)
            return entry.path();
    return std::filesystem::path();
}

// What a power loss or a stray write does to the files that name a store's tables; with CURRENT
// alone damaged, the MANIFEST still says where each table's keys lie.
struct TableListDamage {
    const char* what;
    bool manifestWhole;
    void (*apply)(const std::string& folder);
};

inline const TableListDamage kTableListDamages[] = {
    {"CURRENT is not a CURRENT file", true, [](const std::string& folder) { writeBytes(folder + "/CURRENT", "garbage"); }},
    {"CURRENT empty", true, [](const std::string& folder) { writeBytes(folder + "/CURRENT", ""); }},
    {"CURRENT gone", true, [](const std::string& folder) { std::filesystem::remove(folder + "/CURRENT"); }},
    {"CURRENT names a missing MANIFEST", true,
     [](const std::string& folder) { writeBytes(folder + "/CURRENT", "MANIFEST-000099\n"); }},
    {"the MANIFEST zeroed", false,
     [](const std::string& folder) {
         const std::filesystem::path file = manifestOf(folder);
         writeBytes(file, std::string(std::filesystem::file_size(file), '\0'));
     }},
    {"the MANIFEST gone", false, [](const std::string& folder) { std::filesystem::remove(manifestOf(folder)); }},
};

}  // namespace StorageFixture
