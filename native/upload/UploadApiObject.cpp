/*
 * Turns the page's upload requests into queued tracks and feeds them to the marshall. addTracks
 * starts a detached thread on which a Batch sifts the paths; the outcome is posted back to the
 * renderer thread, where acceptFiles queues the files and insertTracks passes them on, each chunk
 * posting the next. Tracks saved by an earlier run come in another way, from onQueueLoaded through
 * reAddQueue. Both ways share the queue, the marshall and the sessions, so m_awaitingHandOver
 * records which tracks still have a chunk to come, and reAddQueue leaves those alone.
 */
#include "upload/UploadApiObject.h"

#include <boost/filesystem/operations.hpp>

#include <QString>

#include <algorithm>
#include <thread>

#include "Util/src/LogStream.h"
#include "binding/V8ContextScope.h"
#include "Util/src/PathText.h"
#include "ipc/CustomerInfo.h"
#include "library/MediaParserRegistry.h"
#include "net/CefUpdateTask.h"
#include "upload/UploadDelays.h"
#include "upload/UploadJSObject.h"

namespace Vorlyn {
namespace Upload {

namespace {

// The upper bound of one hand-over step in insertTracks: 60 accepted files go out as 25, 25 and
// 10.
const size_t kChunkSize = 25;

// Reaching the limit exactly is still allowed: with 10 remaining, 10 paths pass and 11 do not.
// With 0 remaining, an empty list passes too.
bool isTooManyTracks(uint32_t remaining, uint32_t numPaths) {
    if (remaining >= numPaths)
        return false;
    VORLYN_LOG(Logging::Error, "UploadApiObject")
        .setEventName(QStringLiteral("isTooManyTracks"))
        .addMetadata(QStringLiteral("remainingCount"), remaining)
        .addMetadata(QStringLiteral("numPaths"), numPaths);
    return true;
}

// Asks for the status a second time only to get an error text for the log, through the overload
// that reports by code instead of throwing. For a path that exists but is no regular file the code
// is that of success, so the event name tells more than the message.
void logPathStatus(const boost::filesystem::path& path, const char* event) {
    boost::system::error_code error;
    boost::filesystem::status(path, error);
    VORLYN_LOG(Logging::Error, "UploadApiObject")
        .setEventName(QString::fromLatin1(event))
        .addMetadata(QStringLiteral("errorMessage"), QString::fromStdString(error.message()))
        .addMetadata(QStringLiteral("errorCode"), error.value())
        .addMetadata(QStringLiteral("path"), Wendax::pathText(path));
}

void logFailedExist(const boost::filesystem::path& path) { logPathStatus(path, "pathDoesNotExist"); }
void logFailedRegularFile(const boost::filesystem::path& path) { logPathStatus(path, "pathNotAValidFile"); }

void logUnreadableFolder(const boost::filesystem::path& path, const std::string& why) {
    VORLYN_LOG(Logging::Error, "UploadApiObject")
        .setEventName(QStringLiteral("addDirectoryToBatchException"))
        .addMetadata(QStringLiteral("path"), Wendax::pathText(path))
        .addMetadata(QStringLiteral("exception"), QString::fromStdString(why));
}

// The overload with an error code keeps a failing look-up from throwing into the caller's loop;
// the code itself is dropped.
bool pathExists(const boost::filesystem::path& path) {
    boost::system::error_code error;
    return boost::filesystem::exists(path, error);
}

// REQUIRES: the queue's lock held (TrackQueue::inspect).
bool shouldReAdd(const Track& track, RestartType restartType) {
    // Restart alone opens the second way in, and then only for a track that has a state and is no
    // longer pending. A pending track, or one without a state, is refused unless it is retryable,
    // and the intake counts it as a duplicate.
    return track.isRetryable() || (track.hasState() && !track.isPending() && restartType == Restart);
}

}  // namespace

ApiObject* ApiObject::create() { return new ApiObject; }

// The marshall and the counts take the addresses of members, so m_queue must stay declared before
// m_marshall, and both before m_trackCounts.
ApiObject::ApiObject(Wendax::TaskPoster poster)
    : NativeApiObject("Upload"), m_marshall(&m_queue), m_trackCounts(&m_queue, &m_marshall), m_post(std::move(poster)) {
    // The slot holds a plain `this`: a counted reference would let the module keep itself alive
    // through its own queue. The scoped connection is declared after the queue, so it is destroyed
    // first and cuts the slot off.
    m_queueConnection = m_queue.connect([this] { onQueueLoaded(); });
}

ApiObject::~ApiObject() = default;

CefRefPtr<CefV8Value> ApiObject::createJSObject(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                CefRefPtr<CefV8Context> context) {
    // The latest context replaces the one before it, and callBackTracksAdded answers in whichever
    // is held when the answer is due.
    m_context = context;
    CefRefPtr<JSObject> object = new JSObject(context, this);
    return object->getV8Object();
}

// Gives false when there is no poster or the poster does not take the task; the work is not run on
// the spot instead.
bool ApiObject::postToRenderer(const std::function<void()>& work, int64_t delayMs) {
    return m_post && m_post(TID_RENDERER, new CefUpdateTask(work), delayMs);
}

// --- intake ---

void ApiObject::addTracks(const std::vector<boost::filesystem::path>& paths, uint32_t remaining,
                          CallbackRef onSuccess, CallbackRef onError, RestartType restartType) {
    VORLYN_LOG(Logging::Info, "UploadApiObject")
        .setEventName(QStringLiteral("startingAddTracks"))
        .addMetadata(QStringLiteral("numPaths"), static_cast<qulonglong>(paths.size()))
        .addMetadata(QStringLiteral("remaining"), remaining);
    if (paths.empty()) {
        VORLYN_LOG(Logging::Error, "UploadApiObject").setEventName(QStringLiteral("noPathsGivenToAddTracks"));
        // The temporary batch only supplies zero counts, so that the page gets an answer of the
        // same shape as after a real walk.
        postAddFailure(onError, Batch(m_queue, remaining, restartType), "NOTHING_ADDED");
        return;
    }
    std::vector<boost::filesystem::path> sorted = paths;
    // Sorts the paths as given, which fixes the order in which they are walked; files found inside
    // a folder come in the order of the walk.
    std::sort(sorted.begin(), sorted.end());
    try {
        // The detached thread can outlast the page's call, so it holds a counted reference to the
        // module and copies of all arguments. The batch's reference to m_queue stays valid through
        // the same reference.
        CefRefPtr<ApiObject> self = this;
        std::thread intake([self, sorted, remaining, onSuccess, onError, restartType] {
            self->asyncAddTracks(sorted, remaining, onSuccess, onError, restartType);
        });
        intake.detach();
    } catch (const std::exception& e) {
        // Starting a std::thread throws when the system cannot provide one; caught here, it does
        // not reach the page's call.
        VORLYN_LOG(Logging::Error, "UploadApiObject")
            .setEventName(QStringLiteral("asyncAddTracksThreadFailedStart"))
            .addMetadata(QStringLiteral("exception"), QString::fromUtf8(e.what()));
    }
}

void ApiObject::asyncAddTracks(const std::vector<boost::filesystem::path>& paths, uint32_t remaining,
                               CallbackRef onSuccess, CallbackRef onError, RestartType restartType) {
    VORLYN_LOG(Logging::Info, "UploadApiObject")
        .setEventName(QStringLiteral("startingAsyncAddTracks"))
        .addMetadata(QStringLiteral("remaining"), remaining)
        .addMetadata(QStringLiteral("numPaths"), static_cast<qulonglong>(paths.size()));
    Batch batch(m_queue, remaining, restartType);
    // False means the limit was passed, and then nothing of the request is queued, not even the
    // files accepted so far. With 3 remaining and a folder of 5 new media files, the walk ends at
    // the fourth and the page hears of 0 added.
    if (!batch.addPaths(paths)) {
        VORLYN_LOG(Logging::Info, "UploadApiObject")
            .setEventName(QStringLiteral("batchAddPathsFailed"))
            .addMetadata(QStringLiteral("remaining"), remaining)
            .addMetadata(QStringLiteral("numPaths"), static_cast<qulonglong>(paths.size()));
        postAddFailure(onError, batch, "NOT_PREMIUM");
        return;
    }
    // The error callback comes first here, the other way round from addTracks. Both have the same
    // type, so the compiler would not notice a swap.
    processBatch(batch, onError, onSuccess);
}

bool ApiObject::Batch::addPaths(const std::vector<boost::filesystem::path>& paths) {
    for (const boost::filesystem::path& given : paths) {
        const boost::filesystem::path p = queueKey(given);
        try {
            VORLYN_LOG(Logging::Info, "UploadApiObject")
                .setEventName(QStringLiteral("addingPathToBatch"))
                .addMetadata(QStringLiteral("path"), Wendax::pathText(p));
            boost::system::error_code error;
            // One status answers both whether the path exists and whether it is a folder. It
            // follows links, so a link to a folder that the page names itself is walked, unlike a
            // link met inside a folder.
            const boost::filesystem::file_status status = boost::filesystem::status(p, error);
            if (error || !boost::filesystem::exists(status)) {
                logFailedExist(p);
                // A missing path does not end the request and enters neither the duplicates nor
                // the skipped count; only the log tells of it.
                continue;
            }
            if (boost::filesystem::is_directory(status)) {
                if (!addDirectoryToBatch(p)) {
                    VORLYN_LOG(Logging::Info, "UploadApiObject")
                        .setEventName(QStringLiteral("addDirectoryToBatchFailed"))
                        .addMetadata(QStringLiteral("path"), Wendax::pathText(p));
                    return false;
                }
            } else if (!addFileToBatch(p)) {
                VORLYN_LOG(Logging::Info, "UploadApiObject")
                    .setEventName(QStringLiteral("addFileToBatchFailed"))
                    .addMetadata(QStringLiteral("path"), Wendax::pathText(p));
                return false;
            }
        } catch (const std::exception& e) {
            // An exception costs only the path at hand: the files collected before it stay in the
            // batch and the loop goes on.
            VORLYN_LOG(Logging::Error, "UploadApiObject")
                .setEventName(QStringLiteral("addPathsException"))
                .addMetadata(QStringLiteral("path"), Wendax::pathText(p))
                .addMetadata(QStringLiteral("exception"), QString::fromUtf8(e.what()));
        }
    }
    return true;
}

// False has a single meaning, that the limit was passed. A folder that cannot be walked still
// gives true, so the paths after it get their turn.
bool ApiObject::Batch::addDirectoryToBatch(boost::filesystem::path path) {
    namespace fs = boost::filesystem;
    try {
        // The iterator ends the whole walk at the first subfolder it cannot open, so each one is
        // tried first and, when it cannot be read, logged and left out; the walk goes on with the
        // folders after it. A subfolder that turns unreadable in between is passed over as empty.
        for (fs::recursive_directory_iterator entry(path, fs::directory_options::skip_permission_denied), end;
             entry != end; ++entry) {
            // Folders are offered as well as files; addFileToBatch turns them away at its
            // regular-file test, with a log entry, and returns true.
            if (!addFileToBatch(queueKey(entry->path())))
                return false;
            boost::system::error_code error;
            // Looks at the entry itself, not at what a link points to, so a link to a folder is
            // not probed; the iterator does not descend into it either, as following links is not
            // among its options.
            if (entry->symlink_status(error).type() != fs::directory_file)
                continue;
            fs::directory_iterator probe(entry->path(), error);
            if (error) {
                logUnreadableFolder(entry->path(), error.message());
                // Holds only for the next step of the iterator, so the siblings of this folder are
                // still entered.
                entry.disable_recursion_pending();
            }
        }
    } catch (const std::exception& e) {
        // Reached when the folder itself cannot be opened or a step of the walk throws. The files
        // found until then are kept.
        logUnreadableFolder(path, e.what());
    }
    return true;
}

// Sorts one file into accepted, duplicate or skipped. Anything but a regular file, and a file
// whose check threw, still gives true, so that a single bad file does not end the request.
bool ApiObject::Batch::addFileToBatch(const boost::filesystem::path& p) {
    try {
        boost::system::error_code error;
        if (!boost::filesystem::is_regular_file(p, error) || error) {
            logFailedRegularFile(p);
            return true;
        }
        // Stays false when the look-up has no track to show, so a path that is not queued counts
        // as new. The decision is made inside the callback because shouldReAdd needs the lock, and
        // only the flag leaves it.
        bool queuedForGood = false;
        queue.inspect(p, [&](const Track& track) { queuedForGood = !shouldReAdd(track, restartType); });
        if (queuedForGood) {
            // Tested before the extension, so a queued file counts as a duplicate and not also as
            // skipped.
            ++duplicates;
            VORLYN_LOG(Logging::Info, "UploadApiObject")
                .setEventName(QStringLiteral("skippingFileInQueue"))
                .addMetadata(QStringLiteral("path"), Wendax::pathText(p));
        } else if (isSupportedMediaExtension(Wendax::widePath(p.extension()))) {
            files.push_back(p);
        } else {
            ++skipped;
            VORLYN_LOG(Logging::Info, "UploadApiObject")
                .setEventName(QStringLiteral("skippingFileUnsupportedExtension"))
                .addMetadata(QStringLiteral("path"), Wendax::pathText(p));
        }
        // Only accepted files use up the limit, duplicates and skipped ones do not. With 2
        // remaining, the third accepted file makes the size 3 and ends the walk.
        if (isTooManyTracks(remaining, static_cast<uint32_t>(files.size()))) {
            VORLYN_LOG(Logging::Info, "UploadApiObject")
                .setEventName(QStringLiteral("asyncAddTracksFailed"))
                .addMetadata(QStringLiteral("remainingCount"), remaining)
                .addMetadata(QStringLiteral("numPaths"), static_cast<qulonglong>(files.size()));
            return false;
        }
    } catch (const std::exception& e) {
        VORLYN_LOG(Logging::Error, "UploadApiObject")
            .setEventName(QStringLiteral("addFileToBatchException"))
            .addMetadata(QStringLiteral("path"), Wendax::pathText(p))
            .addMetadata(QStringLiteral("exception"), QString::fromUtf8(e.what()));
    }
    return true;
}

void ApiObject::processBatch(const Batch& batch, CallbackRef onError, CallbackRef onSuccess) {
    // The walk ended within the limit but left nothing to queue. The duplicates and skipped counts
    // in the answer let the page tell why.
    if (batch.files.empty()) {
        VORLYN_LOG(Logging::Info, "UploadApiObject")
            .setEventName(QStringLiteral("asyncAddTracksNoneFound"))
            .addMetadata(QStringLiteral("numPaths"), 0);
        postAddFailure(onError, batch, "NOTHING_ADDED");
        return;
    }
    // addPaths has held the list to this limit file by file; here it is tested once more as a
    // whole, before anything is queued.
    if (isTooManyTracks(batch.remaining, static_cast<uint32_t>(batch.files.size()))) {
        postAddFailure(onError, batch, "NOT_PREMIUM");
        return;
    }
    VORLYN_LOG(Logging::Info, "UploadApiObject")
        .setEventName(QStringLiteral("asyncAddTracksSuccess"))
        .addMetadata(QStringLiteral("numPaths"), static_cast<qulonglong>(batch.files.size()));
    CefRefPtr<ApiObject> self = this;
    // The batch lives on the intake thread's stack and is gone when the posted task runs, so the
    // task gets copies of what it needs.
    const std::vector<boost::filesystem::path> files = batch.files;
    const RestartType restartType = batch.restartType;
    const uint32_t remaining = batch.remaining, duplicates = batch.duplicates, skipped = batch.skipped;
    // Queuing and answering share one task, so no other renderer task can come between them and
    // see one without the other.
    postToRenderer(
        [self, files, restartType, onSuccess, remaining, duplicates, skipped] {
            self->acceptFiles(files, restartType);
            self->callBackTracksAdded(onSuccess, static_cast<uint32_t>(files.size()), remaining, duplicates, skipped,
                                      std::string());
        },
        0);
}

void ApiObject::acceptFiles(const std::vector<boost::filesystem::path>& files, RestartType restartType) {
    // Queued and stored before the page hears of them: a program ended right after the answer (a
    // session's end, a crash) finds them at its next start. Only the hand-over to the browser is
    // spread out, one chunk per intake step.
    const std::vector<boost::shared_ptr<Track>> tracks = m_queue.addTracks(files.begin(), files.end());
    // A number rather than a mere mark, because one path can be due more than once: a page that
    // gives a folder and also a file in it gets that file into the list twice, as neither was
    // queued when the batch looked.
    for (const boost::shared_ptr<Track>& track : tracks)
        ++m_awaitingHandOver[track->path];
    const std::wstring sessionId = m_sessions.createSession();
    // The session learns its full size before the first track joins it: 60 tracks are announced at
    // once although they arrive in three chunks.
    m_sessions.startSession(sessionId, static_cast<int32_t>(tracks.size()));
    CefRefPtr<ApiObject> self = this;
    postToRenderer([self, tracks, sessionId, restartType] { self->insertTracks(tracks, sessionId, restartType); },
                   uploadDelays().intakeChunkMs);
}

// Copies the counts out of the batch, which may be a temporary of the caller, before the task is
// posted.
void ApiObject::postAddFailure(CallbackRef callback, const Batch& batch, const std::string& type) {
    CefRefPtr<ApiObject> self = this;
    const uint32_t remaining = batch.remaining, duplicates = batch.duplicates, skipped = batch.skipped;
    postToRenderer([self, callback, remaining, duplicates, skipped,
                    type] { self->callBackTracksAdded(callback, 0, remaining, duplicates, skipped, type); },
                   0);
}

void ApiObject::callBackTracksAdded(CallbackRef callback, uint32_t tracksAdded, uint32_t remaining,
                                    uint32_t duplicates, uint32_t skipped, const std::string& type) {
    // The page may have gone between the request and this task; its context is then no longer
    // valid and the answer is dropped.
    if (!callback || !m_context || !m_context->IsValid())
        return;
    VORLYN_LOG(Logging::Info, "UploadApiObject")
        .setEventName(QStringLiteral("finishAddingTracks"))
        .addMetadata(QStringLiteral("skipped"), skipped)
        .addMetadata(QStringLiteral("duplicates"), duplicates)
        .addMetadata(QStringLiteral("remaining"), remaining)
        .addMetadata(QStringLiteral("tracksAdded"), tracksAdded);
    // V8 values can be created only inside an entered context, and a posted task starts outside of
    // one, so the scope must come before the first CreateObject.
    JS::V8ContextScope scope(m_context);
    CefRefPtr<CefV8Value> result = CefV8Value::CreateObject(nullptr);
    result->SetValue("tracksAdded", CefV8Value::CreateInt(static_cast<int32>(tracksAdded)), V8_PROPERTY_ATTRIBUTE_NONE);
    result->SetValue("remaining", CefV8Value::CreateInt(static_cast<int32>(remaining)), V8_PROPERTY_ATTRIBUTE_NONE);
    result->SetValue("duplicates", CefV8Value::CreateInt(static_cast<int32>(duplicates)), V8_PROPERTY_ATTRIBUTE_NONE);
    result->SetValue("skipped", CefV8Value::CreateInt(static_cast<int32>(skipped)), V8_PROPERTY_ATTRIBUTE_NONE);
    // Only failures pass a type, so an answer to the success callback lacks the property
    // altogether.
    if (!type.empty())
        result->SetValue("type", CefV8Value::CreateString(type), V8_PROPERTY_ATTRIBUTE_NONE);
    callback->execute({result});
}

// The lock is needed because an intake thread may be reading the same state through inspect.
void ApiObject::setTrackState(const boost::shared_ptr<Track>& track, const Foundation::WString& state) {
    std::lock_guard<TrackQueue::Lock> guard(m_queue.lock());
    track->setState(state);
}

// Works off the head of the list and posts itself with the tail, keeping the session: 60 tracks
// leave 35, then 10, then nothing more to post. An empty list makes n 0 and does nothing but
// resume the queue on a Restart.
void ApiObject::insertTracks(const std::vector<boost::shared_ptr<Track>>& tracks, const std::wstring& sessionId,
                             RestartType restartType) {
    const size_t n = std::min(kChunkSize, tracks.size());
    std::vector<boost::shared_ptr<Track>> chunk(tracks.begin(), tracks.begin() + n);
    // Counted down before any track can be passed over below, so that a track which is not sent
    // does not remain marked as awaited. An entry at zero must be erased, since reAddQueue tests
    // only for its presence.
    for (const boost::shared_ptr<Track>& track : chunk) {
        const auto awaiting = m_awaitingHandOver.find(track->path);
        if (awaiting != m_awaitingHandOver.end() && --awaiting->second == 0)
            m_awaitingHandOver.erase(awaiting);
    }
    if (restartType == Restart) {
        // Turns the order round within the chunk only: of 60 tracks, 25 to 1 go first, then 50 to
        // 26, then 60 to 51.
        std::reverse(chunk.begin(), chunk.end());
        // Must come before the loop, which sends nothing while the queue is paused.
        m_queue.resume();
    }
    for (const boost::shared_ptr<Track>& track : chunk) {
        // Removed since the answer (the queue cleared, or the path removed and queued again).
        if (m_queue.find(track->path) != track)
            continue;
        {
            // The check and the change of state happen under one lock, and the block releases it
            // before the session and the marshall are called.
            std::lock_guard<TrackQueue::Lock> guard(m_queue.lock());
            // Such a track is already under way, so it is neither sent again nor moved to this
            // session.
            if (track->hasState() && track->isPending() && !track->isPaused())
                continue;
            if (!track->hasState())
                track->setState(L"Initial");
        }
        m_sessions.addTrack(sessionId, track);
        // In a paused queue the track still joins the session and keeps its state; it just is not
        // sent.
        if (!m_queue.isPaused())
            m_marshall.newUpload(track, restartType);
    }
    if (tracks.size() > n) {
        CefRefPtr<ApiObject> self = this;
        const std::vector<boost::shared_ptr<Track>> rest(tracks.begin() + n, tracks.end());
        postToRenderer([self, rest, sessionId, restartType] { self->insertTracks(rest, sessionId, restartType); },
                       uploadDelays().intakeChunkMs);
    }
}

// --- restore and commands ---

void ApiObject::onQueueLoaded() {
    // The queue's change signal also follows saves, so the restore waits for a load that has
    // ended; and it runs only on the signed-in customer's own queue, which the queue loads by
    // itself when a customer signs in (an answer that may come after the customer-info signal).
    if (!m_queue.loaded())
        return;
    // Done for a paused queue too, so the number is in place when the queue is restarted.
    m_marshall.setSimultaneousUploads(m_queue.simultaneousUploads());
    if (!m_queue.isPaused()) {
        const std::string customerId = CustomerInfo::instance().getCustomerId();
        // The rfind at position 0 is a starts-with test. The dot belongs to it: without it,
        // customer "12" would also match a queue loaded under "123.x".
        if (CustomerInfo::instance().getDeviceId().empty() || customerId == CustomerInfo::kNotSignedIn ||
            m_queue.loadedKey().rfind(customerId + ".", 0) != 0) {
            // This method can run several times before the customer is ready, and the test keeps
            // it from subscribing again each time. The queue's own connection stays as well, so
            // whichever signal comes last lets the restore run.
            if (!m_customerConnection.connected())
                m_customerConnection = CustomerInfo::instance().connect([this] { onQueueLoaded(); });
            return;
        }
        reAddQueue(Add);
    }
    // The restore is made once: with both connections cut, later saves and customer changes no
    // longer lead here. A paused queue gets here too, and its tracks wait for restartQueue.
    m_customerConnection.disconnect();
    m_queueConnection.disconnect();
}

void ApiObject::reAddQueue(RestartType restartType) {
    const std::wstring sessionId = m_sessions.createSession();
    // A copy of the map, so the loop does not depend on the queue staying unchanged meanwhile; the
    // tracks themselves are shared with it.
    const TrackQueue::TrackMap snapshot = m_queue.tracks();
    int32_t count = 0;
    for (const auto& entry : snapshot) {
        const boost::shared_ptr<Track>& track = entry.second;
        try {
            // Handed over in this run already (the page added it while the stored queue loaded):
            // it runs, and sent again it would be refused as added twice.
            if (restartType == Add && !m_sessions.sessionOf(entry.first).empty())
                continue;
            // Accepted in this run and not handed over yet: its own chunk sends it.
            if (m_awaitingHandOver.count(entry.first))
                continue;
            // Tested before everything that sends or looks up, so a track whose file has vanished
            // is left in the queue as it is.
            if (!pathExists(entry.first)) {
                logFailedExist(entry.first);
                continue;
            }
            // The library took the track in, but the program ended before its object id came: the
            // id is looked up again (as boundedly as the first time), the file not sent again.
            if (track->isImportedUnconfirmed()) {
                m_marshall.lookUpObjectId(track);
                continue;
            }
            if (track->isPending()) {
                // Its chain may have brought the track into the library while its end never came
                // here: the program ended, or the queue stopped, before the service's answer.
                const bool mayBeInLibrary = track->mayBeInLibrary();
                // Set only after mayBeInLibrary was asked, because the old state is overwritten
                // here.
                setTrackState(track, L"Initial");
                m_sessions.addTrack(sessionId, track);
                if (mayBeInLibrary)
                    m_marshall.resumeUpload(track, restartType);
                else
                    m_marshall.newUpload(track, restartType);
                ++count;
            }
        } catch (const std::exception& e) {
            VORLYN_LOG(Logging::Error, "UploadApiObject")
                .setEventName(QStringLiteral("reAddQueueException"))
                .addMetadata(QStringLiteral("path"), Wendax::pathText(entry.first))
                .addMetadata(QStringLiteral("exception"), QString::fromUtf8(e.what()));
        }
    }
    VORLYN_LOG(Logging::Info, "UploadApiObject")
        .setEventName(QStringLiteral("reAddedTracks"))
        .addMetadata(QStringLiteral("sessionId"), QString::fromStdWString(sessionId))
        .addMetadata(QStringLiteral("attemptedReAdds"), static_cast<qulonglong>(snapshot.size()))
        .addMetadata(QStringLiteral("numTracks"), count);
    // Started last, unlike in acceptFiles, because the size is known only now. Of 10 saved tracks
    // with 1 file gone, 1 unconfirmed import and 5 finished, the 3 pending ones make the count 3,
    // while the log gives 10 as attempted.
    m_sessions.startSession(sessionId, count);
}

void ApiObject::stopQueue() {
    // The marshall and the sessions are touched only if the queue really went from running to
    // stopped, so a second stop does nothing.
    if (!m_queue.isPaused() && m_queue.stop()) {
        m_marshall.stopQueue();
        m_sessions.abortSessions();
    }
}

void ApiObject::cancelQueue() {
    // Cancelling also lifts a pause, which clear does not do. The tracks themselves are not
    // removed here.
    m_queue.resume();
    m_marshall.cancelQueue();
    m_sessions.abortSessions();
}

void ApiObject::restartQueue() {
    // Resubmitting is meant for a stopped queue; with a running one it would send pending tracks a
    // second time.
    if (!m_queue.isPaused())
        return;
    reAddQueue(RestartQueue);
    m_queue.resume();
}

// False means that the path is not queued. A cancelled track is not taken out of the queue by this
// method.
bool ApiObject::cancelTrack(const boost::filesystem::path& path) {
    if (!m_queue.find(path))
        return false;
    m_marshall.cancelUpload(path);
    return true;
}

size_t ApiObject::removeTracks(const std::vector<boost::filesystem::path>& paths) { return m_queue.removeTracks(paths); }

size_t ApiObject::clear() {
    // The marshall works on the same queue, so it cancels while the tracks are still there;
    // emptying the queue comes last.
    m_marshall.cancelQueue();
    // The cleared tracks' sessions report now instead of staying open for good.
    m_sessions.abortSessions();
    return m_queue.clear();
}

size_t ApiObject::clearCompleted() { return m_queue.clearCompleted(); }

// The object id must be on the track before the marshall gets it. True says that the repair was
// handed over, not that it succeeded.
bool ApiObject::fixBadMatch(const boost::filesystem::path& path, const Foundation::WString& objectId) {
    boost::shared_ptr<Track> track = m_queue.addTrack(path);
    track->setObjectId(objectId.toUtf8());
    m_marshall.fixBadMatch(track);
    return true;
}

void ApiObject::setSimultaneousUploads(int32_t count) {
    // The queue keeps the number, which onQueueLoaded reads back after a load; the marshall gets
    // it for the current run.
    m_queue.setSimultaneousUploads(count);
    m_marshall.setSimultaneousUploads(count);
}

}  // namespace Upload
}  // namespace Vorlyn
