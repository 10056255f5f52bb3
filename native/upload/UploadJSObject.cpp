/*
 * Mirrors the upload queue into script objects of one V8 context and turns the page's calls into
 * calls on the module. JSObject listens to the queue and the counts and keeps one JSTrack per
 * queued path; each JSTrack listens to its own track and rewrites just the part that changed. The
 * queue, status and count objects exist only once registerFunctions has run; a queue signal before
 * that only brings the per-track map up to date. Functions that take arguments check them all
 * before they call the module.
 */
#include "upload/UploadJSObject.h"

#include <boost/filesystem/operations.hpp>

#include <QString>

#include <algorithm>
#include <vector>

#include "Util/src/LogStream.h"
#include "binding/ObservableObject.h"
#include "binding/V8ContextScope.h"
#include "Util/src/PathText.h"
#include "upload/UploadApiObject.h"

namespace Vorlyn {
namespace Upload {

namespace {

using Arguments = CefV8ValueList;

void set(CefRefPtr<CefV8Value> object, const char* key, CefRefPtr<CefV8Value> value) {
    object->SetValue(key, value, V8_PROPERTY_ATTRIBUTE_NONE);
}

CefRefPtr<CefV8Value> text(const std::wstring& value) { return CefV8Value::CreateString(CefString(value)); }

// The index test comes first, so a short argument list answers false instead of being read past
// its end.
bool is(const Arguments& arguments, size_t index, bool (CefV8Value::*test)()) {
    return index < arguments.size() && arguments[index] && (arguments[index].get()->*test)();
}

// The paths of a script array; with `skipFolders`, those that name an existing folder are left out.
// False for an element that is not a string: the page sent something other than paths. Reading
// stops there, so a sparse array of a huge length (its length is all the page had to make) costs
// one element, not a path per index.
bool pathsOf(CefRefPtr<CefV8Value> array, bool skipFolders, std::vector<boost::filesystem::path>& paths) {
    // On false, `paths` may already hold the elements before the bad one, so a caller must not use
    // it. An empty array gives true and no paths.
    const int length = array->GetArrayLength();
    if (length < 0)
        return false;
    for (int i = 0; i < length; ++i) {
        CefRefPtr<CefV8Value> element = array->GetValue(i);
        if (!element || !element->IsString())
            return false;
        const boost::filesystem::path path = Wendax::pathFromWide(Foundation::WString(element->GetStringValue().ToWString()));
        // The overload with an error code does not throw: a path that cannot be examined counts as
        // no folder and is kept.
        boost::system::error_code error;
        if (skipFolders && boost::filesystem::is_directory(path, error))
            continue;
        paths.push_back(path);
    }
    return true;
}

// The page's arguments did not fit: logged, thrown to the page, nothing done.
#define UPLOAD_REFUSE_ARGUMENTS()                                                                             \
    do {                                                                                                      \
        VORLYN_LOG(Logging::Error, "UploadJS").setEventName(QStringLiteral("incorrectArguments"));            \
        exception = "incorrectArguments";                                                                     \
        retval = CefV8Value::CreateBool(false);                                                               \
        return true;                                                                                          \
    } while (false)

}  // namespace

// --- JSTrack ---

JSTrack::JSTrack(CefRefPtr<CefV8Context> context, const boost::shared_ptr<Track>& track)
    : m_context(context), m_track(track) {
    // The lambda holds a bare `this`, so the destructor has to end the connection. The path and
    // text the signal carries are ignored, because the update methods read the current values from
    // m_track.
    m_trackConnection = track->updated.connect(
        [this](TrackUpdateType type, const boost::filesystem::path&, const Foundation::WString&) { onTrackUpdate(type); });
    // buildObjects fills progress, status and error but not metadata, hence the second call. If
    // the context is invalid at this point, the script objects stay null for the life of this
    // JSTrack, since nothing else builds them.
    buildObjects();
    updateMetadata();
}

// Members are destroyed in reverse order of declaration, so without this call m_track and the
// script objects would be released while the connection was still live.
JSTrack::~JSTrack() { m_trackConnection.disconnect(); }

// The type alone decides what is rewritten: a new objectId reaches the page only with
// METADATA_CHANGED, a new importStatus only with STATUS_CHANGED.
void JSTrack::onTrackUpdate(TrackUpdateType type) {
    switch (type) {
    case METADATA_CHANGED:
        updateMetadata();
        break;
    case STATUS_CHANGED:
        updateStatus();
        break;
    case ERROR_CHANGED:
        updateError();
        break;
    case PROGRESS_CHANGED:
        updateProgress();
        break;
    }
}

void JSTrack::buildObjects() {
    if (!m_context || !m_context->IsValid())
        return;
    // CEF creates script objects only inside an entered context. The update methods open a scope
    // of their own as well, because track signals call them directly.
    JS::V8ContextScope scope(m_context);
    m_trackObject = CefV8Value::CreateObject(nullptr);
    m_metadata = CefV8Value::CreateObject(nullptr);
    m_status = CefV8Value::CreateObject(nullptr);
    m_error = CefV8Value::CreateObject(nullptr);
    m_progress = CefV8Value::CreateObject(nullptr);
    updateProgress();
    updateStatus();
    updateError();
    set(m_trackObject, "metadata", m_metadata);
    set(m_trackObject, "status", m_status);
    set(m_trackObject, "error", m_error);
    set(m_trackObject, "progress", m_progress);
}

void JSTrack::updateMetadata() {
    // m_metadata is set only if the context was valid at construction, so testing it first also
    // keeps a null m_context from being dereferenced. The other update methods depend on the same
    // order.
    if (!m_metadata || !m_context->IsValid())
        return;
    JS::V8ContextScope scope(m_context);
    set(m_metadata, "filePath", text(Wendax::widePath(m_track->path)));
    set(m_metadata, "dateAdded", CefV8Value::CreateInt(m_track->dateAdded));
    set(m_metadata, "title", text(m_track->metadata.title));
    set(m_metadata, "artist", text(m_track->metadata.artist));
    set(m_metadata, "album", text(m_track->metadata.album));
    set(m_metadata, "duration", CefV8Value::CreateInt(m_track->metadata.duration));
    set(m_metadata, "objectId", text(Foundation::WString(m_track->objectId)));
}

void JSTrack::updateStatus() {
    if (!m_status || !m_context->IsValid())
        return;
    JS::V8ContextScope scope(m_context);
    set(m_status, "value", text(m_track->state));
    set(m_status, "matchType", text(importStatusName(m_track->importStatus)));
}

void JSTrack::updateError() {
    if (!m_error || !m_context->IsValid())
        return;
    JS::V8ContextScope scope(m_context);
    set(m_error, "value", text(m_track->error));
}

void JSTrack::updateProgress() {
    if (!m_progress || !m_context->IsValid())
        return;
    JS::V8ContextScope scope(m_context);
    set(m_progress, "value", CefV8Value::CreateInt(m_track->progress));
}

// --- JSObject ---

JSObject::JSObject(CefRefPtr<CefV8Context> context, ApiObject* api) : m_context(context), m_api(api) {
    // Both handlers can run before createObjects and therefore test their script objects for null.
    // The api pointer is neither owned nor checked, so the ApiObject must outlive this object.
    m_queueConnection = api->queue().connect([this] { onQueueChanged(); });
    m_countsConnection = api->trackCounts().connect([this] { onTrackCountsChanged(); });
}

JSObject::~JSObject() {
    VORLYN_LOG(Logging::Trace, "UploadJS");
    // The signals go first, so that no handler runs on members already cleared. The per-track
    // objects and script values are then let go before the context reference.
    m_queueConnection.disconnect();
    m_countsConnection.disconnect();
    m_jsTracks.clear();
    m_queue = nullptr;
    m_status = nullptr;
    m_trackCount = nullptr;
    m_context = nullptr;
}

void JSObject::registerFunctions(CefRefPtr<CefV8Value> object) {
    // Has to come first: m_queue, m_status and m_trackCount are null until it has run.
    createObjects();
    set(object, "queue", m_queue);
    set(object, "status", m_status);
    set(object, "trackCount", m_trackCount);
    const struct {
        const char* name;
        FunctionFunctorImpl<JSObject>::Method method;
    } functions[] = {
        {"addTracks", &JSObject::addTracks},
        {"restartTracks", &JSObject::restartTracks},
        {"cancelTracks", &JSObject::cancelTracks},
        {"removeTracks", &JSObject::removeTracks},
        {"fixBadMatch", &JSObject::fixBadMatch},
        {"setSimultaneousUploads", &JSObject::setSimultaneousUploads},
        {"stopQueue", &JSObject::stopQueue},
        {"cancelQueue", &JSObject::cancelQueue},
        {"restartQueue", &JSObject::restartQueue},
        {"clear", &JSObject::clear},
        {"clearCompleted", &JSObject::clearCompleted},
    };
    // Each row becomes one functor bound to this object. A new page function needs a row in the
    // table and a method with the same signature.
    for (const auto& function : functions)
        registerFunction(function.name, new FunctionFunctorImpl<JSObject>(this, function.method));
}

void JSObject::createObjects() {
    m_queue = JS::createObservableObject(nullptr);
    // The status object and its "loading" value must precede the two handler calls below. Either
    // can end in markLoaded, which writes "loaded" at once if the queue has already loaded;
    // setting "loading" afterwards would overwrite that for good.
    m_status = JS::createObservableObject(nullptr);
    set(m_status, "value", CefV8Value::CreateString("loading"));
    set(m_status, "error", CefV8Value::CreateString(m_api->queue().storeError()));
    m_trackCount = JS::createObservableObject(nullptr);
    onQueueChanged();
    onTrackCountsChanged();
}

void JSObject::syncTracks(const TrackQueue::TrackMap& tracks) {
    // Keyed by wide text like m_jsTracks, so that the two maps can be compared. With a and b known
    // and b and c queued, c is built, b keeps its object and a is erased.
    std::map<std::wstring, boost::shared_ptr<Track>> queued;
    for (const auto& entry : tracks)
        queued[Wendax::widePath(entry.first)] = entry.second;
    for (const auto& entry : queued) {
        if (!m_jsTracks.count(entry.first))
            m_jsTracks[entry.first] = new JSTrack(m_context, entry.second);
    }
    // erase returns the entry after the removed one, so the loop advances by itself only past
    // entries it keeps.
    for (auto entry = m_jsTracks.begin(); entry != m_jsTracks.end();) {
        if (queued.count(entry->first))
            ++entry;
        else
            entry = m_jsTracks.erase(entry);
    }
}

void JSObject::onQueueChanged() {
    const TrackQueue::TrackMap tracks = m_api->queue().tracks();
    // Must run before the list is built, which takes its objects from m_jsTracks. It also precedes
    // the context test, so that tracks no longer queued are dropped even when the page is gone.
    syncTracks(tracks);
    if (!contextValid() || !m_queue)
        return;
    JS::V8ContextScope scope(m_context);
    std::vector<boost::shared_ptr<Track>> ordered;
    for (const auto& entry : tracks)
        ordered.push_back(entry.second);
    // Oldest first. The stable sort leaves tracks with equal dates in the queue map's order, so
    // they do not swap places between updates: dates 5, 3, 5 become 3, 5, 5 with the first 5 still
    // ahead.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const boost::shared_ptr<Track>& a, const boost::shared_ptr<Track>& b) {
                         return a->dateAdded < b->dateAdded;
                     });
    CefRefPtr<CefV8Value> list = CefV8Value::CreateArray(static_cast<int>(ordered.size()));
    int index = 0;
    // The index moves on only when a track has a script object, so a skipped track leaves no gap
    // between the others.
    for (const boost::shared_ptr<Track>& track : ordered) {
        const auto found = m_jsTracks.find(Wendax::widePath(track->path));
        if (found != m_jsTracks.end() && found->second->trackObject())
            list->SetValue(index++, found->second->trackObject());
    }
    set(m_queue, "list", list);
    set(m_queue, "paused", CefV8Value::CreateBool(m_api->queue().isPaused()));
    set(m_queue, "simultaneousUploads",
        CefV8Value::CreateUInt(static_cast<uint32>(m_api->queue().simultaneousUploads())));
    if (m_status)
        set(m_status, "error", CefV8Value::CreateString(m_api->queue().storeError()));
    markLoaded();
}

// Errors and duplicates count as finished too. With 3 successful, 1 error, 1 duplicate and a total
// of 8, finished is 5 and the result 500 / 8 = 62.
int JSObject::percentComplete(int successful, int total, int errors, int duplicates) {
    const int finished = successful + errors + duplicates;
    // Tested first, both to avoid dividing by zero and because any finished count above 0 would
    // otherwise give 100.
    if (total == 0)
        return 0;
    if (finished > total)
        return 100;
    // Unsigned arithmetic doubles the room before the product overflows: with 32-bit integers it
    // holds for up to 42949672 finished tracks.
    return static_cast<int>(static_cast<unsigned int>(finished) * 100u / static_cast<unsigned int>(total));
}

void JSObject::onTrackCountsChanged() {
    if (m_trackCount && contextValid()) {
        JS::V8ContextScope scope(m_context);
        const TrackCounts& counts = m_api->trackCounts();
        set(m_trackCount, "successful", CefV8Value::CreateInt(counts.successful));
        set(m_trackCount, "total", CefV8Value::CreateInt(counts.total));
        set(m_trackCount, "errors", CefV8Value::CreateInt(counts.errors));
        set(m_trackCount, "duplicates", CefV8Value::CreateInt(counts.duplicates));
        set(m_trackCount, "percentComplete",
            CefV8Value::CreateInt(percentComplete(counts.successful, counts.total, counts.errors, counts.duplicates)));
    }
    // Outside the block on purpose of order: the counts are written before the status can turn to
    // "loaded".
    markLoaded();
}

// Both signal handlers end here, so whichever comes first after the queue has loaded makes the
// change. m_loaded is set only once the page's value is written; a call that finds no valid
// context or no status object leaves it false.
void JSObject::markLoaded() {
    if (m_loaded || !m_api->queue().loaded() || !contextValid() || !m_status)
        return;
    JS::V8ContextScope scope(m_context);
    set(m_status, "value", CefV8Value::CreateString("loaded"));
    m_loaded = true;
}

// --- page functions ---

bool JSObject::addTracks(const Arguments& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception) {
    // pathsOf stands last in the condition, so it runs only when argument 0 is known to be an
    // array and the other arguments fit. A refusal returns true as a success does; it differs by
    // the exception text and the false in retval.
    std::vector<boost::filesystem::path> paths;
    if (arguments.size() != 4 || !is(arguments, 0, &CefV8Value::IsArray) || !is(arguments, 1, &CefV8Value::IsInt) ||
        !is(arguments, 2, &CefV8Value::IsFunction) || !is(arguments, 3, &CefV8Value::IsFunction) ||
        !pathsOf(arguments[0], false, paths))
        UPLOAD_REFUSE_ARGUMENTS();
    // The cast wraps a negative number: -1 arrives as 4294967295, the value restartTracks passes.
    // Folders stay in the list here, unlike in restartTracks and cancelTracks.
    m_api->addTracks(paths, static_cast<uint32_t>(arguments[1]->GetIntValue()), new JS::Callback(arguments[2]),
                     new JS::Callback(arguments[3]), Add);
    retval = CefV8Value::CreateBool(true);
    return true;
}

// Shares the module's addTracks with the page function of that name, but passes Restart, takes no
// number from the page and leaves existing folders out. The callbacks therefore sit at arguments 1
// and 2, not 2 and 3.
bool JSObject::restartTracks(const Arguments& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception) {
    std::vector<boost::filesystem::path> paths;
    if (arguments.size() != 3 || !is(arguments, 0, &CefV8Value::IsArray) ||
        !is(arguments, 1, &CefV8Value::IsFunction) || !is(arguments, 2, &CefV8Value::IsFunction) ||
        !pathsOf(arguments[0], true, paths))
        UPLOAD_REFUSE_ARGUMENTS();
    m_api->addTracks(paths, 4294967295u, new JS::Callback(arguments[1]), new JS::Callback(arguments[2]), Restart);
    retval = CefV8Value::CreateBool(true);
    return true;
}

bool JSObject::cancelTracks(const Arguments& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception) {
    std::vector<boost::filesystem::path> paths;
    if (arguments.size() != 1 || !is(arguments, 0, &CefV8Value::IsArray) || !pathsOf(arguments[0], true, paths))
        UPLOAD_REFUSE_ARGUMENTS();
    // The call stands left of && so that each path is tried even after one has failed. Results
    // false, true still make both calls and give false; an empty list gives true.
    bool all = true;
    for (const boost::filesystem::path& path : paths)
        all = m_api->cancelTrack(path) && all;
    retval = CefV8Value::CreateBool(all);
    return true;
}

bool JSObject::removeTracks(const Arguments& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception) {
    std::vector<boost::filesystem::path> paths;
    if (arguments.size() != 1 || !is(arguments, 0, &CefV8Value::IsArray) || !pathsOf(arguments[0], false, paths))
        UPLOAD_REFUSE_ARGUMENTS();
    // The module's result is reduced to a yes or no: the page gets true for anything above 0, not
    // the number itself.
    retval = CefV8Value::CreateBool(m_api->removeTracks(paths) > 0);
    return true;
}

bool JSObject::fixBadMatch(const Arguments& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception) {
    if (arguments.size() != 2 || !is(arguments, 0, &CefV8Value::IsString) || !is(arguments, 1, &CefV8Value::IsString))
        UPLOAD_REFUSE_ARGUMENTS();
    // The path is converted before the module is called, so that its emptiness can be tested; the
    // second string, the object id, is passed on even when empty.
    const boost::filesystem::path path = Wendax::pathFromWide(Foundation::WString(arguments[0]->GetStringValue().ToWString()));
    // The repair queues the path it is given; an empty one names no file and would stay queued.
    if (path.empty())
        UPLOAD_REFUSE_ARGUMENTS();
    retval = CefV8Value::CreateBool(
        m_api->fixBadMatch(path, Foundation::WString(arguments[1]->GetStringValue().ToWString())));
    return true;
}

bool JSObject::setSimultaneousUploads(const Arguments& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception) {
    // The browser side counts its running uploads against this number as an unsigned one, so a
    // count below 0 would start every queued track at once.
    if (arguments.size() != 1 || !is(arguments, 0, &CefV8Value::IsInt) || arguments[0]->GetIntValue() < 0)
        UPLOAD_REFUSE_ARGUMENTS();
    // The number is known to be an int of 0 or more here; 0 is passed on like any other.
    m_api->setSimultaneousUploads(arguments[0]->GetIntValue());
    retval = CefV8Value::CreateBool(true);
    return true;
}

bool JSObject::stopQueue(const Arguments& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception) {
    // A call with any argument is refused, as in cancelQueue and restartQueue, so the queue is not
    // touched by mistake.
    if (!arguments.empty())
        UPLOAD_REFUSE_ARGUMENTS();
    retval = CefV8Value::CreateBool(true);
    m_api->stopQueue();
    return true;
}

bool JSObject::cancelQueue(const Arguments& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception) {
    if (!arguments.empty())
        UPLOAD_REFUSE_ARGUMENTS();
    retval = CefV8Value::CreateBool(true);
    m_api->cancelQueue();
    return true;
}

bool JSObject::restartQueue(const Arguments& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception) {
    if (!arguments.empty())
        UPLOAD_REFUSE_ARGUMENTS();
    retval = CefV8Value::CreateBool(true);
    m_api->restartQueue();
    return true;
}

bool JSObject::clear(const Arguments&, CefRefPtr<CefV8Value>& retval, CefString&) {
    // Arguments are ignored here and in clearCompleted, so neither can be refused. The page gets
    // the module's result as a number, not a bool.
    retval = CefV8Value::CreateInt(static_cast<int32>(m_api->clear()));
    return true;
}

bool JSObject::clearCompleted(const Arguments&, CefRefPtr<CefV8Value>& retval, CefString&) {
    retval = CefV8Value::CreateInt(static_cast<int32>(m_api->clearCompleted()));
    return true;
}

}  // namespace Upload
}  // namespace Vorlyn

// Kept to this file where it compiles in a group with others (cmake/Unity.cmake).
#undef UPLOAD_REFUSE_ARGUMENTS
