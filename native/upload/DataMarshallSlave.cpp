/*
 * Decodes the renderer's upload commands in the browser process, hands their values to one
 * observer, and sends track states the other way. declareMessageCallbacks ties each message name
 * to a handler, which reads the list indexes as DataMarshall wrote them and calls the observer
 * before it returns. The handlers return true even without an observer, in which case the command
 * is dropped. sendTrackState does not use the observer.
 */
#include "upload/DataMarshallSlave.h"

#include "ipc/ProcessMessageRouter.h"
#include "upload/DataMarshallCodec.h"

namespace Vorlyn {
namespace Upload {

// The observer is not owned and must outlive this object: commands may reach it until the
// destructor leaves the router.
DataMarshallSlave::DataMarshallSlave(Observer* observer) : m_observer(observer) {
    ProcessMessageRouter::instance().RegisterMessageHandler(this);
}

DataMarshallSlave::~DataMarshallSlave() { ProcessMessageRouter::instance().UnregisterMessageHandler(this); }

// The names are plain strings repeated in DataMarshall, so the compiler does not notice when one
// end is renamed alone.
void DataMarshallSlave::declareMessageCallbacks() {
    registerMessageCallback("newUpload_UploadDataMarshall", this, &DataMarshallSlave::newUpload);
    registerMessageCallback("resumeUpload_UploadDataMarshall", this, &DataMarshallSlave::resumeUpload);
    registerMessageCallback("fixBadMatch_UploadDataMarshall", this, &DataMarshallSlave::fixBadMatch);
    registerMessageCallback("lookUpObjectId_UploadDataMarshall", this, &DataMarshallSlave::lookUpObjectId);
    registerMessageCallback("cancelUpload_UploadDataMarshall", this, &DataMarshallSlave::cancelUpload);
    registerMessageCallback("stopQueue_UploadDataMarshall", this, &DataMarshallSlave::stopQueue);
    registerMessageCallback("cancelQueue_UploadDataMarshall", this, &DataMarshallSlave::cancelQueue);
    registerMessageCallback("setSimultaneousUploads_UploadDataMarshall", this,
                            &DataMarshallSlave::setSimultaneousUploads);
}

bool DataMarshallSlave::newUpload(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message) {
    if (m_observer) {
        CefRefPtr<CefListValue> arguments = message->GetArgumentList();
        // The renderer's RestartType is passed on unchanged, so the observer may see 0, 1 or 2 and
        // must treat both non-zero values alike.
        m_observer->onNewUpload(messagePath(arguments, 0), arguments->GetInt(1));
    }
    return true;
}

bool DataMarshallSlave::resumeUpload(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message) {
    if (m_observer) {
        CefRefPtr<CefListValue> arguments = message->GetArgumentList();
        m_observer->resumeUpload(messagePath(arguments, 0), arguments->GetInt(1));
    }
    return true;
}

bool DataMarshallSlave::fixBadMatch(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message) {
    if (m_observer) {
        CefRefPtr<CefListValue> arguments = message->GetArgumentList();
        m_observer->fixBadMatch(messagePath(arguments, 0), Foundation::WString(arguments->GetString(1).ToWString()));
    }
    return true;
}

bool DataMarshallSlave::lookUpObjectId(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message) {
    if (m_observer) {
        CefRefPtr<CefListValue> arguments = message->GetArgumentList();
        // DataMarshall sends 1 when the track's import status is UPLOADED and 0 for any other
        // status.
        m_observer->lookUpObjectId(messagePath(arguments, 0), arguments->GetInt(1));
    }
    return true;
}

bool DataMarshallSlave::cancelUpload(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message) {
    if (m_observer)
        m_observer->cancelUpload(messagePath(message->GetArgumentList(), 0));
    return true;
}

// The command has no values; its name says it all, so the message is not read.
bool DataMarshallSlave::stopQueue(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage>) {
    if (m_observer)
        m_observer->onStopQueue();
    return true;
}

bool DataMarshallSlave::cancelQueue(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage>) {
    if (m_observer)
        m_observer->onCancelQueue();
    return true;
}

bool DataMarshallSlave::setSimultaneousUploads(CefRefPtr<CefBrowser>, CefProcessId,
                                               CefRefPtr<CefProcessMessage> message) {
    if (m_observer)
        m_observer->setSimultaneousUploads(message->GetArgumentList()->GetInt(0));
    return true;
}

// The state must not be null. Its type name is the key of the renderer's table: "MatchError" there
// selects applyState<MatchError>. The archive is made here, on the calling thread, so later
// changes to the state object are not sent.
void DataMarshallSlave::sendTrackState(boost::shared_ptr<TrackState> state) {
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("trackState_UploadDataMarshall");
    CefRefPtr<CefListValue> arguments = message->GetArgumentList();
    arguments->SetString(0, messagePathText(state->path()));
    arguments->SetString(1, CefString(state->typeName().str()));
    arguments->SetBinary(2, state->toBinaryValue());
    ProcessMessageRouter::instance().SendProcessMessage(PID_RENDERER, message);
}

}  // namespace Upload
}  // namespace Vorlyn
