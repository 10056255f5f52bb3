/*
 * Looks up the member function bound to a message's name and calls it, filling the name table
 * through the subclass on the first request for its names.
 */
#include "ipc/ProcessMessageHandler.h"

#include "Util/src/LogStream.h"
#include "ipc/ProcessMessageRouter.h"

namespace Vorlyn {

ProcessMessageHandler::~ProcessMessageHandler() {
    // The router keeps plain pointers: leaving one behind would hand the next message to freed memory.
    if (m_router)
        m_router->forgetHandler(this);
}

bool ProcessMessageHandler::getHandledMessageNames(std::set<CefString>& names) {
    names.clear();
    // Declaring is put off until now because a base constructor cannot reach the subclass's
    // override. A table left empty is tried again on the next call.
    if (m_methods.empty()) {
        declareMessageCallbacks();
        if (m_methods.empty())
            VORLYN_LOG(Logging::Error, "ProcessMessageHandler")
                .setEventName(QStringLiteral("logicError"))
                .setComment(QStringLiteral("no methods registered by derived class declareMessageCallbacks ()"));
    }
    for (const auto& entry : m_methods)
        names.insert(entry.first);
    return !names.empty();
}

bool ProcessMessageHandler::handleProcessMessage(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess,
                                                 CefRefPtr<CefProcessMessage> message) {
    if (!message)
        return false;
    const auto it = m_methods.find(message->GetName());
    if (it == m_methods.end())
        return false;
    return (*it->second)(browser, sourceProcess, message);
}

bool ProcessMessageHandler::registerMessageCallback(const CefString& name, std::unique_ptr<AbstractMethod> method) {
    // emplace does not overwrite: for a name already present the new method object is destroyed on
    // return and the result is false.
    return m_methods.emplace(name, std::move(method)).second;
}

}  // namespace Vorlyn
