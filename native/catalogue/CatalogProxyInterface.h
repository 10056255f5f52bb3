#pragma once
// The two messages with which the renderer's catalogue wrappers have their browser-side models
// made: "createObject_CatalogProxy" (renderer to browser: the object's descriptor, a dictionary
// holding at least "id" and "type") and "createObjectResponse_CatalogProxy" (browser to renderer: a
// copy of the descriptor with "success" set). Both processes' ends derive from this interface;
// constructing one registers it with the process's router, destroying it unregisters it.
// A message without a dictionary at index 0 is answered false and reaches neither operation.
// Thread: the thread the router delivers on (the renderer thread in the renderer).

#include "ipc/ProcessMessageHandler.h"
#include "platform/cef/cef_values.h"

namespace Vorlyn {
namespace Nuvex {

// Sends `descriptor` to the other process under "createObject_CatalogProxy"; it uses no state of
// any interface, so it may be called without one.
void sendCreateObjectToBrowser(CefRefPtr<CefDictionaryValue> descriptor);

class CatalogProxyInterface : public ProcessMessageHandler {
public:
    CatalogProxyInterface();
    ~CatalogProxyInterface() override;

protected:
    void declareMessageCallbacks() override;
    virtual void onCreateObject(CefRefPtr<CefDictionaryValue> payload) = 0;
    virtual void onCreateObjectResponse(CefRefPtr<CefDictionaryValue> payload, bool success) = 0;

private:
    bool handleCreateObject(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message);
    bool handleCreateObjectResponse(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message);
};

}  // namespace Nuvex
}  // namespace Vorlyn
