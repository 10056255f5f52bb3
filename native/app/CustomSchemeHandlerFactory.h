#pragma once
// The one engine scheme-handler factory behind the program's own URL schemes: "credentials",
// "fenx", "lyrics" and "reqsign". Every request gets a new resource handler of its scheme. The
// application object declares the schemes in every process and, in the browser process, has the
// factory registered for each of them.
// Thread: built on the main thread and never changed afterwards, so Create runs on the engine's IO
// thread without a lock.

#include <boost/function.hpp>

#include <map>
#include <vector>

#include "platform/cef/cef_scheme.h"

namespace Vorlyn {

class CustomSchemeHandlerFactory : public CefSchemeHandlerFactory {
public:
    CustomSchemeHandlerFactory();

    // A new handler of the scheme; null, with the WARNING event "requestWithUnknownCustomScheme",
    // for a scheme that is not one of ours.
    CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                         const CefString& schemeName, CefRefPtr<CefRequest> request) override;
    // Browser process only: registers the factory for every scheme, every host. A refused
    // registration logs "registerCredentialsSchemeHandlerFactoryFail" and the rest go on.
    void registerWithCef();
    // "credentials", "fenx", "lyrics", "reqsign", in this order.
    std::vector<CefString> getSchemeNames() const { return m_schemeNames; }

private:
    typedef boost::function<CefRefPtr<CefResourceHandler>()> Creator;

    std::vector<CefString> m_schemeNames;
    std::map<CefString, Creator> m_creators;

    IMPLEMENT_REFCOUNTING(CustomSchemeHandlerFactory);
};

}  // namespace Vorlyn
