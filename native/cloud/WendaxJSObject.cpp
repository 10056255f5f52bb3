/*
 * Connects a script's getLibraryCounts call to the service and brings the answer back to the
 * script's callback. Callbacks wait in a map under their request id until onServiceResponse finds
 * them. An answer emitted before the id is known is kept aside and delivered as soon as the call
 * has its id.
 */
#include "cloud/WendaxJSObject.h"

#include "binding/JSONCefV8Parser.h"
#include "binding/V8ContextScope.h"

namespace Vorlyn {
namespace Wendax {

JSObject::JSObject(CefRefPtr<CefV8Context> context) : m_context(context), m_service(new Service) {
    m_serviceConnection = m_service->connect(
        [this](const Foundation::WString& requestId, const rapidjson::Document& reply) { onServiceResponse(requestId, reply); });
}

JSObject::~JSObject() {
    // Disconnecting comes first because the slot holds a plain pointer to this object.
    m_serviceConnection.disconnect();
    m_pendingCallbacks.clear();
    m_service = nullptr;
    m_context = nullptr;
}

void JSObject::registerFunctions(CefRefPtr<CefV8Value>) {
    registerFunction("getLibraryCounts", new FunctionFunctorImpl<JSObject>(this, &JSObject::getLibraryCounts));
}

bool JSObject::getLibraryCounts(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception) {
    // The length is read before any element: a sparse array of four billion would hold the page.
    const bool valid = arguments.size() == 2 && arguments[0] && arguments[0]->IsArray() && arguments[1] &&
                       arguments[1]->IsFunction() && arguments[0]->GetArrayLength() >= 0 &&
                       arguments[0]->GetArrayLength() <= kMaxTypes;
    if (!valid) {
        exception = "Invalid Arguments";
        retval = CefV8Value::CreateBool(false);
        return true;
    }
    std::vector<TrackType> types;
    // GetArrayLength gives an int, so the check above also refuses a length that shows as
    // negative.
    const int length = arguments[0]->GetArrayLength();
    for (int i = 0; i < length; ++i) {
        CefRefPtr<CefV8Value> element = arguments[0]->GetValue(i);
        types.push_back(trackTypeFromName(element ? element->GetStringValue().ToWString() : std::wstring()));
    }
    // While this flag is set, onServiceResponse stores answers, since no callback is filed yet.
    m_sending = true;
    const std::wstring requestId = m_service->getLibraryCounts(types);
    m_sending = false;
    boost::shared_ptr<JS::Callback> callback(new JS::Callback(arguments[1]));
    std::vector<std::pair<std::wstring, std::shared_ptr<rapidjson::Document>>> early;
    // The member list is emptied before the callback runs, so a callback that calls
    // getLibraryCounts again starts with a clean one.
    early.swap(m_answersWhileSending);
    const auto answered = std::find_if(early.begin(), early.end(), [&](const auto& a) { return a.first == requestId; });
    if (answered != early.end())
        answer(callback, *answered->second);
    else
        m_pendingCallbacks[requestId] = callback;
    retval = CefV8Value::CreateBool(true);
    return true;
}

void JSObject::onServiceResponse(const Foundation::WString& requestId, const rapidjson::Document& reply) {
    if (m_sending) {
        auto copy = std::make_shared<rapidjson::Document>();
        // The reply is only lent for the call, so the copy gets its own allocator.
        copy->CopyFrom(reply, copy->GetAllocator());
        m_answersWhileSending.emplace_back(requestId, copy);
        return;
    }
    const auto pending = m_pendingCallbacks.find(requestId);
    if (pending == m_pendingCallbacks.end())
        return;
    const boost::shared_ptr<JS::Callback> callback = pending->second;
    // Erased before the callback runs: script may call back in and change the map, and no callback
    // may run twice.
    m_pendingCallbacks.erase(pending);
    answer(callback, reply);
}

void JSObject::answer(const boost::shared_ptr<JS::Callback>& callback, const rapidjson::Document& reply) {
    // A context that went away (the page navigated) is not entered; its callback is dropped.
    if (!m_context || !m_context->IsValid())
        return;
    // Script values can only be created inside an entered context, so the scope comes before the
    // parser.
    JS::V8ContextScope scope(m_context);
    CefRefPtr<CefV8Value> value = JS::JSONCefV8Parser::parse(reply);
    callback->execute({value ? value : CefV8Value::CreateUndefined()});
}

}  // namespace Wendax
}  // namespace Vorlyn
