#pragma once
// The page object of the "Wendax" module in one script context: getLibraryCounts(types, callback)
// sends the service's getLibraryCounts with the track types named in `types` (any other element
// counts as "TRACKS") and calls `callback` once with the service's answer as a script value: the
// parsed body, its error document, or null for an empty or unparsable body. It answers true; wrong
// arguments (not exactly an array of at most 64 elements and a function) throw "Invalid
// Arguments" and send nothing. An answer the client has at once (the service client refused to
// send, or the request could not start) reaches the callback at once. Answers that arrive when
// the context is gone are dropped with their callbacks.
// Lifetime: as long as the script engine holds its functions; pending callbacks go with it
// without running.
// Thread: the renderer thread (TID_RENDERER): calls, answers and callbacks. No lock.

#include <boost/shared_ptr.hpp>
#include <boost/signals2/connection.hpp>

#include <rapidjson/document.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "binding/Callback.h"
#include "binding/NativeJSObject.h"
#include "cloud/WendaxService.h"

namespace Vorlyn {
namespace Wendax {

class JSObject : public JS::NativeJSObject {
public:
    explicit JSObject(CefRefPtr<CefV8Context> context);
    ~JSObject() override;

    bool getLibraryCounts(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception);
    void onServiceResponse(const Foundation::WString& requestId, const rapidjson::Document& reply);

    // The most elements a type array may have.
    static constexpr int kMaxTypes = 64;

protected:
    void registerFunctions(CefRefPtr<CefV8Value> object) override;

private:
    // Runs `callback` with the answer, in this object's context (entered when it is still valid).
    void answer(const boost::shared_ptr<JS::Callback>& callback, const rapidjson::Document& reply);

    CefRefPtr<CefV8Context> m_context;
    CefRefPtr<Service> m_service;
    boost::signals2::scoped_connection m_serviceConnection;
    std::map<std::wstring, boost::shared_ptr<JS::Callback>> m_pendingCallbacks;
    // Answers emitted while a request is being handed to the service client: they belong to the
    // call under way, whose id is not known yet.
    bool m_sending = false;
    std::vector<std::pair<std::wstring, std::shared_ptr<rapidjson::Document>>> m_answersWhileSending;
};

}  // namespace Wendax
}  // namespace Vorlyn
