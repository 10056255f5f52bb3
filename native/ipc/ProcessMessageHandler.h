#pragma once
// The base of every object that answers named process messages: a table from message name to one
// of the object's member functions, filled once by the subclass's declareMessageCallbacks when the
// object is first registered with a router.
// Thread: the table is filled on the thread that first registers the handler and only read
// afterwards; bound member functions run on the thread the router dispatches on. The destructor
// takes the handler out of the router it is registered with, so a later message for one of its
// names is logged as unknown and dropped. A handler that may be destroyed on another thread than
// the dispatching one unregisters first in its own destructor, which waits for a call in progress
// (the rule is in ProcessMessageRouter.h).

#include <map>
#include <memory>
#include <set>

#include "platform/cef/cef_browser.h"
#include "platform/cef/cef_process_message.h"

namespace Vorlyn {

class ProcessMessageRouter;

class ProcessMessageHandler {
public:
    class AbstractMethod {
    public:
        virtual ~AbstractMethod() = default;
        virtual bool operator()(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess,
                                CefRefPtr<CefProcessMessage> message) = 0;
    };

    // A member function of T bound to one T object.
    template <class T>
    class MethodImpl : public AbstractMethod {
    public:
        typedef bool (T::*Method)(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage>);
        MethodImpl(T* object, Method method) : m_object(object), m_method(method) {}
        bool operator()(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess,
                        CefRefPtr<CefProcessMessage> message) override {
            return (m_object->*m_method)(browser, sourceProcess, message);
        }

    private:
        T* m_object;
        Method m_method;
    };

    ProcessMessageHandler() = default;
    virtual ~ProcessMessageHandler();
    ProcessMessageHandler(const ProcessMessageHandler&) = delete;
    ProcessMessageHandler& operator=(const ProcessMessageHandler&) = delete;

    // Fills `names` with the handled names, declaring them first when the table is empty; false
    // (and a "logicError" record) when the subclass declared nothing.
    bool getHandledMessageNames(std::set<CefString>& names);

    // Calls the member function bound to the message's name; false for a name not in the table.
    bool handleProcessMessage(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess,
                              CefRefPtr<CefProcessMessage> message);

protected:
    // Registers every handled name with registerMessageCallback.
    virtual void declareMessageCallbacks() = 0;

    // False, keeping the first binding, when the name is already in the table.
    bool registerMessageCallback(const CefString& name, std::unique_ptr<AbstractMethod> method);
    template <class T>
    bool registerMessageCallback(const CefString& name, T* object, typename MethodImpl<T>::Method method) {
        return registerMessageCallback(name, std::make_unique<MethodImpl<T>>(object, method));
    }

private:
    friend class ProcessMessageRouter;

    std::map<CefString, std::unique_ptr<AbstractMethod>> m_methods;
    // The router holding entries for this handler, kept by that router; null when none does.
    ProcessMessageRouter* m_router = nullptr;
};

}  // namespace Vorlyn
