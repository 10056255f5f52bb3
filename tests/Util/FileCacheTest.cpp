/*
 * Exercises the file cache against real files in a temporary folder: which entries it evicts, how
 * it keeps the running total of bytes, and what it accepts from a stored index. Most tests create
 * files, insert them, and then compare keys (most recent first), total and disk, because index and
 * folder must change together. The load tests write an index through the settings class, often
 * damage it, and check that the cache keeps what is usable, logs the rest and leaves files outside
 * its folder alone. The total is bookkeeping and not a fresh measurement, so several tests let a
 * file change behind the cache's back and check that the total stays in range.
 */
#include <gtest/gtest.h>

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <limits>
#include <vector>

#include "TempHomeAndLogLines.h"
#include "Util/src/FileCache.h"
#include "support/SettingsIndex.h"

using namespace Vorlyn;

namespace {

// A cache over a fresh folder, with a neighbour folder outside it for files the cache must not touch.
class FileCacheTest : public ::testing::Test {
protected:
    // Both paths are built from root, which is declared before them and so is constructed first.
    // Moving root below them would use it before it exists.
    FileCacheTest() : folder(root.path() + "/cache"), outside(root.path() + "/outside") {
        QDir().mkpath(folder);
        QDir().mkpath(outside);
    }

    // Writes `bytes` bytes to `name` inside the cache folder (or at `name` when it is absolute).
    QString file(const QString& name, qint64 bytes) const {
        // An existing file is cut and rewritten, so tests call this again on the same name to
        // change a file's size after the cache has accounted for it.
        const QString path = name.startsWith('/') ? name : folder + "/" + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(static_cast<int>(bytes), 'x'));
        return path;
    }

    // The date is left out because writeIndex gives all rows the same one; order in the index
    // comes from the position of the row. The size is whatever a test claims and need not match
    // the file.
    struct Row {
        QString key;
        QString path;
        qint64 size;
    };
    // An index as another run (or damage) left it, rows most recent first.
    QString writeIndex(qint64 maxBytes, const std::vector<Row>& rows) const {
        const QString path = root.path() + "/index.ini";
        std::vector<FileCacheIndex::Row> indexRows;
        for (const Row& row : rows)
            indexRows.push_back({row.key, row.path, QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC), row.size});
        // Written by the settings class and not by FileCache::save, so the load tests can hold
        // rows the cache would not write and do not depend on its own writer.
        SettingsIndex::written(path, maxBytes, indexRows);
        return path;
    }

    QTemporaryDir root;
    QString folder;
    QString outside;
};

// After three inserts the order is c, b, a with 30 bytes. Reading a makes it a, c, b. Inserting d
// brings the total to 40, over the limit of 30, so b leaves from the end together with its file,
// and 30 bytes remain.
TEST_F(FileCacheTest, EvictsLeastRecentlyUsedFirst) {
    FileCache cache(folder);
    cache.setMaxSize(30);
    const QString a = file("a", 10), b = file("b", 10), c = file("c", 10), d = file("d", 10);
    ASSERT_TRUE(cache.insert("a", a));
    ASSERT_TRUE(cache.insert("b", b));
    ASSERT_TRUE(cache.insert("c", c));
    // Using the oldest entry saves it; the next oldest goes instead.
    EXPECT_EQ(cache.get("a"), a);
    ASSERT_TRUE(cache.insert("d", d));

    EXPECT_EQ(cache.keys(), QStringList({"d", "a", "c"}));
    EXPECT_FALSE(cache.contains("b"));
    EXPECT_FALSE(QFile::exists(b));
    EXPECT_TRUE(QFile::exists(a));
    EXPECT_EQ(cache.currentSize(), 30u);
}

TEST_F(FileCacheTest, KeepsTheTotalWithinTheLimit) {
    // Eviction stops as soon as the total is no longer above the limit. With limit 50, three files
    // of 10 and a newcomer of 45 make 75, which falls to 65, 55 and then 45 as the three old ones
    // go. With files of 10 and 60 the total is 70, then 60, which is still too much, so the
    // newcomer goes as well and nothing is left.
    const struct {
        const char* name;
        uint64_t limit;
        std::vector<qint64> sizes;  // inserted in this order
        QStringList kept;           // most recent first
        uint64_t total;
    } cases[] = {
        {"all fit", 100, {10, 20, 30}, {"2", "1", "0"}, 60},
        {"exactly at the limit", 60, {10, 20, 30}, {"2", "1", "0"}, 60},
        {"one byte over evicts the oldest", 59, {10, 20, 30}, {"2", "1"}, 50},
        {"a large newcomer evicts several", 50, {10, 10, 10, 45}, {"3"}, 45},
        {"a file larger than the limit takes everything with it", 50, {10, 60}, {}, 0},
        {"nothing fits", 5, {10}, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is emptied between cases because the listing below must hold this case's
        // files only.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        FileCache cache(folder);
        cache.setMaxSize(c.limit);
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            const QString key = QString::number(i);
            // True even when the new file is evicted within the same call, as in the last two
            // cases. Success therefore does not promise that the key is still there.
            EXPECT_TRUE(cache.insert(key, file(key, c.sizes[i])));
            // Checked after each insert, so the total may not rise above the limit in between and
            // be put right later.
            EXPECT_LE(cache.currentSize(), c.limit);
        }
        EXPECT_EQ(cache.keys(), c.kept);
        EXPECT_EQ(cache.currentSize(), c.total);
        // Each file is named like its key, so the listing compares directly with the kept keys.
        // Both are sorted because one comes in recency order and the other in the order of the
        // folder.
        QStringList onDisk = QDir(folder).entryList(QDir::Files);
        QStringList kept = c.kept;
        onDisk.sort();
        kept.sort();
        EXPECT_EQ(onDisk, kept);
    }
}

TEST_F(FileCacheTest, InsertingAKnownKeyKeepsTheOldEntry) {
    FileCache cache(folder);
    const QString first = file("first", 10), other = file("other", 5), second = file("second", 20);
    ASSERT_TRUE(cache.insert("k", first));
    ASSERT_TRUE(cache.insert("o", other));
    // A copy and not the pointer that peek returns, since the second insert could change what that
    // pointer refers to.
    const FileCache::Entry before = *cache.peek("k");

    Fixture::LineCatcher catcher;
    // Reports success although the given file is ignored, so a caller cannot tell from the result
    // that its new path was not taken.
    EXPECT_TRUE(cache.insert("k", second));

    EXPECT_TRUE(catcher.any(" : I FileCache : fileCacheInsertAlreadyHasKey : ")) << catcher.lines.join('\n').toStdString();
    const FileCache::Entry* after = cache.peek("k");
    EXPECT_EQ(after->path, first);
    EXPECT_EQ(after->date, before.date);
    EXPECT_EQ(after->size, 10);
    // The repeated insert does not count as a use either: k stays behind o. The total stays at 10
    // + 5, without the 20 bytes of the second file.
    EXPECT_EQ(cache.keys(), QStringList({"o", "k"}));
    EXPECT_EQ(cache.currentSize(), 15u);
    EXPECT_TRUE(QFile::exists(second));  // neither indexed nor deleted
}

TEST_F(FileCacheTest, RefusesWhatItCannotIndex) {
    file("real", 3);
    QDir().mkpath(folder + "/sub");
    // The first three are refused silently; only a path that breaks the folder rule is logged. The
    // file outside is created while this table is built, so the case that climbs out leads to a
    // file that really exists and is refused for its place.
    const struct {
        const char* name;
        QString key;
        QString path;
        bool logged;
    } cases[] = {
        {"empty key", "", folder + "/real", false},
        {"missing file", "k", folder + "/missing", false},
        {"a folder", "k", folder + "/sub", false},
        {"a file outside the folder", "k", file(outside + "/elsewhere", 3), true},
        {"a path that climbs out", "k", folder + "/../outside/elsewhere", true},
        {"a relative path, even to a file inside", "k", "real", true},
    };
    const QString workingFolder = QDir::currentPath();
    // Makes the relative path "real" lead to an existing file in the cache folder, so its refusal
    // is due to the spelling alone. The working folder belongs to the whole process and is put
    // back at the end for the tests that follow.
    QDir::setCurrent(folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileCache cache(folder);
        Fixture::LineCatcher catcher;
        EXPECT_FALSE(cache.insert(c.key, c.path));
        EXPECT_TRUE(cache.isEmpty());
        EXPECT_EQ(cache.currentSize(), 0u);
        EXPECT_EQ(catcher.any(" : E FileCache : fileCacheInsertOutsideFolder : "), c.logged);
    }
    EXPECT_TRUE(QFile::exists(outside + "/elsewhere"));
    QDir::setCurrent(workingFolder);
}

TEST_F(FileCacheTest, StampsInsertsInUtcAndGetDoesNotRestamp) {
    FileCache cache(folder);
    // Two clock readings enclose the stamp, which avoids depending on an exact time.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(cache.insert("k", file("k", 1)));
    const QDateTime stamped = cache.peek("k")->date;
    EXPECT_EQ(stamped.timeSpec(), Qt::UTC);
    EXPECT_GE(stamped, before);
    EXPECT_LE(stamped, QDateTime::currentDateTimeUtc());

    // A second entry is needed so that get has something to move k ahead of. Only the order may
    // change then, while the date stays that of the insert.
    ASSERT_TRUE(cache.insert("j", file("j", 1)));
    EXPECT_EQ(cache.get("k"), folder + "/k");
    EXPECT_EQ(cache.peek("k")->date, stamped);
    EXPECT_EQ(cache.keys(), QStringList({"k", "j"}));
    EXPECT_TRUE(cache.get("unknown").isEmpty());
}

TEST_F(FileCacheTest, RemoveSubtractsTheSizeOnDisk) {
    FileCache cache(folder);
    ASSERT_TRUE(cache.insert("a", file("a", 10)));
    ASSERT_TRUE(cache.insert("b", file("b", 10)));
    file("b", 15);  // the owner kept writing after the insert

    // The total is 20 and b now has 15 bytes on disk, so 5 remain, although b was counted as 10
    // when inserted. The cache frees what the disk frees, at the price of a total that no longer
    // matches a's 10 bytes.
    EXPECT_TRUE(cache.remove("b"));
    EXPECT_EQ(cache.currentSize(), 5u);
    EXPECT_FALSE(QFile::exists(folder + "/b"));
    EXPECT_FALSE(cache.remove("b"));
}

TEST_F(FileCacheTest, TotalNeverWrapsBelowZero) {
    FileCache cache(folder);
    cache.setMaxSize(100);
    ASSERT_TRUE(cache.insert("a", file("a", 10)));
    ASSERT_TRUE(cache.insert("b", file("b", 10)));
    file("b", 50);  // larger on disk than all that was accounted

    // Subtracting 50 from 20 has to stop at zero, because the total is unsigned.
    ASSERT_TRUE(cache.remove("b"));
    EXPECT_EQ(cache.currentSize(), 0u);
    // A wrapped total would be near 2^64 and this insert would evict everything.
    ASSERT_TRUE(cache.insert("c", file("c", 10)));
    EXPECT_EQ(cache.keys(), QStringList({"c", "a"}));
    // Counted on from zero: the 10 bytes of c only. The share of a was lost when the total was cut
    // to zero.
    EXPECT_EQ(cache.currentSize(), 10u);

    // The same floor holds for a direct adjustment: 10 - 1000 gives 0.
    EXPECT_FALSE(cache.adjustSize(-1000));
    EXPECT_EQ(cache.currentSize(), 0u);
}

TEST_F(FileCacheTest, RemovingAVanishedFileKeepsTheTotal) {
    FileCache cache(folder);
    ASSERT_TRUE(cache.insert("a", file("a", 10)));
    ASSERT_TRUE(cache.insert("b", file("b", 7)));
    QFile::remove(folder + "/b");

    EXPECT_TRUE(cache.remove("b"));
    // A file that is gone has no size on disk to subtract, so its 7 bytes stay in the total while
    // the key leaves.
    EXPECT_EQ(cache.currentSize(), 17u);
    EXPECT_EQ(cache.keys(), QStringList({"a"}));
    // The last entry leaving takes the stale bytes with it.
    EXPECT_TRUE(cache.remove("a"));
    // Subtracting a's 10 from 17 would leave 7 bytes for an empty cache. Those would count against
    // the limit from then on, so the total is reset once no entry remains.
    EXPECT_EQ(cache.currentSize(), 0u);
}

TEST_F(FileCacheTest, LoweringTheLimitTrimsAtTheNextChange) {
    FileCache cache(folder);
    ASSERT_TRUE(cache.insert("a", file("a", 10)));
    ASSERT_TRUE(cache.insert("b", file("b", 10)));
    ASSERT_TRUE(cache.insert("c", file("c", 10)));
    cache.setMaxSize(10);
    // Setting a limit evicts nothing by itself, so the total can stand above the limit until the
    // next insert.
    EXPECT_EQ(cache.count(), 3);
    EXPECT_EQ(cache.currentSize(), 30u);

    // The total goes to 35 and then falls to 25, 15 and 5 as a, b and c leave, which is the first
    // value within 10.
    ASSERT_TRUE(cache.insert("d", file("d", 5)));
    EXPECT_EQ(cache.keys(), QStringList({"d"}));
    EXPECT_EQ(cache.currentSize(), 5u);
}

// The empty files guard the condition that ends the clearing. Going from the oldest, the total
// reaches zero once b is gone while "empty too" is still indexed, so a loop that watched the total
// and not the entries would leave it behind.
TEST_F(FileCacheTest, ClearRemovesEveryEntryAndFile) {
    FileCache cache(folder);
    ASSERT_TRUE(cache.insert("a", file("a", 10)));
    ASSERT_TRUE(cache.insert("empty", file("empty", 0)));
    ASSERT_TRUE(cache.insert("b", file("b", 10)));
    ASSERT_TRUE(cache.insert("empty too", file("empty too", 0)));

    cache.clear();

    EXPECT_TRUE(cache.isEmpty());
    EXPECT_TRUE(cache.keys().isEmpty());
    EXPECT_EQ(cache.currentSize(), 0u);
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
}

TEST_F(FileCacheTest, IndexRoundTrip) {
    FileCache cache(folder);
    cache.setMaxSize(1000);
    const QStringList names = {"one", "two", "three", "four"};
    for (const QString& name : names)
        ASSERT_TRUE(cache.insert("key " + name, file(name, name.size())));
    // Moves one entry out of insert order, so the test shows that the index stores the order of
    // use and not the order of insertion.
    cache.get("key two");
    const QString index = root.path() + "/cache.ini";
    ASSERT_TRUE(cache.save(index));

    FileCache loaded(folder);
    ASSERT_TRUE(loaded.load(index));

    // Loading must keep the rows in file order. Inserting them one by one at the front would turn
    // the order around and make the most recent entry the first to be evicted.
    EXPECT_EQ(loaded.keys(), QStringList({"key two", "key four", "key three", "key one"}));
    EXPECT_EQ(loaded.keys(), cache.keys());
    EXPECT_EQ(loaded.maxSize(), 1000u);
    EXPECT_EQ(loaded.currentSize(), cache.currentSize());
    for (const QString& key : cache.keys()) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(loaded.peek(key)->path, cache.peek(key)->path);
        EXPECT_EQ(loaded.peek(key)->date, cache.peek(key)->date);
        // Checked on its own because comparing two QDateTime values compares moments, and equal
        // moments can have different time specs.
        EXPECT_EQ(loaded.peek(key)->date.timeSpec(), Qt::UTC);
        EXPECT_EQ(loaded.peek(key)->size, cache.peek(key)->size);
    }
    // Saving replaces what the file held.
    loaded.clear();
    ASSERT_TRUE(loaded.save(index));
    FileCache empty(folder);
    // An index without rows loads successfully, unlike an index file that does not exist.
    ASSERT_TRUE(empty.load(index));
    EXPECT_TRUE(empty.isEmpty());
}

// The limit is 2^64 - 1. The total starts at 10 and grows by 2^63 - 1 per call: the first gives
// 2^63 + 9, the second would pass 2^64 and is held at the maximum, and the third leaves it there.
// A total equal to the limit is not above it, so the entry stays.
TEST_F(FileCacheTest, TheLargestLimitNeverEvictsAndSurvivesTheIndex) {
    FileCache cache(folder);
    cache.setMaxSize(std::numeric_limits<uint64_t>::max());
    ASSERT_TRUE(cache.insert("a", file("a", 10)));
    ASSERT_TRUE(cache.adjustSize(std::numeric_limits<int64_t>::max()) == false);
    ASSERT_TRUE(cache.adjustSize(std::numeric_limits<int64_t>::max()) == false);
    ASSERT_TRUE(cache.adjustSize(std::numeric_limits<int64_t>::max()) == false);
    EXPECT_EQ(cache.currentSize(), std::numeric_limits<uint64_t>::max());  // saturated, not wrapped
    EXPECT_EQ(cache.count(), 1);

    const QString index = root.path() + "/cache.ini";
    ASSERT_TRUE(cache.save(index));
    // The index holds the limit as a signed number, in which the largest unsigned 64-bit value is
    // -1. Loading must turn it back and not treat it as a negative or unreadable limit.
    EXPECT_EQ(QSettings(index, QSettings::IniFormat).value("maxCacheSize").toString(), "-1");
    FileCache loaded(folder);
    ASSERT_TRUE(loaded.load(index));
    EXPECT_EQ(loaded.maxSize(), std::numeric_limits<uint64_t>::max());
}

TEST_F(FileCacheTest, LoadReplacesTheIndexAndResetsTheTotal) {
    FileCache cache(folder);
    ASSERT_TRUE(cache.insert("old", file("old", 30)));
    // The index names neither "old" nor its 30 bytes, so a total of 10 afterwards shows that
    // loading starts again from zero. The stored limit of 100 replaces the default as well.
    const QString index = writeIndex(100, {{"x", file("x", 5), 5}, {"y", file("y", 5), 5}});

    ASSERT_TRUE(cache.load(index));

    EXPECT_EQ(cache.keys(), QStringList({"x", "y"}));
    EXPECT_EQ(cache.currentSize(), 10u);
    EXPECT_EQ(cache.maxSize(), 100u);
    EXPECT_TRUE(QFile::exists(folder + "/old"));  // dropped from the index, not deleted
}

TEST_F(FileCacheTest, LoadOfAMissingIndexChangesNothing) {
    FileCache cache(folder);
    ASSERT_TRUE(cache.insert("a", file("a", 10)));
    EXPECT_FALSE(cache.load(root.path() + "/none.ini"));
    EXPECT_EQ(cache.keys(), QStringList({"a"}));
    EXPECT_EQ(cache.currentSize(), 10u);
    // No limit was set in this test, so the default must still be in force after the failed load.
    EXPECT_EQ(cache.maxSize(), FileCache::kDefaultMaxBytes);
}

TEST_F(FileCacheTest, LoadEvictsTheOldestRowsThatNoLongerFit) {
    const QString index = writeIndex(25, {{"new", file("new", 10), 10}, {"mid", file("mid", 10), 10},
                                          {"old", file("old", 10), 10}});
    FileCache cache(folder);
    // The rows add up to 30 against a stored limit of 25, so the last row, the least recent, goes
    // and its file is deleted. Loading trims at once, whereas setMaxSize waits for the next
    // change.
    ASSERT_TRUE(cache.load(index));
    EXPECT_EQ(cache.keys(), QStringList({"new", "mid"}));
    EXPECT_EQ(cache.currentSize(), 20u);
    EXPECT_FALSE(QFile::exists(folder + "/old"));
}

TEST_F(FileCacheTest, SkipsDamagedRowsOfTheIndex) {
    const QString a = file("a", 10), b = file("b", 10);
    // A real file outside the folder, so that a row naming it is refused for its place and not for
    // being missing, and a wrong deletion can be seen.
    const QString victim = file(outside + "/victim", 10);
    // A repeated key keeps its first, more recent place and adds its size once, hence 20 and not
    // 30. The last case shows that the total is built from the stored sizes: a has 10 bytes on
    // disk, but its stored -50 adds nothing.
    const struct {
        const char* name;
        std::vector<Row> rows;
        QStringList keys;
        uint64_t total;
    } cases[] = {
        {"a repeated key counts once", {{"a", a, 10}, {"b", b, 10}, {"a", a, 10}}, {"a", "b"}, 20},
        {"a row without a key", {{"", a, 10}, {"b", b, 10}}, {"b"}, 10},
        {"a path outside the folder", {{"v", victim, 10}, {"b", b, 10}}, {"b"}, 10},
        {"a path that climbs out", {{"v", folder + "/../outside/victim", 10}, {"b", b, 10}}, {"b"}, 10},
        {"a path that climbs out at its end", {{"v", folder + "/x/..", 10}, {"w", folder + "/x/../..", 10}, {"b", b, 10}},
         {"b"}, 10},
        {"the folder itself, spelled with a dot", {{"v", folder + "/.", 10}, {"w", folder + "//", 10}, {"b", b, 10}},
         {"b"}, 10},
        {"a relative path", {{"v", "victim", 10}, {"b", b, 10}}, {"b"}, 10},
        {"a negative size counts as nothing", {{"a", a, -50}, {"b", b, 10}}, {"a", "b"}, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileCache cache(folder);
        Fixture::LineCatcher catcher;
        // The limit of 1000 is far above any total here, so a missing key means a refused row and
        // not an eviction.
        ASSERT_TRUE(cache.load(writeIndex(1000, c.rows)));
        EXPECT_EQ(cache.keys(), c.keys);
        EXPECT_EQ(cache.currentSize(), c.total);
        EXPECT_TRUE(catcher.any(" : W FileCache : fileCacheIndexDamaged : ")) << catcher.lines.join('\n').toStdString();
        // Emptying the cache deletes its own files only.
        cache.clear();
        EXPECT_TRUE(QFile::exists(victim));
        // Clearing has deleted whichever of the two files was indexed, and the next case needs
        // both again.
        file("a", 10);
        file("b", 10);
    }
}

TEST_F(FileCacheTest, KeepsItsLimitWhenTheStoredOneDoesNotParse) {
    // "12abc" must not be taken as 12, and the last text is a number beyond 64 bits.
    for (const char* stored : {"ten gigabytes", "", "12abc", "99999999999999999999999"}) {
        SCOPED_TRACE(stored);
        const QString a = file("a", 10);
        // The stored limit is 0 until the next statement replaces it. If unreadable text were
        // taken as 0, loading would evict the entry and delete its file, which is why the test
        // also checks that the file exists.
        const QString index = writeIndex(0, {{"a", a, 10}});
        // The QSettings object is a temporary, so it writes the file as it is destroyed at the end
        // of this statement, before the cache loads the index.
        QSettings(index, QSettings::IniFormat).setValue("maxCacheSize", QString::fromLatin1(stored));
        FileCache cache(folder);
        // Differs from the default, so the check below proves that the cache kept its own limit
        // and did not fall back to the default.
        cache.setMaxSize(1000);
        Fixture::LineCatcher catcher;

        ASSERT_TRUE(cache.load(index));

        EXPECT_EQ(cache.maxSize(), 1000u);
        EXPECT_EQ(cache.keys(), QStringList({"a"}));
        EXPECT_TRUE(QFile::exists(a));
        EXPECT_TRUE(catcher.any(" : W FileCache : fileCacheIndexLimitUnreadable : ")) << catcher.lines.join('\n').toStdString();
    }
}

// The toolkit sizes a list inside a value by the count the file claims before it reads an item;
// a count beyond what can be allocated must not end the program, wherever it stands.
TEST_F(FileCacheTest, AnIndexTheToolkitCannotReadIsLoggedAndChangesNothing) {
    const QString a = file("a", 10);
    const QString forged = QStringLiteral("@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)");
    const QString forgedStrings = QStringLiteral("@Variant(\\0\\0\\0\\v\\x10\\0\\0\\0)");
    // The same kind of value stands in three places that are read for different purposes. In the
    // first case it sits in an additional field, next to a key, path and size that are in order,
    // and still the whole index is refused and not just that row.
    const struct {
        const char* name;
        QString text;
    } cases[] = {
        {"in a row", "[General]\nmaxCacheSize=1000\n\n[files]\n1\\key=a\n1\\path=" + a + "\n1\\size=10\n1\\extra=" +
                         forged + "\nsize=1\n"},
        {"as the limit", "[General]\nmaxCacheSize=" + forgedStrings + "\n\n[files]\n1\\key=a\nsize=1\n"},
        {"as the row count", "[files]\n1\\key=a\nsize=" + forged + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString index = root.path() + "/forged-" + QString::fromLatin1(c.name).replace(' ', '-') + ".ini";
        QFile out(index);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(c.text.toUtf8());
        // Closing flushes the text; without it the load could find a file that is still empty.
        out.close();
        FileCache cache(folder);
        // Limit, key and total are all given values that differ from a new cache, so a load that
        // failed halfway and left a reset state would be noticed.
        cache.setMaxSize(500);
        ASSERT_TRUE(cache.insert("kept", file("kept", 20)));
        Fixture::LineCatcher catcher;

        EXPECT_FALSE(cache.load(index));

        EXPECT_EQ(cache.keys(), QStringList({"kept"}));
        EXPECT_EQ(cache.currentSize(), 20u);
        EXPECT_EQ(cache.maxSize(), 500u);
        // A refused index is no reason to delete anything: the file named in its row and the index
        // itself both stay.
        EXPECT_TRUE(QFile::exists(a));
        EXPECT_TRUE(QFile::exists(index));
        EXPECT_TRUE(catcher.any(" : E FileCache : fileCacheIndexUnreadable : ")) << catcher.lines.join('\n').toStdString();
    }
}

// The index as the toolkit writes a date: "@DateTime(" and a variant stream, every byte escaped.
QString dateValue(qint8 spec, const QString& zone) {
    QByteArray stream;
    QDataStream out(&stream, QIODevice::WriteOnly);
    // Fixes the stream format, so the bytes do not change with the version of the toolkit the
    // tests are built with.
    out.setVersion(QDataStream::Qt_5_6);
    // A variant's type and null flag come first, then the day as a Julian day number, the
    // milliseconds since midnight and the time spec. 2459375 is 9 June 2021 and 36000000 ms is
    // 10:00.
    out << quint32(QMetaType::QDateTime) << qint8(0) << qint64(2459375) << quint32(36000000) << spec;
    // Only these two specs carry a further field: the offset in seconds or the zone's name. For
    // any other spec the stream ends with the spec itself.
    if (spec == Qt::OffsetFromUTC) out << qint32(3600);
    if (spec == Qt::TimeZone) out << zone;
    QString text = QStringLiteral("@DateTime(");
    // The unsigned type matters: a negative char would be widened to int and print eight digits
    // instead of two. Each escape is followed by a backslash or the closing parenthesis, so no
    // later character is taken as a further hex digit.
    for (unsigned char byte : stream) text += QString::asprintf("\\x%02x", byte);
    return text + ")";
}

// A date in a time zone the toolkit does not know reads as invalid, and the toolkit crashes
// writing it: such a date must not reach the next save.
TEST_F(FileCacheTest, DatesThatAreNotValidAreReadAsNoneAndTheIndexSavesAgain) {
    const QString a = file("a", 10), b = file("b", 10);
    const QString index = root.path() + "/zones.ini";
    QFile out(index);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(("[files]\n1\\key=a\n1\\path=" + a + "\n1\\size=10\n1\\date=" + dateValue(Qt::TimeZone, "Nowhere/Nothing") +
               "\n2\\key=b\n2\\path=" + b + "\n2\\size=10\n2\\date=" + dateValue(Qt::OffsetFromUTC, QString()) +
               "\nsize=2\n")
                  .toUtf8());
    out.close();
    FileCache cache(folder);
    ASSERT_TRUE(cache.load(index));
    // Stops the test if a key is missing, since peek's result is dereferenced below. It also shows
    // that a row whose date is unusable is kept.
    ASSERT_EQ(cache.keys(), QStringList({"a", "b"}));
    EXPECT_FALSE(cache.peek("a")->date.isValid());
    // 10:00 at an offset of 3600 seconds is 9:00 UTC. The moment is kept, and the spec becomes UTC
    // as for dates stamped by insert.
    EXPECT_EQ(cache.peek("b")->date, QDateTime(QDate(2021, 6, 9), QTime(9, 0), Qt::UTC));
    EXPECT_EQ(cache.peek("b")->date.timeSpec(), Qt::UTC);

    // Saves over the same index and loads it once more, which shows that the missing date can be
    // both written and read back as missing.
    ASSERT_TRUE(cache.save(index));
    FileCache again(folder);
    ASSERT_TRUE(again.load(index));
    EXPECT_EQ(again.keys(), QStringList({"a", "b"}));
    EXPECT_FALSE(again.peek("a")->date.isValid());
    EXPECT_EQ(again.peek("b")->date, cache.peek("b")->date);
}

TEST_F(FileCacheTest, AStatedRowCountBeyondTheRowsReadsTheRowsPresent) {
    const QString a = file("a", 10), b = file("b", 10);
    // The largest int shows that the stated count does not drive the loop: trying each of some two
    // billion rows would make the load appear to hang.
    for (const int stated : {3, 1000, std::numeric_limits<int>::max()}) {
        SCOPED_TRACE(stated);
        const QString index = writeIndex(1000, {{"a", a, 10}, {"b", b, 10}});
        QSettings(index, QSettings::IniFormat).setValue("files/size", stated);
        FileCache cache(folder);
        Fixture::LineCatcher catcher;

        ASSERT_TRUE(cache.load(index));

        EXPECT_EQ(cache.keys(), QStringList({"a", "b"}));
        EXPECT_EQ(cache.currentSize(), 20u);
        EXPECT_TRUE(catcher.any(QString(" : W FileCache : fileCacheIndexDamaged : ")))
            << catcher.lines.join('\n').toStdString();
        // Two rows are present, so a stated 3 must be logged as 1 missing and 1000 as 998. The
        // space after the number keeps 1 from matching a longer number that starts with 1.
        EXPECT_TRUE(catcher.any(QString("rowsMissing = %1 ").arg(stated - 2))) << catcher.lines.join('\n').toStdString();
    }
}

TEST_F(FileCacheTest, ReadsTheRowsOfAnIndexWithGapsInTheirOrder) {
    // Twelve rows with rows 2 and 4 lost: the rows kept are read in their numeric order (row 10
    // after row 9, not after row 1), and nothing is made up for the lost ones.
    std::vector<Row> rows;
    QStringList kept;
    // Every file has one byte, so the total of 10 at the end also counts the rows that were read:
    // 12 less the 2 removed.
    for (int i = 1; i <= 12; ++i) {
        const QString key = QString("k%1").arg(i);
        rows.push_back({key, file(key, 1), 1});
        if (i != 2 && i != 4)
            kept << key;
    }
    const QString index = writeIndex(1000, rows);
    {
        // The settings object must be destroyed before the load, as that is when its pending
        // changes are sure to be in the file. Removing "files/2" takes all fields of that row and
        // leaves row 12 alone.
        QSettings damaged(index, QSettings::IniFormat);
        damaged.remove("files/2");
        damaged.remove("files/4");
    }
    FileCache cache(folder);
    ASSERT_TRUE(cache.load(index));
    EXPECT_EQ(cache.keys(), kept);
    EXPECT_EQ(cache.currentSize(), 10u);
}

TEST_F(FileCacheTest, NeverDeletesThroughALinkThatLeadsOut) {
    const QString victim = file(outside + "/victim", 10);
    const QString link = folder + "/link";
    // The link itself lies in the cache folder, so insert accepts its path. Where it leads matters
    // only when something is to be deleted.
    ASSERT_TRUE(QFile::link(victim, link));
    FileCache cache(folder);
    ASSERT_TRUE(cache.insert("link", link));

    Fixture::LineCatcher catcher;
    // The refused deletion is logged as an error but does not keep the entry: the index ends up
    // empty all the same, and clear does not get stuck on it.
    cache.clear();

    EXPECT_TRUE(cache.isEmpty());
    EXPECT_TRUE(QFile::exists(victim));
    EXPECT_TRUE(catcher.any(" : E FileCache : fileCacheRefusedDeleteOutsideFolder : ")) << catcher.lines.join('\n').toStdString();
}

TEST_F(FileCacheTest, ReportsAnIndexThatCannotBeWritten) {
    FileCache cache(folder);
    Fixture::LineCatcher catcher;
    // A plain file in the place of a folder makes the write fail for every user, whereas a folder
    // without write permission would not stop an administrator.
    file(root.path() + "/blocker", 1);  // a file where the index's folder should be
    EXPECT_FALSE(cache.save(root.path() + "/blocker/cache.ini"));
    EXPECT_TRUE(catcher.any(" : E FileCache : fileCacheIndexNotWritten : ")) << catcher.lines.join('\n').toStdString();
}

}  // namespace
