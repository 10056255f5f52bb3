#pragma once
// Writes the album-art index ("albumArt.ini") on a thread of its own, so that no art lookup waits on
// the disk behind the cache's lock, and no thread that stored a picture waits for the index.
// Each save writes the whole index, which grows with every picture: saved at every picture, what
// the disk takes grows with the square of the pictures stored. So saves coalesce: after a save of
// n bytes the saver rests n / bytesPerSecond before the next one, which takes every change made
// meanwhile. The index costs the disk at most that many bytes a second while pictures keep coming,
// and nothing once they stop; a change that finds the saver rested is written at once.
// Each save replaces the file whole (FileCache::write): a crash loses the changes made since the
// last save began, and the next start reads that save. The saver's end writes what is pending,
// so a process that ends in order loses nothing.
// Thread: any. `snapshot` runs on the saver's thread and takes the owner's lock itself; the
// saver's own lock is never held while it runs. A failed write is logged (FileCache::write); its
// changes stay pending for the next save, after a rest of kFailedRest.

#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <thread>

#include "Util/src/FileCache.h"
#include "Util/src/Mutex.h"

namespace Vorlyn {
namespace Image {

class ArtIndexSaver {
public:
    // An index of 8,000 pictures (1.7 MB) is written at most every half minute while pictures
    // keep coming.
    static constexpr double kBytesPerSecond = 64 * 1024;
    static constexpr std::chrono::seconds kFailedRest{10};

    ArtIndexSaver(const QString& indexPath, std::function<FileCache::Snapshot()> snapshot,
                  double bytesPerSecond = kBytesPerSecond);
    // Writes what is pending, then ends the saver's thread.
    ~ArtIndexSaver();
    ArtIndexSaver(const ArtIndexSaver&) = delete;
    ArtIndexSaver& operator=(const ArtIndexSaver&) = delete;

    // The index changed: the next save takes it.
    void changed();

private:
    using Clock = std::chrono::steady_clock;

    void run();
    // Whether a save is to begin now; otherwise `until` is when to look again (max: at the next
    // change).
    bool saveDue(Clock::time_point& until) const REQUIRES(m_mutex);

    const QString m_indexPath;
    const std::function<FileCache::Snapshot()> m_snapshot;
    const double m_bytesPerSecond;

    Mutex m_mutex;
    std::condition_variable m_wake;
    // Changes counted by changed(), and those the last save that succeeded had taken.
    uint64_t m_changes GUARDED_BY(m_mutex) = 0;
    uint64_t m_written GUARDED_BY(m_mutex) = 0;
    bool m_stopping GUARDED_BY(m_mutex) = false;
    // The save that began after the end was asked for has ended: the thread ends.
    bool m_finalTried GUARDED_BY(m_mutex) = false;
    Clock::time_point m_restUntil GUARDED_BY(m_mutex);
    std::thread m_thread;
};

}  // namespace Image
}  // namespace Vorlyn
