// A two-process application with the program's scheme factory and request handler, started by the
// app tests as a child process. The renderer hands over device credentials with a native request
// to "credentials://", as the program's own native code does; then the page itself tries the same
// with an XMLHttpRequest carrying other values. The browser prints what it holds after each:
// "B:credentials <when> held=<0|1> token=<token>", the renderer "R:native status=<status>
// http=<http status>", and the page "B:console <text>".
#include <QTemporaryDir>

#include <string>

#include "support/RouterTestApp.h"
#include "app/CustomSchemeHandlerFactory.h"
#include "app/HTTPResourceFilter.h"
#include "ipc/ProcessType.h"
#include "app/RequestHandler.h"
#include "net/DeviceCredentials.h"
#include "platform/cef/cef_display_handler.h"
#include "platform/cef/cef_life_span_handler.h"
#include "platform/cef/cef_urlrequest.h"
#include "platform/win32/registry/Registry.h"

using namespace Vorlyn;
using namespace Vorlyn::TestApp;

namespace {

// The page's own attempt, loaded once the native hand-over is done.
const char kPage[] =
    "data:text/html,<script>"
    "var x = new XMLHttpRequest();"
    "x.open('GET', 'credentials://store');"
    "x.setRequestHeader('oxuToken', 'page-token');"
    "x.setRequestHeader('signingKey', 'page-key');"
    "x.onloadend = function () { console.log('page xhr status=' + x.status); };"
    "x.send();"
    "</script>";

void sayCredentials(const char* when) {
    SecureByteArray token, signingKey;
    DeviceCredentials::getCredentials(token, signingKey);
    say(std::string("credentials ") + when + " held=" + (DeviceCredentials::hasCredentials() ? "1" : "0") +
        " token=" + token.toStdString());
}

// The browser's client: the program's request handler with its https filter; the page's console
// and the renderer's report drive the steps.
class Client : public CefClient, public CefLifeSpanHandler, public CefDisplayHandler {
public:
    Client() : m_requestHandler(new RequestHandler) {
        CefRefPtr<HTTPResourceFilter> filter = new HTTPResourceFilter;
        filter->setSigningPatterns(HTTPResourceFilter::serviceSigningPatterns());
        m_requestHandler->addResourceLoadFilter(filter.get());
    }

    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
    CefRefPtr<CefRequestHandler> GetRequestHandler() override { return m_requestHandler.get(); }

    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override { m_browser = browser; }
    void OnBeforeClose(CefRefPtr<CefBrowser>) override {
        m_browser = nullptr;
        CefQuitMessageLoop();
    }
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId,
                                  CefRefPtr<CefProcessMessage> message) override {
        if (message->GetName().ToString() != "native-done")
            return false;
        sayCredentials("after-native");
        browser->GetMainFrame()->LoadURL(kPage);
        return true;
    }
    bool OnConsoleMessage(CefRefPtr<CefBrowser> browser, const CefString& message, const CefString&, int) override {
        say("console " + message.ToString());
        sayCredentials("after-page");
        browser->GetHost()->CloseBrowser(true);
        return true;
    }

private:
    CefRefPtr<RequestHandler> m_requestHandler;
    CefRefPtr<CefBrowser> m_browser;
    IMPLEMENT_REFCOUNTING(Client);
};

// The renderer's native request: reports its answer to the browser.
class NativeRequestClient : public CefURLRequestClient {
public:
    explicit NativeRequestClient(CefRefPtr<CefBrowser> browser) : m_browser(browser) {}
    void OnRequestComplete(CefRefPtr<CefURLRequest> request) override {
        CefRefPtr<CefResponse> response = request->GetResponse();
        say("native status=" + std::to_string(request->GetRequestStatus()) +
            " http=" + std::to_string(response ? response->GetStatus() : 0));
        m_browser->SendProcessMessage(PID_BROWSER, CefProcessMessage::Create("native-done"));
    }
    void OnUploadProgress(CefRefPtr<CefURLRequest>, int64, int64) override {}
    void OnDownloadProgress(CefRefPtr<CefURLRequest>, int64, int64) override {}
    void OnDownloadData(CefRefPtr<CefURLRequest>, const void*, size_t) override {}
    bool GetAuthCredentials(bool, const CefString&, int, const CefString&, const CefString&,
                            CefRefPtr<CefAuthCallback>) override {
        return false;
    }

private:
    CefRefPtr<CefBrowser> m_browser;
    IMPLEMENT_REFCOUNTING(NativeRequestClient);
};

class App : public CefApp, public CefBrowserProcessHandler, public CefRenderProcessHandler {
public:
    App() : m_factory(new CustomSchemeHandlerFactory) {}

    CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
    CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }
    void OnRegisterCustomSchemes(CefRefPtr<CefSchemeRegistrar> registrar) override {
        for (const CefString& scheme : m_factory->getSchemeNames())
            registrar->AddCustomScheme(scheme, false, false, false);
    }

    // Browser process
    void OnContextInitialized() override {
        m_factory->registerWithCef();
        sayCredentials("at-start");
        CefWindowInfo info;
        CefBrowserSettings settings;
        CefBrowserHost::CreateBrowser(info, new Client, "data:text/html,start", settings);
    }

    // Renderer process
    void OnBrowserCreated(CefRefPtr<CefBrowser> browser) override {
        CefRefPtr<CefRequest> request = CefRequest::Create();
        request->SetURL("credentials://store");
        CefRequest::HeaderMap headers;
        headers.emplace("oxuToken", "native-token");
        headers.emplace("signingKey", "native-key");
        request->SetHeaderMap(headers);
        CefURLRequest::Create(request, new NativeRequestClient(browser));
    }

private:
    CefRefPtr<CustomSchemeHandlerFactory> m_factory;
    IMPLEMENT_REFCOUNTING(App);
};

}  // namespace

namespace Vorlyn::TestApp {

CefRefPtr<CefApp> makeRendererApp(int, char*[]) { return new App; }

int browserMain(int argc, char* argv[]) {
    startProcess(argc, argv);
    // The browser keeps the credentials in a registry store of its own, removed at the end.
    QTemporaryDir profile;
    Win32::setUserRegistryFile((profile.path() + "/Tarsek/registry").toStdString());
    if (!runBrowserProcess(CefMainArgs(argc, argv), new App))
        return 1;
    say("end");
    return 0;
}

}  // namespace Vorlyn::TestApp
