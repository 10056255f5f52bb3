/*
 * Keeps one map from scheme name to a function that makes its handler. The constructor fills the
 * map, Create looks a request's scheme up in it, and registerWithCef walks it, so a scheme added
 * in the constructor is served, listed and registered without further changes.
 */
#include "app/CustomSchemeHandlerFactory.h"

#include "Util/src/LogStream.h"
#include "app/CredentialsSchemeHandler.h"
#include "ipc/TextConversion.h"
#include "ipc/ProcessType.h"
#include "content/LyricsRequestSchemeHandler.h"
#include "net/FenxSchemeResourceHandler.h"
#include "net/RequestSigningSchemeHandler.h"

namespace Vorlyn {

CustomSchemeHandlerFactory::CustomSchemeHandlerFactory() {
    m_creators[CefString("credentials")] = [] { return CefRefPtr<CefResourceHandler>(new CredentialsSchemeHandler); };
    m_creators[CefString("fenx")] = [] { return CefRefPtr<CefResourceHandler>(new FenxSchemeResourceHandler); };
    m_creators[CefString("lyrics")] = [] { return CefRefPtr<CefResourceHandler>(new LyricsRequestSchemeHandler); };
    m_creators[CefString("reqsign")] = [] {
        return CefRefPtr<CefResourceHandler>(new RequestSigningSchemeHandler(L"reqsign", L"https"));
    };
    // Taken from the map and not written out again, so the names cannot differ from the creators.
    // They come in the map's sorted order, whatever the order of the entries above.
    for (const auto& creator : m_creators)
        m_schemeNames.push_back(creator.first);
}

CefRefPtr<CefResourceHandler> CustomSchemeHandlerFactory::Create(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                                 const CefString& schemeName, CefRefPtr<CefRequest>) {
    const auto creator = m_creators.find(schemeName);
    if (creator != m_creators.end())
        return creator->second();
    VORLYN_LOG(Logging::Warning, "CustomSchemeHandlerFactory")
        .setEventName(QStringLiteral("requestWithUnknownCustomScheme"))
        .addMetadata(QStringLiteral("scheme"), toQString(schemeName));
    return nullptr;
}

void CustomSchemeHandlerFactory::registerWithCef() {
    if (!isBrowserProcess())
        return;
    for (const auto& creator : m_creators) {
        // The engine takes its own counted reference to this factory, so the caller must already
        // hold one: otherwise a refused registration could drop the last reference in the middle
        // of the loop.
        if (!CefRegisterSchemeHandlerFactory(creator.first, CefString(), this))
            VORLYN_LOG(Logging::Error, "CustomSchemeHandlerFactory")
                .setEventName(QStringLiteral("registerCredentialsSchemeHandlerFactoryFail"));
    }
}

}  // namespace Vorlyn
