/*
 * Carries the whole state of an object between the browser and renderer processes as one string
 * argument. A local change runs serialize, send and onUpdate; a received message is checked,
 * passed to deserialize and followed by onUpdate. Exceptions from a subclass's conversion are
 * caught and logged here, and in that case onUpdate does not run.
 */
#include "ipc/CrossProcessObject.h"

#include <exception>

#include "Util/src/LogStream.h"
#include "ipc/ProcessMessageRouter.h"
#include "ipc/ProcessType.h"

namespace Vorlyn {

namespace {

QString text(const CefString& s) { return QString::fromStdString(s.ToString()); }

}  // namespace

CrossProcessObject::CrossProcessObject(const CefString& id)
    : m_messageName(std::u16string(u"CrossProcessObject_") + id.ToString16()) {
    // The message name is set by the initialiser before this call, because declareMessageCallbacks
    // registers under it.
    ProcessMessageRouter::instance().RegisterMessageHandler(this);
}

CrossProcessObject::~CrossProcessObject() = default;

void CrossProcessObject::declareMessageCallbacks() {
    registerMessageCallback(m_messageName, this, &CrossProcessObject::handleCrossProcessMsg);
}

CefProcessId CrossProcessObject::otherProcessId() { return isRendererProcess() ? PID_BROWSER : PID_RENDERER; }

std::string CrossProcessObject::processIdName(CefProcessId id) { return id != 0 ? "PID_RENDERER" : "PID_BROWSER"; }

void CrossProcessObject::sendCrossProcessMsg() {
    {
        std::lock_guard<std::mutex> lock(m_publishMutex);
        std::wstring state;
        try {
            state = serialize();
        } catch (const std::exception& e) {
            VORLYN_LOG(Logging::Error, "CrossProcessObject")
                .setEventName(QStringLiteral("serializeFailed"))
                .addMetadata(QStringLiteral("messageName"), text(m_messageName))
                .addMetadata(QStringLiteral("exception"), QString::fromUtf8(e.what()));
            // Leaves the whole method, so a state that cannot be written is neither sent nor
            // announced through onUpdate.
            return;
        }
        CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(m_messageName);
        message->GetArgumentList()->SetString(0, CefString(state));
        ProcessMessageRouter::instance().SendProcessMessage(otherProcessId(), message);
    }
    // Runs after m_publishMutex is released: an observer that changes the state again would
    // re-enter this method on the same thread and block on the lock.
    onUpdate();
}

bool CrossProcessObject::handleCrossProcessMsg(CefRefPtr<CefBrowser>, CefProcessId sourceProcess,
                                               CefRefPtr<CefProcessMessage> message) {
    if (!message)
        return false;
    CefRefPtr<CefListValue> arguments = message->GetArgumentList();
    // The order matters: the size is checked before the type at index 0 is asked for, so an empty
    // list is refused by its count alone.
    if (!arguments || arguments->GetSize() != 1 || arguments->GetType(0) != VTYPE_STRING) {
        VORLYN_LOG(Logging::Error, "CrossProcessObject")
            .setEventName(QStringLiteral("invalidCrossProcessMessage"))
            .addMetadata(QStringLiteral("messageName"), text(m_messageName))
            .addMetadata(QStringLiteral("argumentCount"), arguments ? static_cast<int>(arguments->GetSize()) : 0)
            .addMetadata(QStringLiteral("type"), arguments ? static_cast<int>(arguments->GetType(0)) : 0);
        return false;
    }
    VORLYN_LOG(Logging::Trace, "CustomerInfo")
        << "messageName = " << text(message->GetName()) << " source_process = " << processIdName(sourceProcess);
    try {
        // A throw goes to the handler below, which returns false and skips onUpdate, so observers
        // are not told of a state that was not taken over.
        deserialize(arguments->GetString(0).ToWString());
    } catch (const std::exception& e) {
        VORLYN_LOG(Logging::Error, "CrossProcessObject")
            .setEventName(QStringLiteral("deserializeFailed"))
            .addMetadata(QStringLiteral("messageName"), text(m_messageName))
            .addMetadata(QStringLiteral("exception"), QString::fromUtf8(e.what()));
        return false;
    }
    // Calls onUpdate directly and not sendCrossProcessMsg; sending here would bounce the same
    // state back and forth between the processes.
    onUpdate();
    return true;
}

}  // namespace Vorlyn
