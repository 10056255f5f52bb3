#pragma once
// The bytes of a file cache's index file ("cache.ini", "albumArt.ini"): the INI form the toolkit's
// settings class writes for a limit and an array of rows, which stored files and earlier versions
// of the program rely on. The encoder writes exactly the bytes the settings class would; the
// decoder reads the form that encoder writes directly, and hands any other file (hand edits,
// damage, another writer's spellings) to the settings class, so every file reads as it always has.
//
// The bytes, lines ending in "\n":
//   [General]
//   maxCacheSize=<limit, signed decimal>
//   <empty line>
//   [files]
//   <n>\date=@DateTime(<the toolkit's stream of the date as a variant, version 5.6>)
//   <n>\key=<text>
//   <n>\path=<text>
//   <n>\size=<signed decimal>
//   ... for each row n from 1 (most recently used) in the text order of the keys: 1, 10, 100, 11, 2
//   size=<row count>
// A text (and the date's stream, byte by byte) is escaped: `\` and `"` take a backslash; \0 \a \b
// \f \n \r \t \v stand for those controls; any other unit below 0x20 or from 0x7F is \x and its
// hexadecimal digits, and a hexadecimal digit right after a \x or \0 escape is escaped too; a
// value holding `;`, `,` or `=`, or starting or ending with a space, is put in double quotes; a text
// holding a zero unit is written as "@String(<text>)", and one starting with `@` gets a second `@`.
// Thread: any; nothing is shared. Failures: see each function.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace Vorlyn {

class FileCacheIndex {
public:
    struct Row {
        QString key;
        QString path;
        QDateTime date;
        int64_t size = 0;
    };

    struct Contents {
        std::optional<qlonglong> limit;
        bool limitUnreadable = false;  // the file holds a limit that is no number, `limitText`
        QString limitText;
        std::vector<Row> rows;  // in file order
        int missingRows = 0;  // rows the stated count promises but the file lacks
    };

    // The file's limit and rows, as the settings class reads them. Throws std::bad_alloc when a
    // damaged value claims more than can be allocated.
    static Contents read(const QString& indexPath);
    // The same from the bytes of a file, when they are in the form `encode` writes (escapes and
    // quotes anywhere, rows in any order, stated counts that differ from the rows); nullopt for
    // anything else, which only the settings class reads as it always has.
    static std::optional<Contents> decode(const QByteArray& bytes);
    // The same from the file, read piece by piece; nullopt when it cannot be read or is not in
    // that form.
    static std::optional<Contents> readOwnForm(const QString& indexPath);
    // Reads the file through the settings class itself.
    static Contents readWithSettings(const QString& indexPath);

    // Takes each piece of the bytes in turn; false stops the writing.
    using Sink = std::function<bool(const char* data, size_t size)>;

    // The bytes the settings class writes for this limit and these rows, most recent first, handed
    // to `sink` piece by piece; false when the sink refused a piece.
    static bool encode(qlonglong limit, const std::vector<Row>& rows, const Sink& sink);
    // The same bytes whole.
    static QByteArray encode(qlonglong limit, const std::vector<Row>& rows);
};

}  // namespace Vorlyn
