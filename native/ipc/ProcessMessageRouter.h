#pragma once
// The process's single entry and exit for named process messages: handlers register the names
// they answer, arriving messages go to the handler of their name, and every outgoing message
// leaves through the one browser this process was given (the first one announced to it).
// Thread: messages are dispatched synchronously on the thread the engine delivers them on (TID_UI
// in the browser, TID_RENDERER in the renderer) and no lock is held while a handler runs, so a
// handler may register or remove handlers. The map and the browser are guarded, so sending works
// from any thread. Failures return false; a throwing handler is logged and answered with false.
//
// A handler destroyed while it is being dispatched: removing it (UnregisterMessageHandler, or the
// handler base's destructor) waits until every call into it on another thread has returned, so a
// call never runs on a freed handler. A call on the removing thread itself (a handler that
// destroys itself while it handles a message) is not waited for. The base's destructor runs after
// the subclass's members are gone, so a handler that may be destroyed on a thread other than the
// one that dispatches to it calls UnregisterMessageHandler first thing in its own destructor.
// Two handlers that destroy each other from their calls on two threads would wait for each other.

#include <condition_variable>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "Util/src/Mutex.h"
#include "ipc/ProcessMessageHandler.h"
#include "platform/cef/cef_browser.h"
#include "platform/cef/cef_process_message.h"

namespace Vorlyn {

class ProcessMessageRouter {
public:
    // The process's router, made on first use (also during static initialisation) and destroyed
    // at process exit.
    static ProcessMessageRouter& instance();

    ProcessMessageRouter() = default;
    // Releases the browser and the map, never the handlers.
    ~ProcessMessageRouter();
    ProcessMessageRouter(const ProcessMessageRouter&) = delete;
    ProcessMessageRouter& operator=(const ProcessMessageRouter&) = delete;

    // Keeps `browser` only when no browser is held yet.
    void setBrowser(CefRefPtr<CefBrowser> browser);
    // Drops the held browser when it has the identifier of `browser`.
    void clearBrowser(CefRefPtr<CefBrowser> browser);

    // Enters the handler under every name it declares; a name already taken keeps its handler and
    // makes the result false, the other names are still entered. False for a null handler, one
    // that declares nothing, or one registered with another router.
    bool RegisterMessageHandler(ProcessMessageHandler* handler);
    // Erases the handler's names; a name that is missing or mapped to another handler is logged,
    // kept, and makes the result false.
    bool UnregisterMessageHandler(ProcessMessageHandler* handler);

    // Hands the message to the handler of its name and returns its result. False without a
    // browser, for another browser's message (silently), for an unknown name (logged) and when
    // the handler throws (logged).
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess,
                                  CefRefPtr<CefProcessMessage> message);

    // Sends through the held browser; false when none is held or the engine refuses.
    bool SendProcessMessage(CefProcessId targetProcess, CefRefPtr<CefProcessMessage> message);

private:
    friend class ProcessMessageHandler;

    struct Call {
        const ProcessMessageHandler* handler;
        std::thread::id thread;
    };
    // Counts a call into `handler` from its start to its return.
    class CallInProgress;

    // Called by a dying handler: erases every entry that points at it, quietly, and waits for its
    // calls on other threads.
    void forgetHandler(ProcessMessageHandler* handler);
    // Returns once no other thread is in a call into `handler`; lets the mutex go while it waits.
    void waitForCallsInto(const ProcessMessageHandler* handler) REQUIRES(m_mutex);
    bool holdsHandler(const ProcessMessageHandler* handler) const REQUIRES(m_mutex);

    Mutex m_mutex;
    std::condition_variable m_callReturned;
    CefRefPtr<CefBrowser> m_browser GUARDED_BY(m_mutex);
    std::map<CefString, ProcessMessageHandler*> m_handlers GUARDED_BY(m_mutex);
    std::vector<Call> m_calls GUARDED_BY(m_mutex);
};

}  // namespace Vorlyn
