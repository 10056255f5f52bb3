/*
 * Carries the request to make a catalogue object, and its answer, between the processes. A request
 * goes out through sendCreateObjectToBrowser; on arrival the router calls the handler for the
 * name, which takes the dictionary out of the message and passes it to the subclass's operation.
 * Each instance listens for both names, whichever process it lives in.
 */
#include "catalogue/CatalogProxyInterface.h"

#include "ipc/ProcessMessageRouter.h"
#include "ipc/ProcessMessageUtil.h"

namespace Vorlyn {
namespace Nuvex {

namespace {

const char kCreateObject[] = "createObject_CatalogProxy";
const char kCreateObjectResponse[] = "createObjectResponse_CatalogProxy";

}  // namespace

void sendCreateObjectToBrowser(CefRefPtr<CefDictionaryValue> descriptor) {
    sendProcessMessageToOtherProcess(descriptor, kCreateObject);
}

// While this constructor runs, virtual calls stop at this class, so a subclass's override of
// declareMessageCallbacks is not reached from here.
CatalogProxyInterface::CatalogProxyInterface() {
    // The names are the fixed ones above; the subclass's operations are only called later.
    ProcessMessageRouter::instance().RegisterMessageHandler(this);
}

// The subclass part is already destroyed at this point, so no message may be delivered between its
// destructor and this one.
CatalogProxyInterface::~CatalogProxyInterface() { ProcessMessageRouter::instance().UnregisterMessageHandler(this); }

void CatalogProxyInterface::declareMessageCallbacks() {
    registerMessageCallback(kCreateObject, this, &CatalogProxyInterface::handleCreateObject);
    registerMessageCallback(kCreateObjectResponse, this, &CatalogProxyInterface::handleCreateObjectResponse);
}

bool CatalogProxyInterface::handleCreateObject(CefRefPtr<CefBrowser>, CefProcessId,
                                               CefRefPtr<CefProcessMessage> message) {
    CefRefPtr<CefDictionaryValue> payload = messagePayload(message);
    if (!payload)
        return false;
    onCreateObject(payload);
    return true;
}

bool CatalogProxyInterface::handleCreateObjectResponse(CefRefPtr<CefBrowser>, CefProcessId,
                                                       CefRefPtr<CefProcessMessage> message) {
    CefRefPtr<CefDictionaryValue> payload = messagePayload(message);
    if (!payload)
        return false;
    // The whole payload goes along with the flag; a missing "success" reads as false.
    onCreateObjectResponse(payload, payload->GetBool("success"));
    return true;
}

}  // namespace Nuvex
}  // namespace Vorlyn
