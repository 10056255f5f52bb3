/*
 * Routes named messages between this process's one browser and the registered handlers. A received
 * message is matched to its handler under m_mutex and recorded in m_calls, then the handler runs
 * without the lock, and the record disappears when it returns. Removing a handler first erases its
 * map entries, so no new call can start, and then waits on m_callReturned until other threads have
 * left it. The handler's own m_router pointer mirrors whether the map still holds it, and is also
 * guarded by this mutex.
 */
#include "ipc/ProcessMessageRouter.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "Util/src/LogStream.h"

namespace Vorlyn {

namespace {

QString nameText(const CefString& name) { return QString::fromStdString(name.ToString()); }

}  // namespace

// The constructor expects the router's mutex to be held, while the destructor takes it itself, so
// an object of this class must be destroyed after the lock is released.
class ProcessMessageRouter::CallInProgress {
public:
    CallInProgress(ProcessMessageRouter& router, const ProcessMessageHandler* handler) REQUIRES(router.m_mutex)
        : m_router(router) {
        m_router.m_calls.push_back({handler, std::this_thread::get_id()});
        // A copy rather than a reference, because m_calls can reallocate or shift while the call
        // runs.
        m_call = m_router.m_calls.back();
    }
    ~CallInProgress() {
        {
            MutexLock lock(m_router.m_mutex);
            auto& calls = m_router.m_calls;
            for (auto it = calls.begin(); it != calls.end(); ++it) {
                // Nested calls into one handler on one thread leave equal records. Removing any
                // one of them is enough, but only one, so that the outer call stays counted.
                if (it->handler == m_call.handler && it->thread == m_call.thread) {
                    calls.erase(it);
                    break;
                }
            }
        }
        // Wakes every waiter, since several threads may be waiting for different handlers; each
        // checks its own condition again.
        m_router.m_callReturned.notify_all();
    }
    CallInProgress(const CallInProgress&) = delete;
    CallInProgress& operator=(const CallInProgress&) = delete;

private:
    ProcessMessageRouter& m_router;
    Call m_call{};
};

ProcessMessageRouter& ProcessMessageRouter::instance() {
    static ProcessMessageRouter router;
    return router;
}

ProcessMessageRouter::~ProcessMessageRouter() {
    // A handler that outlives the router must not reach back into it from its destructor.
    MutexLock lock(m_mutex);
    for (auto& entry : m_handlers)
        entry.second->m_router = nullptr;
}

void ProcessMessageRouter::setBrowser(CefRefPtr<CefBrowser> browser) {
    MutexLock lock(m_mutex);
    if (!m_browser)
        m_browser = browser;
}

void ProcessMessageRouter::clearBrowser(CefRefPtr<CefBrowser> browser) {
    MutexLock lock(m_mutex);
    // Compared by identifier, so another reference object for the same browser also matches.
    if (m_browser && browser && m_browser->GetIdentifier() == browser->GetIdentifier())
        m_browser = nullptr;
}

bool ProcessMessageRouter::RegisterMessageHandler(ProcessMessageHandler* handler) {
    if (!handler)
        return false;
    std::set<CefString> names;
    // Done before locking, because it may run the subclass's declareMessageCallbacks, and foreign
    // code must not run under the mutex.
    if (!handler->getHandledMessageNames(names))
        return false;
    MutexLock lock(m_mutex);
    if (handler->m_router && handler->m_router != this) {
        VORLYN_LOG(Logging::Error, "ProcessMessageRouter").setEventName(QStringLiteral("handlerOfAnotherRouter"));
        return false;
    }
    bool allInserted = true;
    for (const CefString& name : names) {
        if (!m_handlers.emplace(name, handler).second)
            allInserted = false;
    }
    // Set as soon as one entry points at the handler, even if other names were taken, because its
    // destructor must then come back to erase that entry. If every name was taken, the pointer is
    // left as it was.
    if (holdsHandler(handler))
        handler->m_router = this;
    return allInserted;
}

bool ProcessMessageRouter::UnregisterMessageHandler(ProcessMessageHandler* handler) {
    if (!handler)
        return false;
    std::set<CefString> names;
    if (!handler->getHandledMessageNames(names))
        return false;
    bool result = true;
    // Collected under the lock and logged after it is released.
    std::vector<std::pair<const char*, CefString>> problems;
    {
        MutexLock lock(m_mutex);
        for (const CefString& name : names) {
            const auto it = m_handlers.find(name);
            if (it == m_handlers.end()) {
                problems.emplace_back("unknownMessageName", name);
                result = false;
            } else if (it->second != handler) {
                problems.emplace_back("nameMappedToDifferentHandler", name);
                result = false;
            } else {
                m_handlers.erase(it);
            }
        }
        if (handler->m_router == this && !holdsHandler(handler))
            handler->m_router = nullptr;
        // Comes after the erasing: a wait made earlier could end just before a new message found
        // the handler. It also runs when some names were reported as problems.
        waitForCallsInto(handler);
    }
    for (const auto& problem : problems)
        VORLYN_LOG(Logging::Error, "ProcessMessageRouter")
            .setEventName(QString::fromLatin1(problem.first))
            .addMetadata(QStringLiteral("messageName"), nameText(problem.second));
    return result;
}

bool ProcessMessageRouter::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess,
                                                    CefRefPtr<CefProcessMessage> message) {
    if (!message)
        return false;
    const CefString name = message->GetName();
    ProcessMessageHandler* handler = nullptr;
    // Declared outside the locked block so that it lives until the handler has returned or thrown,
    // and its destructor can lock the mutex again.
    std::optional<CallInProgress> call;
    {
        MutexLock lock(m_mutex);
        if (!m_browser)
            return false;
        if (!browser || browser->GetIdentifier() != m_browser->GetIdentifier())
            return false;
        const auto it = m_handlers.find(name);
        if (it != m_handlers.end()) {
            handler = it->second;
            // Counted before the lock is let go: a removal from now on waits for the call.
            call.emplace(*this, handler);
        }
    }
    if (!handler) {
        VORLYN_LOG(Logging::Error, "ProcessMessageRouter")
            .setEventName(QStringLiteral("unknownMessageName"))
            .addMetadata(QStringLiteral("messageName"), nameText(name));
        return false;
    }
    // Whatever a handler does with what the other process sent, it must not end this process.
    try {
        return handler->handleProcessMessage(browser, sourceProcess, message);
    } catch (const std::exception& e) {
        VORLYN_LOG(Logging::Error, "ProcessMessageRouter")
            .setEventName(QStringLiteral("handlerException"))
            .addMetadata(QStringLiteral("messageName"), nameText(name))
            .addMetadata(QStringLiteral("exception"), QString::fromUtf8(e.what()));
    } catch (...) {
        VORLYN_LOG(Logging::Error, "ProcessMessageRouter")
            .setEventName(QStringLiteral("handlerException"))
            .addMetadata(QStringLiteral("messageName"), nameText(name));
    }
    return false;
}

bool ProcessMessageRouter::SendProcessMessage(CefProcessId targetProcess, CefRefPtr<CefProcessMessage> message) {
    CefRefPtr<CefBrowser> browser;
    {
        MutexLock lock(m_mutex);
        // The copied reference keeps the browser alive during the send, even if clearBrowser runs
        // meanwhile, and lets the send happen without the lock.
        browser = m_browser;
    }
    return browser && message && browser->SendProcessMessage(targetProcess, message);
}

void ProcessMessageRouter::forgetHandler(ProcessMessageHandler* handler) {
    MutexLock lock(m_mutex);
    // Searches by pointer instead of asking for the names: this runs from the base destructor,
    // when the subclass and its declareMessageCallbacks are already gone.
    for (auto it = m_handlers.begin(); it != m_handlers.end();)
        it = it->second == handler ? m_handlers.erase(it) : std::next(it);
    handler->m_router = nullptr;
    waitForCallsInto(handler);
}

void ProcessMessageRouter::waitForCallsInto(const ProcessMessageHandler* handler) {
    // Calls on the current thread are left out, since waiting for them would never end. If a
    // handler removes itself on thread A while thread B is also inside it, A waits for B only.
    const std::thread::id self = std::this_thread::get_id();
    // The condition is tested again after each wake-up, which may be spurious or caused by a call
    // into another handler.
    while (std::any_of(m_calls.begin(), m_calls.end(),
                       [&](const Call& call) { return call.handler == handler && call.thread != self; }))
        m_mutex.wait(m_callReturned);
}

// Scans the values, as the map is keyed by name and one handler can stand under several names.
bool ProcessMessageRouter::holdsHandler(const ProcessMessageHandler* handler) const {
    for (const auto& entry : m_handlers)
        if (entry.second == handler)
            return true;
    return false;
}

}  // namespace Vorlyn
