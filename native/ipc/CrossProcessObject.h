#pragma once
// The base of the small state objects that exist once in the browser and once in the renderer
// process and are kept equal by sending the whole state across whenever one side changes it.
// A subclass says how its state becomes text and back (a wide text archive) and what follows an
// update; the base registers the object with the process's router under
// "CrossProcessObject_" + id, publishes, and receives.
// Thread: updates are received on the router's delivery thread; sendCrossProcessMsg runs on the
// thread of the operation that changed the state. Subclasses guard their own state with a lock
// and hand out copies, so other threads may read it.
// Failures: a message of the wrong shape, or a state text that cannot be read, is logged and
// refused (false to the router) and the previous state stays; a state that cannot be written is
// logged and not sent.

#include <mutex>
#include <string>

#include "ipc/ProcessMessageHandler.h"

namespace Vorlyn {

class CrossProcessObject : public ProcessMessageHandler {
public:
    // Registers with the process's router; an id already registered leaves this object
    // unregistered, and that name's messages keep going to the first object.
    explicit CrossProcessObject(const CefString& id);
    ~CrossProcessObject() override;

    // Handles "CrossProcessObject_" + id: exactly one string argument, the other side's state.
    bool handleCrossProcessMsg(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess,
                               CefRefPtr<CefProcessMessage> message);

    const CefString& messageName() const { return m_messageName; }

    // PID_BROWSER in a renderer, PID_RENDERER in any other process.
    static CefProcessId otherProcessId();
    // "PID_RENDERER" for a non-zero id, "PID_BROWSER" for zero.
    static std::string processIdName(CefProcessId id);

protected:
    void declareMessageCallbacks() override;

    // After every local publication and every received update.
    virtual void onUpdate() = 0;
    // Replaces the whole state from `text`, or throws and leaves the state as it was.
    virtual void deserialize(const std::wstring& text) = 0;
    // The whole state as text.
    virtual std::wstring serialize() = 0;

    // Sends the current state to the other process (nothing leaves while the router holds no
    // browser), then runs onUpdate here.
    void sendCrossProcessMsg();

private:
    CefString m_messageName;
    // Serialising and sending under one lock keeps concurrent publications in order, so the
    // message sent last carries the newest state.
    std::mutex m_publishMutex;
};

}  // namespace Vorlyn
