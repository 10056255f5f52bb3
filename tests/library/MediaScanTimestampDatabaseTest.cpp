// The scan timestamp database: its file's name and bytes, what it loads from damaged files, the
// entries a scan adds, and a write that fails half way.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

#include "LibraryTestSupport.h"
#include "Util/TempHomeAndLogLines.h"
#include "Util/src/Storage.h"
#include "library/MediaScanTimestampDatabase.h"

using namespace Vorlyn;

namespace {

// Each test gets a fixture of its own and with it a new temporary home, so no table is carried
// over from one test to another, even under the same namespace.
class TimestampDatabase : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Storage::InitStorageLocations()); }

    static QString fileOf(const QString& nameSpace) {
        return Storage::GetDataLocation() + "/" + MediaScanTimestampFile::fileName(nameSpace);
    }
    // A missing file gives a marker text instead of empty bytes, so it cannot pass for a file that
    // exists and is empty.
    static QByteArray bytesOf(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
    }
    // Truncating matters where one path is written repeatedly: a shorter content would otherwise
    // keep the tail of the longer one. The file is closed, and so flushed, when the function
    // returns. A failed ASSERT leaves this function but not the calling test.
    static void write(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    Fixture::TempHome home;
};

TEST_F(TimestampDatabase, TheFileIsNamedByTheDoubleBase64OfItsNamespace) {
    const struct {
        QString nameSpace;
        const char* file;
    } cases[] = {
        {"", "VFdWa2FXRlRZMkZ1TG1SaQ==.db"},
        {"ab", "WVdKTlpXUnBZVk5qWVc0dVpHST0=.db"},
        {"Music Library", "VFhWemFXTWdUR2xpY21GeWVVMWxaR2xoVTJOaGJpNWtZZz09.db"},
        // Characters above U+00FF become question marks.
        {"?", "UDAxbFpHbGhVMk5oYmk1a1lnPT0=.db"},
        {QString::fromUtf8("\xCE\xA9"), "UDAxbFpHbGhVMk5oYmk1a1lnPT0=.db"},
    };
    // The last two rows expect the same file, so namespaces that differ just in characters above
    // U+00FF share one table.
    for (const auto& c : cases) {
        EXPECT_EQ(MediaScanTimestampFile::fileName(c.nameSpace), QLatin1String(c.file)) << c.nameSpace.toStdString();
        EXPECT_EQ(MediaScanTimestampDatabase(c.nameSpace).filePath(), Storage::GetDataLocation() + "/" + c.file);
    }
}

TEST_F(TimestampDatabase, EntriesAreWrittenAsBigEndianLengthsUtf16AndSixtyFourBitTimes) {
    {
        MediaScanTimestampDatabase database("bytes");
        // The eight bytes of the time all differ, so any wrong byte order shows in the file. The
        // file is written by the destructor, hence the block around the database.
        database.setEntry("A", MediaScanTimestampEntry{"5e", 0x0102030405060708});
    }
    // Lengths count bytes, not characters: one character gives 2 and two give 4. The whole file is
    // 4 + 4 + 2 + 4 + 4 + 8 = 26 bytes.
    const QByteArray expected = QByteArray::fromHex("00000001"          // one entry
                                                    "00000002" "0041"   // path "A"
                                                    "00000004" "00350065"  // md5 "5e"
                                                    "0102030405060708");
    EXPECT_EQ(bytesOf(fileOf("bytes")).toHex(), expected.toHex());
}

TEST_F(TimestampDatabase, APathAskedForIsAddedWithTheEmptyEntryAndWritten) {
    {
        MediaScanTimestampDatabase database("asked");
        // The lookup itself inserts the entry, so the file written at the end of the block holds
        // one record although setEntry() was not called.
        const MediaScanTimestampEntry entry = database.getEntry("\\music\\new.mp3");
        EXPECT_EQ(entry.md5, QString(""));
        // Qt treats a null and an empty QString as equal, so the comparison above cannot tell them
        // apart, yet the two are written differently.
        EXPECT_FALSE(entry.md5.isNull());
        EXPECT_EQ(entry.lastScanTime, 0);
    }
    // The empty fingerprint is an empty text (length 0), not a null one (FF FF FF FF).
    QByteArray expected = QByteArray::fromHex("00000001") + QByteArray::fromHex("0000001C");
    // The path has 14 characters, which as UTF-16 take 28 bytes, the 0x1C above. Being ASCII, each
    // becomes a zero byte followed by itself.
    for (const char c : QByteArray("\\music\\new.mp3"))
        expected += QByteArray(1, '\0') + c;
    expected += QByteArray::fromHex("00000000" "0000000000000000");
    EXPECT_EQ(bytesOf(fileOf("asked")).toHex(), expected.toHex());
}

TEST_F(TimestampDatabase, AClearedTableIsWrittenAsACountOfZero) {
    {
        MediaScanTimestampDatabase database("cleared");
        database.setEntry("\\music\\a.mp3", MediaScanTimestampEntry{"abc", 5});
    }
    {
        MediaScanTimestampDatabase database("cleared");
        // Proves that there was something to clear. Asking after clear() instead would add the
        // path again and the file would hold one entry.
        EXPECT_EQ(database.getEntry("\\music\\a.mp3").md5, QStringLiteral("abc"));
        database.clear();
    }
    EXPECT_EQ(bytesOf(fileOf("cleared")), QByteArray(4, '\0'));
}

TEST_F(TimestampDatabase, DamagedFilesLoadAsAnEmptyTableNeverAPart) {
    QByteArray valid;
    {
        MediaScanTimestampDatabase database("valid");
        database.setEntry("\\a.mp3", MediaScanTimestampEntry{"1", 1});
        database.setEntry("\\b.mp3", MediaScanTimestampEntry{"2", 2});
    }
    // Read after the block, since the table reaches the disk when the database is destroyed.
    valid = bytesOf(fileOf("valid"));
    QByteArray oddLength = valid;
    // Bytes 0 to 3 are the record count and 4 to 7 the length of the first path, so this is its
    // lowest byte. Both paths take 12 bytes, so it does not matter which of them was written
    // first.
    oddLength[7] = 3;  // the first path's length, made odd
    // In the cut-off file the first record is still whole, and in the miscounted one both are, yet
    // neither may be kept: the load takes the whole table or nothing. The valid file at the end
    // shows that the check can tell the difference.
    const struct {
        const char* what;
        QByteArray bytes;
        bool empty;
    } cases[] = {
        {"four zero bytes", QByteArray(4, '\0'), true},
        {"three bytes", QByteArray(3, '\0'), true},
        {"the last record cut off", valid.left(valid.size() - 1), true},
        {"more records counted than held", QByteArray::fromHex("00000003") + valid.mid(4), true},
        {"a text of odd length", oddLength, true},
        {"nothing", QByteArray(), true},
        {"the valid file", valid, false},
    };
    for (const auto& c : cases) {
        // Replaces the file on each round, including what the previous round's database wrote when
        // it was destroyed.
        write(fileOf("damaged"), c.bytes);
        MediaScanTimestampDatabase database("damaged");
        EXPECT_EQ(database.getEntry("\\a.mp3").md5, c.empty ? QString() : QStringLiteral("1")) << c.what;
        EXPECT_EQ(database.getEntry("\\b.mp3").lastScanTime, c.empty ? 0 : 2) << c.what;
    }
}

TEST_F(TimestampDatabase, AcknowledgedBatchesAreRecordedUnderThePathsKeyAndBadItemsSkipped) {
    {
        MediaScanTimestampDatabase database("batches");
        // Stored beforehand so that the item with an empty md5 has something it could wrongly
        // overwrite.
        database.setEntry("\\music\\kept.mp3", MediaScanTimestampEntry{"old", 10});
        // The items carry forward slashes while the entries are found under backslashes. A time
        // that is missing or not a number is stored as 0 and the fingerprint is kept all the same.
        // The large time does not fit in 32 bits, so a narrowed value would show.
        database.updateEntries({
            QVariantMap{{"path", "/music/a.mp3"}, {"md5", "aaa"}, {"lastScanTime", qlonglong(1'700'000'000'000)}},
            QVariantMap{{"path", "/music/b.mp3"}, {"md5", "bbb"}, {"lastScanTime", "not a number"}},
            QVariantMap{{"path", "/music/c.mp3"}, {"md5", "ccc"}},
            // Without a fingerprint an item changes nothing.
            QVariantMap{{"path", "/music/kept.mp3"}, {"md5", ""}, {"lastScanTime", 99}},
            QVariantMap{{"md5", "ddd"}, {"lastScanTime", 99}},
            QVariant(QStringLiteral("not a map")),
        });
        EXPECT_EQ(database.getEntry("\\music\\a.mp3"), (MediaScanTimestampEntry{"aaa", 1'700'000'000'000}));
        EXPECT_EQ(database.getEntry("\\music\\b.mp3"), (MediaScanTimestampEntry{"bbb", 0}));
        EXPECT_EQ(database.getEntry("\\music\\c.mp3"), (MediaScanTimestampEntry{"ccc", 0}));
        EXPECT_EQ(database.getEntry("\\music\\kept.mp3"), (MediaScanTimestampEntry{"old", 10}));
        // Keys are compared exactly: the forward-slash path is another key.
        EXPECT_EQ(database.getEntry("/music/a.mp3"), MediaScanTimestampEntry());
    }
    // Opened once the first database has been destroyed, so it reads what that one wrote.
    MediaScanTimestampDatabase reopened("batches");
    EXPECT_EQ(reopened.getEntry("\\music\\a.mp3"), (MediaScanTimestampEntry{"aaa", 1'700'000'000'000}));
}

TEST_F(TimestampDatabase, TenThousandEntriesComeBackAsTheyWentAndTheTimesAreLogged) {
    LibraryTest::RecordCatcher records;
    {
        MediaScanTimestampDatabase database("large");
        // Every entry can be told from the others: the number stands in the path, in the time and,
        // as 32 padded hex digits, in the fingerprint, so 255 gives thirty zeros, ff and then
        // 4096. The umlaut takes the text beyond ASCII.
        for (int i = 0; i < 10'000; ++i)
            database.setEntry(QStringLiteral("\\music\\Fl\u00FCgel %1\\track.flac").arg(i),
                              MediaScanTimestampEntry{QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0')) + "4096",
                                                      1'600'000'000'000 + i});
    }
    MediaScanTimestampDatabase reopened("large");
    for (int i = 0; i < 10'000; ++i) {
        const MediaScanTimestampEntry entry = reopened.getEntry(QStringLiteral("\\music\\Fl\u00FCgel %1\\track.flac").arg(i));
        ASSERT_EQ(entry.lastScanTime, 1'600'000'000'000 + i) << i;
        ASSERT_EQ(entry.md5, QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0')) + "4096") << i;
    }
    const auto count = records.events("mediaScanTimeStampDBNumEntries");
    // One database was filled and written and a second one loaded it, yet together they log a
    // single entry count.
    ASSERT_EQ(count.size(), 1u);
    EXPECT_EQ(count[0].metadata().value("count"), QVariant::fromValue<qint32>(10'000));
    const auto size = records.events("mediaScanTimeStampDBFileSize");
    ASSERT_EQ(size.size(), 1u);
    EXPECT_EQ(size[0].metadata().value("bytes"), QVariant::fromValue<qint64>(QFileInfo(fileOf("large")).size()));
    for (const char* name : {"timeToOpenMediaScanTimeStampDB", "timeToCloseMediaScanTimeStampDB"}) {
        ASSERT_FALSE(records.events(name).empty()) << name;
        // The durations vary from run to run, so their type is checked instead of their value.
        EXPECT_EQ(records.events(name)[0].metadata().value("msec").userType(), QMetaType::Int) << name;
    }
}

// A write cut short (a full disk, a crash) never replaces the previous scan's file.
TEST_F(TimestampDatabase, AWriteThatFailsHalfWayLeavesThePreviousFileByteForByte) {
    {
        MediaScanTimestampDatabase database("kept");
        database.setEntry("\\music\\a.mp3", MediaScanTimestampEntry{"aaa", 1});
    }
    // Taken before the second database exists, as the bytes that the failed write must leave
    // alone.
    const QByteArray previous = bytesOf(fileOf("kept"));
    LibraryTest::RecordCatcher records;
    {
        MediaScanTimestampDatabase database("kept");
        for (int i = 0; i < 200; ++i)
            database.setEntry(QStringLiteral("\\music\\%1.mp3").arg(i), MediaScanTimestampEntry{"bbb", i});
        // One entry makes the file 4 + 4 + 24 + 4 + 6 + 8 = 50 bytes, so the limit is 100, while
        // 200 entries of at least 46 bytes need far more: the write starts and then breaks off.
        // Declared after the database, the limit is lifted before the database's destructor writes
        // again.
        LibraryTest::FileSizeLimit limit(2 * previous.size());
        database.writeDBToFile();
        EXPECT_EQ(bytesOf(fileOf("kept")), previous);
        ASSERT_EQ(records.events("mediaScanTimeStampDBWriteFailed").size(), 1u);
        EXPECT_EQ(records.events("mediaScanTimeStampDBFileSize")[0].metadata().value("bytes"),
                  QVariant::fromValue<qint64>(previous.size()));
        // The destructor writes again, once the disk has room.
    }
    // The one file left is the table itself, so the failed write leaves no partial file beside it.
    EXPECT_EQ(QDir(Storage::GetDataLocation()).entryList(QDir::Files), QStringList{MediaScanTimestampFile::fileName("kept")});
    MediaScanTimestampDatabase reopened("kept");
    // The last entry added is there, so the destructor's write went through in full.
    EXPECT_EQ(reopened.getEntry("\\music\\199.mp3"), (MediaScanTimestampEntry{"bbb", 199}));
}

}  // namespace
