#pragma once
// What the upload queue's tests share: a task poster whose tasks run when the test says (all on
// the test's thread, each engine thread's queue kept apart, delays recorded), a coordinator
// installed with it that keeps the states its jobs send, the metrics reported while a test
// watches, and the storage over a database in a temporary folder, one that counts its writes and
// holds its listings when told.
// Thread: the test's thread.

#include <QTemporaryDir>

#include <boost/archive/binary_oarchive.hpp>
#include <boost/iostreams/device/back_inserter.hpp>
#include <boost/iostreams/stream.hpp>
#include <boost/shared_ptr.hpp>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "cloud/TaskPoster.h"
#include "net/Metric.h"
#include "storage/BrowserStorageImpl.h"
#include "upload/Coordinator.h"
#include "upload/TrackState.h"

namespace UploadTest {

// A boost binary archive of `value`, as the program writes its stored values.
template <class T>
std::vector<char> archiveOf(const T& value) {
    std::vector<char> bytes;
    boost::iostreams::stream<boost::iostreams::back_insert_device<std::vector<char>>> out(bytes);
    {
        boost::archive::binary_oarchive archive(out);
        archive << value;
    }
    out.flush();
    return bytes;
}

// Counts the writes it is asked for, of the queue's settings and of single tracks apart, then
// writes them; refuses the tracks' writes when told to. Told to hold listings, it reads each as it
// is asked, as the browser answers a renderer's requests in their order, and hands the answer over
// when released, after writes asked for since.
class CountingStorage : public Vorlyn::BrowserStorageImpl {
public:
    struct Counts {
        int sets = 0;         // of a queue's settings
        int trackSets = 0;    // of single tracks
        size_t trackBytes = 0;
        bool refuseTracks = false;
        bool holdListings = false;
        std::vector<std::function<void()>> heldListings;
    };
    CountingStorage(const std::filesystem::path& folder, Counts& counts) : BrowserStorageImpl(folder), m_counts(counts) {}
    void setValue(const Vorlyn::StorageItem& item, ResultCompletion completion) override {
        const bool track = item.key.text().find(".upload.data.obj.") != std::string::npos;
        if (track && m_counts.refuseTracks) {
            completion(item.key, false);
            return;
        }
        ++(track ? m_counts.trackSets : m_counts.sets);
        if (track)
            m_counts.trackBytes += item.data.size();
        BrowserStorageImpl::setValue(item, completion);
    }
    void getValuesWithPrefix(const std::string& prefix, ItemsCompletion completion) override {
        if (!m_counts.holdListings) {
            BrowserStorageImpl::getValuesWithPrefix(prefix, completion);
            return;
        }
        std::vector<Vorlyn::StorageItem> items;
        BrowserStorageImpl::getValuesWithPrefix(prefix, [&items](const std::vector<Vorlyn::StorageItem>& read) { items = read; });
        m_counts.heldListings.push_back([items, completion] { completion(items); });
    }

private:
    Counts& m_counts;
};

class ManualPoster {
public:
    // Tasks may be posted from any thread (an intake thread); they run on the test's.
    struct Posted {
        CefThreadId thread;
        CefRefPtr<CefTask> task;
        int64_t delayMs;
    };

    Vorlyn::Wendax::TaskPoster poster();
    // Runs the tasks posted to `thread`, including those they post, until none is left; how many ran.
    size_t run(CefThreadId thread);
    // The same for every thread, in posting order.
    size_t runAll();
    // Runs the oldest task posted to `thread`; false when there is none.
    bool runOne(CefThreadId thread);
    size_t pending(CefThreadId thread) const;
    // Waits until `count` tasks for `thread` are pending (posted from another thread, an intake's);
    // false when they are not there within 10 s.
    bool awaitPending(CefThreadId thread, size_t count) const;
    // The delays of every task posted so far to `thread`, in posting order.
    std::vector<int64_t> delays(CefThreadId thread) const;
    void dropAll();

private:
    bool take(CefThreadId thread, bool anyThread, CefRefPtr<CefTask>& task);
    // REQUIRES: m_mutex held.
    size_t pendingLocked(CefThreadId thread) const;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_postedCue;
    std::vector<Posted> m_posted;
    std::vector<std::pair<CefThreadId, int64_t>> m_delays;
};

// "<type name> <path>" and, for states with data, " <data>".
std::string describe(const Vorlyn::Upload::TrackState& state);

// A coordinator with a manual poster, installed as the process's while it lives; the states its
// jobs send are kept, described.
class InstalledCoordinator {
public:
    explicit InstalledCoordinator(CefRefPtr<Vorlyn::Upload::Coordinator> coordinator = nullptr);
    ~InstalledCoordinator();

    static Vorlyn::Upload::Coordinator::StateSink sink(std::vector<std::string>& into);

    ManualPoster tasks;
    std::vector<std::string> states;
    CefRefPtr<Vorlyn::Upload::Coordinator> coordinator;
};

// The metrics reported while it lives: "<name> key=value ..." with the counters in key order.
class Metrics {
public:
    Metrics();
    ~Metrics();
    std::vector<std::string> all;
    // The integer value `key` of the last metric named `name`; -1 when none.
    int counter(const std::string& name, const std::string& key) const;

private:
    std::vector<CefRefPtr<CefDictionaryValue>> m_values;
    std::vector<std::string> m_names;
};

}  // namespace UploadTest
