/*
 * Lets upload-queue code run step by step on the test's thread and turns what it reports into
 * plain strings a test can compare. Posted tasks collect in one mutex-guarded list and execute
 * only when the test drains it, for one thread or for all. The installed coordinator is built over
 * that poster unless the test supplies one, and its states arrive as lines of text. The metrics
 * recorder works alike through a global sink. Both take down what they installed when destroyed.
 */
#include "UploadTestSupport.h"

#include <algorithm>

#include "Util/src/PathText.h"

namespace UploadTest {

Vorlyn::Wendax::TaskPoster ManualPoster::poster() {
    // The returned function holds `this`, so the ManualPoster must outlive whatever may still post
    // through it.
    return [this](CefThreadId thread, CefRefPtr<CefTask> task, int64_t delayMs) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_posted.push_back({thread, task, delayMs});
        // Kept apart from m_posted because take() erases the entry there, while delays() must
        // still list it after the task ran. The delay is only recorded: a task posted with 30000
        // ms can be run at once.
        m_delays.emplace_back(thread, delayMs);
        m_postedCue.notify_all();
        return true;
    };
}

// Removes the oldest matching task and returns with the mutex released, so the caller executes it
// unlocked. A task that posts another one would otherwise deadlock on m_mutex, which is not
// recursive.
bool ManualPoster::take(CefThreadId thread, bool anyThread, CefRefPtr<CefTask>& task) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto next = std::find_if(m_posted.begin(), m_posted.end(),
                                   [&](const Posted& p) { return anyThread || p.thread == thread; });
    if (next == m_posted.end())
        return false;
    task = next->task;
    m_posted.erase(next);
    return true;
}

bool ManualPoster::runOne(CefThreadId thread) {
    CefRefPtr<CefTask> task;
    if (!take(thread, false, task))
        return false;
    task->Execute();
    return true;
}

size_t ManualPoster::run(CefThreadId thread) {
    size_t ran = 0;
    while (runOne(thread))
        ++ran;
    return ran;
}

size_t ManualPoster::runAll() {
    size_t ran = 0;
    CefRefPtr<CefTask> task;
    // With anyThread true the thread id is not compared, so TID_UI is just a filler here.
    while (take(TID_UI, true, task)) {
        task->Execute();
        ++ran;
    }
    return ran;
}

size_t ManualPoster::pendingLocked(CefThreadId thread) const {
    return std::count_if(m_posted.begin(), m_posted.end(), [&](const Posted& p) { return p.thread == thread; });
}

size_t ManualPoster::pending(CefThreadId thread) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return pendingLocked(thread);
}

bool ManualPoster::awaitPending(CefThreadId thread, size_t count) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The condition is tested before sleeping, so tasks posted before this call count too.
    return m_postedCue.wait_for(lock, std::chrono::seconds(10), [&] { return pendingLocked(thread) >= count; });
}

std::vector<int64_t> ManualPoster::delays(CefThreadId thread) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<int64_t> found;
    for (const auto& d : m_delays)
        if (d.first == thread)
            found.push_back(d.second);
    return found;
}

void ManualPoster::dropAll() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_posted.clear();
}

std::string describe(const Vorlyn::Upload::TrackState& state) {
    using namespace Vorlyn::Upload;
    // A state of none of the types below yields just its type name and path.
    std::string text = state.typeName().toUtf8() + " " + state.path().string();
    if (const auto* error = dynamic_cast<const UploadErrorState*>(&state))
        text += " " + error->errorMessage.toUtf8() + " " + std::to_string(error->httpStatus) + " " + error->url.toUtf8();
    else if (const auto* done = dynamic_cast<const TrackSuccessful*>(&state))
        text += " id=" + done->objectId;
    else if (const auto* duplicate = dynamic_cast<const DuplicateFound*>(&state))
        text += " id=" + duplicate->objectId;
    else if (const auto* progress = dynamic_cast<const UploadingState*>(&state))
        text += " " + std::to_string(progress->progress);
    else if (const auto* scan = dynamic_cast<const MetadataScanComplete*>(&state))
        text += " " + scan->metadata.title.toUtf8() + "|" + scan->metadata.artist.toUtf8() + "|" +
                scan->metadata.album.toUtf8() + "|" + std::to_string(scan->metadata.duration);
    return text;
}

Vorlyn::Upload::Coordinator::StateSink InstalledCoordinator::sink(std::vector<std::string>& into) {
    // Holds `into` by reference, so the vector must outlive the sink.
    return [&into](const boost::shared_ptr<Vorlyn::Upload::TrackState>& state) { into.push_back(describe(*state)); };
}

InstalledCoordinator::InstalledCoordinator(CefRefPtr<Vorlyn::Upload::Coordinator> given)
    : coordinator(given ? given : CefRefPtr<Vorlyn::Upload::Coordinator>(new Vorlyn::Upload::Coordinator(tasks.poster(), sink(states)))) {
    Vorlyn::Upload::Coordinator::install(coordinator);
}

InstalledCoordinator::~InstalledCoordinator() {
    // Shutdown runs first; tasks still waiting are then released without being executed.
    Vorlyn::Upload::Coordinator::shutdown();
    tasks.dropAll();
}

Metrics::Metrics() {
    Metric::setSinkForTesting([this](const Metric& metric) {
        CefRefPtr<CefDictionaryValue> values = metric.toDictionary();
        CefDictionaryValue::KeyList keys;
        values->GetKeys(keys);
        // Sorted so that the line does not depend on the dictionary's own key order.
        std::sort(keys.begin(), keys.end());
        std::string line = metric.name().toUtf8();
        for (const CefString& key : keys) {
            if (key == "appVersion")
                continue;
            line += " " + key.ToString() + "=" +
                    (values->GetType(key) == VTYPE_INT ? std::to_string(values->GetInt(key)) : values->GetString(key).ToString());
        }
        all.push_back(line);
        m_names.push_back(metric.name().toUtf8());
        m_values.push_back(values);
    });
}

Metrics::~Metrics() { Metric::setSinkForTesting(nullptr); }

int Metrics::counter(const std::string& name, const std::string& key) const {
    // Searches from the newest backwards, and stops at once when there are no metrics. Only the
    // last metric of that name is asked: if it lacks the key the answer is -1, even when an
    // earlier one had it.
    for (size_t i = m_names.size(); i-- > 0;)
        if (m_names[i] == name)
            return m_values[i]->HasKey(key) ? m_values[i]->GetInt(key) : -1;
    return -1;
}

}  // namespace UploadTest
