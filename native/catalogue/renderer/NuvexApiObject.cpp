/*
 * Ties the page object to the script context it was made for and logs how create requests ended.
 * createJSObject sets the context and the page object together, and onContextReleased clears both.
 */
#include "catalogue/renderer/NuvexApiObject.h"

#include "Util/src/LogStream.h"
#include "catalogue/renderer/NuvexJSObject.h"

namespace Vorlyn {
namespace Nuvex {

ApiObject* ApiObject::create() { return new ApiObject; }

ApiObject::ApiObject() : NativeApiObject("Nuvex") {}

ApiObject::~ApiObject() = default;

CefRefPtr<CefV8Value> ApiObject::createJSObject(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                CefRefPtr<CefV8Context> context) {
    this->m_context = context;
    // Replaces only the module's reference; an earlier page object lives on while something else
    // holds it.
    m_jsObject = new JSObject(context, this);
    return m_jsObject->getV8Object();
}

void ApiObject::onContextReleased(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefV8Context> context) {
    // IsSame compares the V8 contexts themselves, as two references may wrap the same one. Past
    // this check m_jsObject is set, because it is set and cleared together with m_context.
    if (!this->m_context || !context || !this->m_context->IsSame(context))
        return;
    // The page's functions may keep the page object a while longer; its wrappers go now, so that
    // the next context's wrappers of the same ids receive their messages.
    m_jsObject->releaseObjects();
    m_jsObject = nullptr;
    this->m_context = nullptr;
}

void ApiObject::onCreateObject(CefRefPtr<CefDictionaryValue>) {
    VORLYN_LOG(Logging::Error, "Nuvex_JSObject").setEventName(QStringLiteral("onCreateObjectFailure"))
        << "request to create an object in the renderer process!";
}

void ApiObject::onCreateObjectResponse(CefRefPtr<CefDictionaryValue> payload, bool success) {
    // The payload's "id" is logged as "vuno" for both outcomes.
    const QString vuno = QString::fromStdString(payload->GetString("id").ToString());
    if (success)
        VORLYN_LOG(Logging::Info, "Nuvex_JSObject")
            .setEventName(QStringLiteral("createObjectSuccess"))
            .addMetadata(QStringLiteral("vuno"), vuno);
    else
        VORLYN_LOG(Logging::Error, "Nuvex_JSObject")
            .setEventName(QStringLiteral("createObjectFailure"))
            .addMetadata(QStringLiteral("vuno"), vuno);
}

}  // namespace Nuvex
}  // namespace Vorlyn
