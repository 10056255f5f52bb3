#pragma once
// What a leveldb folder whose table list (CURRENT, MANIFEST) is lost still holds, read from its
// table files and write logs alone, without the library's repair: that one rewrites a table whose
// blocks do not parse under fresh checksums, so a damaged byte, a key's older value or a deleted
// key comes back as good, and it stops the process on a table it reads as empty.
// Every entry carries its sequence number, so the newest entry of each key is found whatever file
// it lies in. Tables are read with every block's checksum verified; a write log is replayed by
// leveldb itself in a scratch database, which skips a damaged record as leveldb's own recovery
// does. A table that does not read whole may hold a newer entry of some key than any readable one,
// and then the key cannot be trusted and is left out: a key whose newest readable entry is newer
// than anything the damaged table can hold (it comes from a write log started after that table
// was made), or that lies outside a damaged table's readable index where no damaged block covers
// it, is kept.
// Thread: any; the folder is read only, and only the caller's scratch folder is written. Memory:
// the newest entry of every key is held at once, which is the size of the store.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include <leveldb/status.h>

namespace StoreSalvage {

struct Counts {
    uint64_t kept = 0;       // keys handed on to keep
    uint64_t untrusted = 0;  // keys left out, their newest entry possibly in a damaged table
};

// A leveldb file's number, from its name ("000123.ldb", "000123"); false for any other name.
bool numberOf(const std::filesystem::path& file, uint64_t* number);

// Takes one key to keep with its value; not OK stops the salvage with that status.
using Keep = std::function<leveldb::Status(const std::string& key, const std::string& value)>;
// Told of a key left out, with the damage that puts it in doubt.
using LeftOut = std::function<void(const std::string& key, const leveldb::Status& why)>;

// Hands `keep` the newest value of every key of the store in `folder` that can be trusted, as
// above, in key order (a key whose newest entry is a deletion stays deleted), and `leftOut` each
// key that cannot. `scratch` (removed before and after) holds the write logs' replays. Not OK, with
// an I/O error, when a file could not be opened or the scratch written for reasons other than
// damage (a full disk), or with what `keep` answered: then part of the store was handed on.
leveldb::Status salvage(const std::filesystem::path& folder, const std::filesystem::path& scratch, const Keep& keep,
                        const LeftOut& leftOut, Counts* counts);

}  // namespace StoreSalvage
