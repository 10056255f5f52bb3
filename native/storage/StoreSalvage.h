#pragma once
// What a leveldb folder whose table list is lost (CURRENT, MANIFEST) still holds, read from its
// table files and write logs alone, without the library's repair: that one rewrites a table whose
// blocks do not parse under fresh checksums, so a damaged byte, a key's older value or a deleted
// key comes back as good, and it stops the process on a table it reads as empty.
// Every entry carries its sequence number, so the newest entry of each key is found whatever file
// it lies in. Tables are read with every block's checksum verified; a write log is replayed by
// leveldb itself in a scratch database, which skips a damaged record as leveldb's own recovery
// does. The files are merged by key, as they are sorted, a table at a time for each run of tables
// whose keys do not overlap, so the memory held does not grow with the store.
// A crash leaves files that no table list names, and the folder's files tell them apart:
// - A table with no footer, the output of a flush or a compaction cut short (leveldb's own open
//   deletes it), is read from its first byte as far as its blocks run whole. When every entry it
//   still reads stands in an older file too, with the same sequence number, it is taken for such
//   an output: what it would have held stands in its inputs or write log, and it hides nothing. A
//   table of no bytes at all is one too: leveldb writes every table whole to disk before it names
//   it. So is one cut within its first block (a killed writer's write stops at any page), whose
//   first bytes hold entries whole that older files all hold with the same sequence numbers; as
//   no checksum vouches for those bytes, they only tell what the table is, and are never kept.
//   Otherwise it is a committed table cut short by damage, which may hide keys above its last
//   readable one.
// - The inputs of a compaction, left by a crash before or while leveldb removed them: a file one
//   of whose entries stands in a newer table, with the same sequence number, was read into that
//   table. The compaction went through its inputs in key order, and up to the last key of that
//   table it kept each key's newest entry in the tables it made, or dropped the key for its
//   deletion: a key whose newest entry lies in such an input, at or below that key, and in no
//   newer file, was dropped, and stays deleted (the entry that deleted it may be gone with another
//   input). When the newer table also holds an entry that no older file holds (its other inputs
//   are gone: leveldb removes inputs only once the compaction is named in the table list), all of
//   the input went through, whatever the key. Left to stand: a key deleted before a compaction
//   whose inputs were partly removed, when that key lies above every key the compaction kept and
//   its removed inputs gave it no entry it kept; such a key comes back with its value from before
//   the deletion.
// A table that does not read whole may hold a newer entry of some key than any readable one, and
// then the key cannot be trusted and is left out: a key whose newest readable entry is newer than
// anything the damaged table can hold (it comes from a write log started after that table was
// made), or that lies outside where the damaged table can hold it (outside its damaged block, or
// at or below the last key of a table cut short), is kept. So is it for a write leveldb dropped
// from a write log (WriteLog.h): a key the dropped record held is left out unless a newer entry
// of it stands; a dropped record whose keys cannot all be read is told as such, and a key it held
// that cannot be read keeps what the files hold, possibly older.
// Thread: any; the folder is read only, and only the caller's scratch folder is written. Memory:
// one entry and one block of each run of tables, a table's index of each, and the keys of the
// write logs' dropped records.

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
// Told of a record leveldb dropped from the write log `file`: the keys read from it (as they
// read), whether they are all of its keys, and leveldb's reason.
using Dropped = std::function<void(const std::string& file, const std::string& keys, bool whole,
                                   const std::string& reason)>;

// Hands `keep` the newest value of every key of the store in `folder` that can be trusted, as
// above, in key order (a key whose newest entry is a deletion stays deleted), `leftOut` each key
// that cannot, and `dropped` each record leveldb drops from its write logs. `scratch` (removed
// before and after) holds the write logs' replays. Not OK, with an I/O error, when a file could
// not be opened or the scratch written for reasons other than damage (a full disk), or with what
// `keep` answered: then part of the store was handed on.
leveldb::Status salvage(const std::filesystem::path& folder, const std::filesystem::path& scratch, const Keep& keep,
                        const LeftOut& leftOut, const Dropped& dropped, Counts* counts);

}  // namespace StoreSalvage
