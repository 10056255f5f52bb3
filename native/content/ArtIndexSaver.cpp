/*
 * Runs one loop on a thread of its own: it sleeps until the count of changes differs from the
 * count written and the rest is over, then writes and books the result. changed() and the
 * destructor only alter state under the mutex and wake that loop; the destructor then waits for it
 * to end.
 */
#include "content/ArtIndexSaver.h"

#include <algorithm>

namespace Vorlyn {
namespace Image {

namespace {

// A rest past this is a budget of nearly nothing, which the clock's arithmetic must not overflow on.
constexpr std::chrono::hours kLongestRest{24};

}  // namespace

ArtIndexSaver::ArtIndexSaver(const QString& indexPath, std::function<FileCache::Snapshot()> snapshot,
                             double bytesPerSecond)
    : m_indexPath(indexPath), m_snapshot(std::move(snapshot)), m_bytesPerSecond(bytesPerSecond) {
    m_thread = std::thread([this] { run(); });
}

ArtIndexSaver::~ArtIndexSaver() {
    {
        MutexLock lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void ArtIndexSaver::changed() {
    {
        MutexLock lock(m_mutex);
        ++m_changes;
    }
    m_wake.notify_all();
}

bool ArtIndexSaver::saveDue(Clock::time_point& until) const {
    until = Clock::time_point::max();
    if (m_changes == m_written)
        return false;
    // The end of the saver cuts a rest short, so a pending change is not held back by it.
    if (m_stopping || Clock::now() >= m_restUntil)
        return true;
    until = m_restUntil;
    return false;
}

void ArtIndexSaver::run() {
    MutexLock lock(m_mutex);
    for (;;) {
        if (m_stopping && (m_changes == m_written || m_finalTried))
            return;
        Clock::time_point until;
        if (!saveDue(until)) {
            if (until == Clock::time_point::max())
                m_mutex.wait(m_wake);
            else
                m_mutex.waitUntil(m_wake, until);
            continue;
        }
        // Read before the snapshot is taken: a change that arrives during the write leaves
        // m_changes above this count and so gets a later save.
        const uint64_t taking = m_changes;
        const bool final = m_stopping;
        m_mutex.unlock();
        const int64_t bytes = FileCache::write(m_indexPath, m_snapshot());
        m_mutex.lock();
        m_finalTried = m_finalTried || final;
        if (bytes >= 0) {
            m_written = std::max(m_written, taking);
            // At the default rate, a save of 1,048,576 bytes gives 1,048,576 / 65,536 = 16 seconds
            // of rest.
            const std::chrono::duration<double> rest(static_cast<double>(bytes) / m_bytesPerSecond);
            m_restUntil = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::min<std::chrono::duration<double>>(rest, kLongestRest));
        } else {
            m_restUntil = Clock::now() + kFailedRest;
        }
    }
}

}  // namespace Image
}  // namespace Vorlyn
