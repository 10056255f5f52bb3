/*
 * Carries the renderer queue's requests to the browser as process messages and plays the track
 * states that come back onto the same queue. Each command writes plain values at fixed list
 * indexes, which DataMarshallSlave reads by the same numbers, so both ends must change together.
 * On the way back, trackState looks up the type name in a table, the row's applyState turns the
 * archive into that state class and applies it to m_queue, and only then may observers be told.
 */
#include "upload/DataMarshall.h"

#include <QString>

#include <functional>
#include <map>

#include "Util/src/LogStream.h"
#include "Util/src/PathText.h"
#include "ipc/ProcessMessageRouter.h"
#include "upload/DataMarshallCodec.h"
#include "upload/TrackQueue.h"
#include "upload/TrackState.h"

namespace Vorlyn {
namespace Upload {

namespace {

void send(CefRefPtr<CefProcessMessage> message) {
    ProcessMessageRouter::instance().SendProcessMessage(PID_BROWSER, message);
}

// The two upload commands differ only in name. The enum's number travels as a bare int and reaches
// the browser's observer as `append`, so renumbering RestartType would change where tracks are
// queued.
void sendUpload(const char* name, const boost::shared_ptr<Track>& track, RestartType restartType) {
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
    message->GetArgumentList()->SetString(0, messagePathText(track->path));
    message->GetArgumentList()->SetInt(1, restartType);
    send(message);
}

}  // namespace

// The queue is not owned. It must outlive this object, because states are applied to it until the
// destructor leaves the router.
DataMarshall::DataMarshall(TrackQueue* queue) : m_queue(queue) {
    ProcessMessageRouter::instance().RegisterMessageHandler(this);
}

DataMarshall::~DataMarshall() { ProcessMessageRouter::instance().UnregisterMessageHandler(this); }

void DataMarshall::declareMessageCallbacks() {
    registerMessageCallback("trackState_UploadDataMarshall", this, &DataMarshall::trackState);
}

void DataMarshall::newUpload(const boost::shared_ptr<Track>& track, RestartType restartType) {
    sendUpload("newUpload_UploadDataMarshall", track, restartType);
}

void DataMarshall::resumeUpload(const boost::shared_ptr<Track>& track, RestartType restartType) {
    sendUpload("resumeUpload_UploadDataMarshall", track, restartType);
}

void DataMarshall::fixBadMatch(const boost::shared_ptr<Track>& track) {
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("fixBadMatch_UploadDataMarshall");
    message->GetArgumentList()->SetString(0, messagePathText(track->path));
    // Index 1 is text here, where the upload commands put an int; the browser reads it back with
    // GetString.
    message->GetArgumentList()->SetString(1, CefString(Foundation::WString(track->objectId).str()));
    send(message);
}

void DataMarshall::lookUpObjectId(const boost::shared_ptr<Track>& track) {
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("lookUpObjectId_UploadDataMarshall");
    message->GetArgumentList()->SetString(0, messagePathText(track->path));
    // The lookup's filter: 1 for a file uploaded, 0 for one imported after a match.
    message->GetArgumentList()->SetInt(1, track->importStatus == UPLOADED ? 1 : 0);
    send(message);
}

void DataMarshall::cancelUpload(const boost::filesystem::path& path) {
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("cancelUpload_UploadDataMarshall");
    message->GetArgumentList()->SetString(0, messagePathText(path));
    send(message);
}

void DataMarshall::stopQueue() { send(CefProcessMessage::Create("stopQueue_UploadDataMarshall")); }

void DataMarshall::cancelQueue() { send(CefProcessMessage::Create("cancelQueue_UploadDataMarshall")); }

void DataMarshall::setSimultaneousUploads(int count) {
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("setSimultaneousUploads_UploadDataMarshall");
    message->GetArgumentList()->SetInt(0, count);
    send(message);
}

// Reading starts from a T that already has the path from index 0. An exception from the archive
// comes before apply and leaves the queue untouched; trackState catches it.
template <class T>
void DataMarshall::applyState(const boost::filesystem::path& path, CefRefPtr<CefBinaryValue> bytes) {
    const SerializableItem<T> item(bytes, T(path));
    item.value().apply(m_queue);
}

// Returns true on every path, including a dropped or unreadable state.
bool DataMarshall::trackState(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message) {
    using Apply = void (DataMarshall::*)(const boost::filesystem::path&, CefRefPtr<CefBinaryValue>);
    struct Kind {
        Apply apply;
        bool endsStep;
    };
    // The keys must equal what the browser's typeName() gives. A new state class needs a row here,
    // or its messages end at the lookup below. The flag decides on the signal: MatchInProgress
    // (false) is applied quietly, MatchSuccess (true) is applied and announced.
    static const std::map<std::wstring, Kind> kinds = {
        {L"MetadataScanComplete", {&DataMarshall::applyState<MetadataScanComplete>, false}},
        {L"UploadingState", {&DataMarshall::applyState<UploadingState>, false}},
        {L"UploadErrorState", {&DataMarshall::applyState<UploadErrorState>, true}},
        {L"UploadInProgress", {&DataMarshall::applyState<UploadInProgress>, false}},
        {L"UploadSuccess", {&DataMarshall::applyState<UploadSuccess>, true}},
        {L"MatchSuccess", {&DataMarshall::applyState<MatchSuccess>, true}},
        {L"MatchInProgress", {&DataMarshall::applyState<MatchInProgress>, false}},
        {L"MatchError", {&DataMarshall::applyState<MatchError>, true}},
        {L"TrackSuccessful", {&DataMarshall::applyState<TrackSuccessful>, true}},
        {L"DuplicateFound", {&DataMarshall::applyState<DuplicateFound>, true}},
        {L"Canceled", {&DataMarshall::applyState<Canceled>, true}},
        {L"Paused", {&DataMarshall::applyState<Paused>, true}},
        {L"MatchUnsuccessful", {&DataMarshall::applyState<MatchUnsuccessful>, true}},
    };
    CefRefPtr<CefListValue> arguments = message->GetArgumentList();
    const std::wstring typeName = arguments->GetString(1).ToWString();
    const auto kind = kinds.find(typeName);
    if (kind == kinds.end())
        return true;
    const boost::filesystem::path path = messagePath(arguments, 0);
    try {
        // Tested before GetBinary so that a missing or wrongly typed entry takes the same logged
        // route as a broken archive.
        if (arguments->GetType(2) != VTYPE_BINARY)
            throw std::invalid_argument("no archive at index 2");
        (this->*kind->second.apply)(path, arguments->GetBinary(2));
    } catch (const std::exception& e) {
        VORLYN_LOG(Logging::Error, "UploadDataMarshall")
            .setEventName(QStringLiteral("unreadableTrackState"))
            .addMetadata(QStringLiteral("typeName"), QString::fromStdWString(typeName))
            .addMetadata(QStringLiteral("path"), QString::fromStdWString(Wendax::widePath(path)))
            .addMetadata(QStringLiteral("exception"), QString::fromUtf8(e.what()));
        // Leaves before the signal, since observers must not hear of a step whose state was not
        // applied.
        return true;
    }
    // Comes after the state is applied, so observers see the updated queue. It stands outside the
    // try, so an exception from an observer is not logged as an unreadable state.
    if (kind->second.endsStep)
        notifyObservers();
    return true;
}

}  // namespace Upload
}  // namespace Vorlyn
