// The album-art index's saver: the first change is written at once, the changes that come while it
// rests go into one save, its end writes what it held back, and a write the disk refused is made
// again.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "Util/src/FileCacheIndex.h"
#include "app/ProgramFixture.h"
#include "content/ArtIndexSaver.h"
#include "support/RecordCatcher.h"

using namespace Vorlyn;
using Vorlyn::Image::ArtIndexSaver;

namespace {

// An index of `rows` pictures, as its owner hands it to the saver, counting the snapshots taken
// and telling a waiting test of each one.
class CountedIndex {
public:
    explicit CountedIndex(const QString& folder) : m_folder(folder) {}

    std::function<FileCache::Snapshot()> snapshot() {
        return [this] {
            std::lock_guard<std::mutex> lock(m_mutex);
            FileCache::Snapshot taken;
            taken.limit = -1;
            for (int n = 0; n < m_rows; ++n)
                taken.rows.push_back(FileCacheIndex::Row{QStringLiteral("k%1").arg(n),
                                                         m_folder + QStringLiteral("/k%1.jpg").arg(n), QDateTime(), 10});
            ++m_snapshots;
            if (m_beforeSnapshot)
                m_beforeSnapshot(m_snapshots);
            m_taken.notify_all();
            return taken;
        };
    }
    void add(ArtIndexSaver& saver) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_rows;
        }
        saver.changed();
    }
    int snapshots() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_snapshots;
    }
    // Waits, 60 s at most, until `count` snapshots were taken.
    bool waitForSnapshots(int count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_taken.wait_for(lock, std::chrono::seconds(60), [&] { return m_snapshots >= count; });
    }
    // Runs as the snapshot numbered by its argument is taken, before the saver writes it.
    void beforeSnapshot(std::function<void(int)> run) { m_beforeSnapshot = std::move(run); }

private:
    const QString m_folder;
    std::mutex m_mutex;
    std::condition_variable m_taken;
    int m_rows = 0;
    int m_snapshots = 0;
    std::function<void(int)> m_beforeSnapshot;
};

// The rows of the index file at `path`; -1 when there is none.
int rowsIn(const QString& path) {
    if (!QFileInfo::exists(path))
        return -1;
    return static_cast<int>(FileCacheIndex::read(path).rows.size());
}

// A budget that makes any rest outlast the test: what comes after the first save waits for the end.
constexpr double kNearlyNothing = 1e-3;

TEST(ArtIndexSaver, WritesTheFirstChangeAtOnceAndWhatComesWhileItRestsInOneSave) {
    QTemporaryDir dir;
    const QString index = dir.path() + "/albumArt.ini";
    CountedIndex pictures(dir.path());
    {
        ArtIndexSaver saver(index, pictures.snapshot(), kNearlyNothing);
        pictures.add(saver);
        ASSERT_TRUE(pictures.waitForSnapshots(1)) << "the first change is written without waiting";
        for (int n = 0; n < 50; ++n)
            pictures.add(saver);
        ASSERT_TRUE(Fixture::pollUntil([&] { return rowsIn(index) == 1; })) << rowsIn(index);
    }
    EXPECT_EQ(pictures.snapshots(), 2) << "the fifty changes that came while it rested, in one save at its end";
    EXPECT_EQ(rowsIn(index), 51);
    EXPECT_FALSE(QFileInfo::exists(index + ".new"));

    // At the budget the cache gives it, a small index rests a moment only: a change is written
    // soon after the last save, without an end.
    ArtIndexSaver saver(index, pictures.snapshot());
    for (int rows : {52, 53}) {
        pictures.add(saver);
        EXPECT_TRUE(Fixture::pollUntil([&] { return rowsIn(index) == rows; })) << rows << ": " << rowsIn(index);
    }
}

TEST(ArtIndexSaver, WritesAgainWhatTheDiskRefused) {
    QTemporaryDir dir;
    // The folder is gone at the first write, and there again at the next.
    const QString folder = dir.path() + "/Artwork Cache";
    const QString index = folder + "/albumArt.ini";
    CountedIndex pictures(folder);
    pictures.beforeSnapshot([&](int taken) {
        if (taken == 2)
            QDir().mkpath(folder);
    });
    TestSupport::RecordCatcher records;
    {
        ArtIndexSaver saver(index, pictures.snapshot(), kNearlyNothing);
        pictures.add(saver);
        ASSERT_TRUE(Fixture::pollUntil([&] { return !records.events("fileCacheIndexNotWritten").empty(); }));
        EXPECT_EQ(rowsIn(index), -1);
    }
    EXPECT_EQ(pictures.snapshots(), 2) << "what the disk refused is written at the end";
    EXPECT_EQ(rowsIn(index), 1);
    EXPECT_EQ(records.events("fileCacheIndexNotWritten").size(), 1u);
}

}  // namespace
