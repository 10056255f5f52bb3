/*
 * Checks that the project's own reader and writer of the cache index agree with the toolkit's
 * settings class, which serves as the reference throughout. Writing is compared byte for byte,
 * once against a fixed literal and then against what the settings class produces for awkward texts
 * and dates. Reading goes through decode, which either returns contents equal to the reference or
 * declines the file, and through read, which must equal the reference in both cases. The fixture
 * hands out a fresh file for each piece of text, so that no reading is answered from an earlier
 * one.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <optional>
#include <vector>

#include "Util/src/FileCacheIndex.h"
#include "support/SettingsIndex.h"

using namespace Vorlyn;

namespace {

using Row = FileCacheIndex::Row;

// The 123 milliseconds are deliberate: a writer that kept whole seconds only would fail the byte
// comparison.
const QDateTime kMay = QDateTime(QDate(2024, 5, 1), QTime(12, 0, 0, 123), Qt::UTC);

// Gives each test a temporary folder and a source of index files in it. The counter only goes up,
// so a name is not used twice within a test.
class FileCacheIndexTest : public ::testing::Test {
protected:
    // A file of a name of its own: the settings class reuses what it read of a file whose size
    // and time did not change.
    QString fileWith(const QByteArray& bytes) {
        // The counter is raised before use, so the first file is index-1.ini. The QFile closes
        // when the function returns, which puts the bytes on disk before the caller opens the
        // path.
        const QString index = root.path() + QStringLiteral("/index-%1.ini").arg(++files);
        QFile file(index);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return index;
    }

    // Deletes the folder and the index files in it when the test's fixture is destroyed.
    QTemporaryDir root;
    int files = 0;
};

// Files written before this reader and writer existed hold exactly these bytes for these rows.
TEST_F(FileCacheIndexTest, WritesTheBytesStoredIndexesHold) {
    // The first row is ordinary. The second gathers the special cases: a leading at sign, an
    // equals sign, letters beyond ASCII, a backslash, a date that is not set and a size of -1.
    const std::vector<Row> rows = {
        {"https://stream.tarsek.com/fenx/track/1?asin=B00&format=mp3", "/cache/Streaming Cache/0001.stream", kMay, 4096},
        {"@art 50%=half", "/cache/Album Art/caf\u00e9 \\ d\u00e9j\u00e0.jpg", QDateTime(), -1},
    };
    // Rows count from 1, the fields of a row stand in alphabetical order and the row count comes
    // last. Both keys hold an equals sign and are quoted, while the paths are not quoted even
    // though they hold spaces. The leading at sign of the second key is doubled, so that it does
    // not read as the start of a typed value such as @DateTime.
    const QByteArray expected =
        "[General]\n"
        "maxCacheSize=-1\n"
        "\n"
        "[files]\n"
        "1\\date=@DateTime(\\0\\0\\0\\x10\\0\\0\\0\\0\\0\\0%\\x8b\\x10\\x2\\x93.{\\x1)\n"
        "1\\key=\"https://stream.tarsek.com/fenx/track/1?asin=B00&format=mp3\"\n"
        "1\\path=/cache/Streaming Cache/0001.stream\n"
        "1\\size=4096\n"
        "2\\date=@DateTime(\\0\\0\\0\\x10\\0\\x80\\0\\0\\0\\0\\0\\0\\0\\xff\\xff\\xff\\xff\\0)\n"
        "2\\key=\"@@art 50%=half\"\n"
        "2\\path=/cache/Album Art/caf\\xe9 \\\\ d\\xe9j\\xe0.jpg\n"
        "2\\size=-1\n"
        "size=2\n";
    EXPECT_EQ(FileCacheIndex::encode(-1, rows).toStdString(), expected.toStdString());
    // The reference is held to the same literal. If the toolkit ever wrote other bytes, this line
    // would show it, where comparing the two writers alone would not say which one had moved.
    EXPECT_EQ(SettingsIndex::written(fileWith(""), -1, rows).toStdString(), expected.toStdString());
}

// The settings class is the reference for every text a key or path may hold, for dates of every
// kind, and for the order of rows past nine.
TEST_F(FileCacheIndexTest, WritesWhatTheSettingsClassWrites) {
    // Some literals are split because a C++ hex escape takes every hex digit after it: "\x01" "1f"
    // is a control character followed by the letters 1f. That is also the hard case for the
    // writer, since a digit right after an escaped character must not be read back as part of the
    // escape.
    const QStringList texts = {
        "",
        "plain",
        " leading and trailing ",
        "a=b;c,d",
        "quote \" and backslash \\ and percent %41",
        "@at",
        "@@twice",
        "tab\there\nnew line\r\x01" "1f\x7f" "F",
        QString(QChar(0)) + "0a",
        "caf\u00e9 \u20ac \U0001F600 \u00ff" "e",
        "/Users/name/Music/Tarsek/Cache/it's [a] {b} (c) #d ~e `f` ^g |h",
    };
    // Covers UTC with milliseconds, no date, the year 1, a fixed offset, a named zone and local
    // time.
    const QDateTime dates[] = {kMay, QDateTime(), QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC),
                               QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::OffsetFromUTC, 3600),
                               QDateTime(QDate(2024, 5, 1), QTime(12, 0), QTimeZone("Europe/Berlin")),
                               QDateTime(QDate(2024, 5, 1), QTime(23, 59, 59, 999), Qt::LocalTime)};
    std::vector<Row> rows;
    // Keys walk through the 11 texts in order, while paths step by 7 from the fourth text. As 7
    // and 11 share no factor, the 23 rows put every text in both places and pair them differently:
    // row 0 has text 0 and text 3, row 1 has text 1 and text 10. Sizes start at -7, so a negative
    // one is covered too.
    for (int i = 0; i < 23; ++i)
        rows.push_back(Row{texts[i % texts.size()], texts[(i * 7 + 3) % texts.size()], dates[i % 6], i * 1000 - 7});
    // 10737418240 is 10 * 2^30, more than 32 bits can hold, so a limit cut down to int would show
    // here.
    for (const qlonglong limit : {0ll, 10737418240ll, -1ll}) {
        SCOPED_TRACE(limit);
        const QByteArray expected = SettingsIndex::written(fileWith(""), limit, rows);
        EXPECT_EQ(FileCacheIndex::encode(limit, rows).toStdString(), expected.toStdString());
        // With no rows the files section has its own shape, which must match as well.
        EXPECT_EQ(FileCacheIndex::encode(limit, {}).toStdString(),
                  SettingsIndex::written(fileWith(""), limit, {}).toStdString());

        // What it wrote reads back through its own reader as the settings class reads it.
        const std::optional<FileCacheIndex::Contents> decoded = FileCacheIndex::decode(expected);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(SettingsIndex::difference(*decoded, FileCacheIndex::readWithSettings(fileWith(expected))), "");
    }
}

// Files the own reader takes must read as the settings class reads them; any other file is left
// to the settings class (nullopt), which the loader then uses.
TEST_F(FileCacheIndexTest, ReadsEveryFileAsTheSettingsClassDoes) {
    const QByteArray date = "@DateTime(\\0\\0\\0\\x10\\0\\0\\0\\0\\0\\0%\\x8a\\x66\\0\\x2\\x93\\x36\\xbb\\x1)";
    // ownReader states whether decode must take the text itself. False means it must return
    // nullopt, even where it could have made something of the text.
    const struct {
        const char* name;
        QByteArray text;
        bool ownReader;
    } cases[] = {
        {"rows out of order and repeated lines", "[files]\n2\\key=b\n1\\key=a\n2\\key=c\nsize=2\n[General]\nmaxCacheSize=5\n", true},
        {"keys before any section", "maxCacheSize=7\n[files]\n1\\key=k\nsize=1\n", true},
        {"no limit and no count", "[files]\n1\\key=k\n", true},
        {"a count beyond the rows", "[files]\n1\\key=a\n3\\path=/p\nsize=9\n", true},
        {"rows beyond the count", "[files]\n1\\key=a\n2\\key=b\nsize=1\n", true},
        {"a count that is no number", "[files]\n1\\key=a\nsize=x\n", true},
        {"a negative count", "[files]\n1\\key=a\nsize=-4\n", true},
        {"a limit that is no number", "[General]\nmaxCacheSize=lots\n", true},
        {"a limit beyond 64 bits", "[General]\nmaxCacheSize=99999999999999999999\n", true},
        {"spaces around a number", "[General]\nmaxCacheSize=  42 \t\n[files]\n1\\size= +12 \nsize= 1\n", true},
        {"sizes of every spelling", "[files]\n1\\size=007\n2\\size=-0\n3\\size=1e3\n4\\size=9223372036854775808\nsize=4\n", true},
        {"escapes of every kind",
         "[files]\n1\\key=\\a\\b\\f\\n\\r\\t\\v\\\"\\?\\'\\\\\\q\\x\\x41\\x0041\\101\\0\\7777777\\x1F600z\nsize=1\n", true},
        {"quotes in the middle and at the ends", "[files]\n1\\key=  a\"b, c\" d  \n2\\path=\"  spaced  \"  \nsize=2\n", true},
        {"trailing spaces after an escape", "[files]\n1\\key=a\\x20  \n2\\key=b\\t \t\nsize=2\n", true},
        {"raw bytes beyond ASCII", "[files]\n1\\key=caf\xc3\xa9 \xff\nsize=1\n", true},
        {"a text of another type", "[files]\n1\\key=@ByteArray(abc)\nsize=1\n", false},
        {"a text with a doubled at", "[files]\n1\\key=@@abc\nsize=1\n", true},
        {"a wrapped text", "[files]\n1\\key=@String(a\\0b)\n2\\key=@String(\n3\\key=@@String(x)\nsize=3\n", false},
        {"a wrapped text of one row", "[files]\n1\\key=@String(a\\0b))\nsize=1\n", true},
        {"a date", "[files]\n1\\date=" + date + "\nsize=1\n", true},
        {"a short date stream, its parenthesis read", "[files]\n1\\date=@DateTime(\\0\\0\\0\\x10\\0\\0\\0\\0\\0\\0%\\x8a\\x66\\0\\x2\\x93\\x36\\xbb)\nsize=1\n", true},
        {"a date stream of another type", "[files]\n1\\date=@DateTime(\\0\\0\\0\\n\\0\\0\\0\\0\\x6\\0\\x31\\0\\x39)\nsize=1\n", true},
        {"a date of the invalid time", "[files]\n1\\date=@DateTime(\\0\\0\\0\\x10\\0\\0\\0\\0\\0\\0%\\x8a\\x66\\x5\\x26\\x5c\\0\\x1)\nsize=1\n", true},
        {"a date as text", "[files]\n1\\date=2024-05-01T12:00:00Z\nsize=1\n", false},
        {"an empty file", "", true},
        {"carriage returns", "[files]\r\n1\\key=a\r\nsize=1\r\n", false},
        {"a comment", "; made by hand\n[files]\n1\\key=a\nsize=1\n", false},
        {"a semicolon in a value", "[files]\n1\\key=a;b\nsize=1\n", false},
        {"a quoted line break", "[files]\n1\\key=\"a\nb\"\nsize=1\n", false},
        {"an escaped line break", "[files]\n1\\key=a\\\nb\nsize=1\n", false},
        {"a list", "[files]\n1\\key=a, b\nsize=1\n", false},
        {"a byte order mark", "\xef\xbb\xbf[files]\n1\\key=a\nsize=1\n", false},
        {"another section", "[files]\n1\\key=a\nsize=1\n[other]\nx=1\n", false},
        {"a row of another spelling", "[files]\n01\\key=a\n1\\key=b\nsize=1\n", false},
        {"a field of another name", "[files]\n1\\name=a\nsize=1\n", false},
        {"a group below a row", "[files]\n1\\key\\x=a\nsize=1\n", false},
        {"spaces before the equals sign", "[files]\n1\\key =a\nsize=1\n", false},
        {"a section in lower case", "[general]\nmaxCacheSize=1\n", false},
        {"keys escaped with percent", "[files]\n1\\%6Bey=a\nsize=1\n", false},
        {"a row number beyond int", "[files]\n99999999999\\key=a\nsize=1\n", false},
        {"no line end at the end", "[files]\n1\\key=a\nsize=1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<FileCacheIndex::Contents> own = FileCacheIndex::decode(c.text);
        // Checked in both directions. A reader that declined everything would pass the comparisons
        // below, and one that took too much might agree with the reference only by luck.
        EXPECT_EQ(own.has_value(), c.ownReader);
        const FileCacheIndex::Contents reference = FileCacheIndex::readWithSettings(fileWith(c.text));
        if (own) {
            // Only contents that decode returned can be compared. A wrong ownReader value has
            // already been reported above, and the loop goes on to the next case.
            EXPECT_EQ(SettingsIndex::difference(*own, reference), "");
        }
        // Through read it must not matter which reader did the work, so the declined files are
        // compared here too.
        EXPECT_EQ(SettingsIndex::difference(FileCacheIndex::read(fileWith(c.text)), reference), "");
    }
}

// The file is read in pieces: lines that straddle two pieces, and a line longer than a piece,
// must read as the settings class reads them.
TEST_F(FileCacheIndexTest, ReadsAFileLargerThanItsPiecesWhole) {
    std::vector<Row> rows;
    // Each row gets its own key, path, date and size, so a row that was lost, doubled or joined
    // wrongly at a piece boundary shows up as a difference.
    for (int i = 0; i < 3000; ++i)
        rows.push_back(Row{QStringLiteral("https://stream.tarsek.com/fenx/track/%1?x=\u00e9").arg(i),
                           QStringLiteral("/cache/Streaming Cache/%1.stream").arg(i), kMay.addSecs(-i), i});
    // 600 * 1024 is 614400 characters on a single line, placed among ordinary rows so that reading
    // must also recover after it.
    rows[1234].key = QString(600 * 1024, QLatin1Char('k'));
    const QString index = fileWith(FileCacheIndex::encode(1000, rows));
    // Called directly and not through read, because read also gives the right answer for files the
    // own reader declines and would hide a failure here.
    const std::optional<FileCacheIndex::Contents> own = FileCacheIndex::readOwnForm(index);
    ASSERT_TRUE(own);
    // Must stop the test on a mismatch, since the next line indexes row 1234.
    ASSERT_EQ(own->rows.size(), rows.size());
    EXPECT_EQ(own->rows[1234].key.size(), 600 * 1024);
    EXPECT_EQ(SettingsIndex::difference(*own, FileCacheIndex::readWithSettings(index)), "");
}

}  // namespace
