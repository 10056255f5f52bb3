// A two-process application of the device credentials' road, started by the end-to-end tests
// against the stand-in: its renderer hands the test credentials to the browser through
// "credentials://" (as the page's device-auth object does), then sends a compartment-style POST
// through createSignedURLRequest, which the browser signs through "reqsign". Both processes print
// what they see on stdout ("B:" browser, "R:" renderer); the renderer's last line is
// "R:signed <status> <body>", after which the browser closes. With SIGNING_TEST_FENX_URL set, the
// renderer then fetches that "fenx" URL as the player does and prints
// "R:fenx <status> <mime type> expire=<X-Vorlyn-Expire> length=<Content-Length>" and the body's
// lines as "R:fenx| <line>" before the run ends.
// The renderer reads what it sends from the environment, which it inherits: SIGNING_TEST_TOKEN_FILE
// and SIGNING_TEST_KEY_FILE (the credentials), SIGNING_TEST_URL (the signed request's URL). The
// command line carries the engine switches that point the service hosts at the stand-in.
#include <QFile>

#include <cstdlib>
#include <string>

#include "app/CustomSchemeHandlerFactory.h"
#include "ipc/Internationalization.h"
#include "net/NoRetryPolicy.h"
#include "net/SignedURLRequest.h"
#include "net/URLRequestUtil.h"
#include "platform/cef/cef_app.h"
#include "platform/cef/cef_client.h"
#include "platform/cef/cef_process_message.h"
#include "support/RouterTestApp.h"

using namespace Vorlyn;
using namespace Vorlyn::TestApp;

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string fileText(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// Renderer: the signed request, then the message that ends the run.
class SignedClient : public URLRequestClient {
public:
    explicit SignedClient(CefRefPtr<CefBrowser> browser) : m_browser(browser) {}
    void OnRequestComplete(CefRefPtr<URLRequest> request, const std::vector<char>& data) override {
        report(request->getResponse() ? request->getResponse()->GetStatus() : 0, data);
    }
    void OnRequestError(CefRefPtr<URLRequest>, cef_errorcode_t error, HTTPStatus::Code status,
                        const std::vector<char>& data) override {
        report(status == HTTPStatus::NONE ? static_cast<int>(error) : static_cast<int>(status), data);
    }

private:
    void report(int status, const std::vector<char>& data);
    CefRefPtr<CefBrowser> m_browser;
    CefRefPtr<CefURLRequest> m_fenx;
    IMPLEMENT_REFCOUNTING(SignedClient);
};

std::string headerValue(CefRefPtr<CefResponse> response, const char* name) {
    CefResponse::HeaderMap headers;
    response->GetHeaderMap(headers);
    const auto found = headers.find(name);
    return found == headers.end() ? "(none)" : found->second.ToString();
}

// Renderer: a "fenx" fetch, answered by the browser's handler; then the message that ends the run.
class FenxClient : public CefURLRequestClient {
public:
    explicit FenxClient(CefRefPtr<CefBrowser> browser) : m_browser(browser) {}
    void OnRequestComplete(CefRefPtr<CefURLRequest> request) override {
        CefRefPtr<CefResponse> response = request->GetResponse();
        if (response)
            say("fenx " + std::to_string(response->GetStatus()) + " " + response->GetMimeType().ToString() +
                " expire=" + headerValue(response, "X-Vorlyn-Expire") + " length=" + headerValue(response, "Content-Length"));
        else
            say("fenx error " + std::to_string(request->GetRequestError()));
        for (const QString& line : QString::fromStdString(m_body).split('\n', Qt::SkipEmptyParts))
            say("fenx| " + line.toStdString());
        m_browser->SendProcessMessage(PID_BROWSER, CefProcessMessage::Create("Done"));
    }
    void OnUploadProgress(CefRefPtr<CefURLRequest>, int64, int64) override {}
    void OnDownloadProgress(CefRefPtr<CefURLRequest>, int64, int64) override {}
    void OnDownloadData(CefRefPtr<CefURLRequest>, const void* data, size_t length) override {
        m_body.append(static_cast<const char*>(data), length);
    }
    bool GetAuthCredentials(bool, const CefString&, int, const CefString&, const CefString&,
                            CefRefPtr<CefAuthCallback>) override {
        return false;
    }

private:
    CefRefPtr<CefBrowser> m_browser;
    std::string m_body;
    IMPLEMENT_REFCOUNTING(FenxClient);
};

void SignedClient::report(int status, const std::vector<char>& data) {
    say("signed " + std::to_string(status) + " " + std::string(data.begin(), data.end()));
    const std::string fenx = environment("SIGNING_TEST_FENX_URL");
    if (fenx.empty()) {
        m_browser->SendProcessMessage(PID_BROWSER, CefProcessMessage::Create("Done"));
        return;
    }
    m_fenx = CefURLRequest::Create(createCefRequest(fenx, 0, "GET"), new FenxClient(m_browser));
}

// Renderer: the hand-over of the credentials; once answered, the signed request goes out.
class CredentialsClient : public CefURLRequestClient {
public:
    explicit CredentialsClient(CefRefPtr<CefBrowser> browser) : m_browser(browser) {}
    void OnRequestComplete(CefRefPtr<CefURLRequest> request) override {
        say("credentials " + std::to_string(request->GetResponse() ? request->GetResponse()->GetStatus() : 0));
        const std::string url = environment("SIGNING_TEST_URL");
        CefRefPtr<CefRequest> signedRequest = createCefRequest(url, 0, "POST");
        const std::string body = "{\"sectionId\":\"home\"}";
        CefRefPtr<CefPostDataElement> element = CefPostDataElement::Create();
        element->SetToBytes(body.size(), body.data());
        CefRefPtr<CefPostData> data = CefPostData::Create();
        data->AddElement(element);
        signedRequest->SetPostData(data);
        m_signed = createSignedURLRequest(signedRequest, new SignedClient(m_browser), new NoRetryPolicy);
        say("sent as " + signedRequest->GetURL().ToString());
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
    CefRefPtr<URLRequest> m_signed;
    IMPLEMENT_REFCOUNTING(CredentialsClient);
};

class Client : public CefClient, public CefLifeSpanHandler {
public:
    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    void OnBeforeClose(CefRefPtr<CefBrowser>) override { CefQuitMessageLoop(); }
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId, CefRefPtr<CefProcessMessage> message) override {
        if (message->GetName() != "Done")
            return false;
        browser->GetHost()->CloseBrowser(true);
        return true;
    }

private:
    IMPLEMENT_REFCOUNTING(Client);
};

class App : public CefApp, public CefBrowserProcessHandler, public CefRenderProcessHandler {
public:
    CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
    CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }
    void OnRegisterCustomSchemes(CefRefPtr<CefSchemeRegistrar> registrar) override {
        for (const CefString& scheme : m_factory->getSchemeNames())
            registrar->AddCustomScheme(scheme, false, false, false);
    }

    void OnContextInitialized() override {
        // The service domain the program chooses at start, which the manifest service lives on.
        Internationalization::instance().changeDomain(L"www.tarsek.com");
        m_factory->registerWithCef();
        CefWindowInfo info;
        CefBrowserSettings settings;
        CefBrowserHost::CreateBrowser(info, new Client, "data:text/html,start", settings);
    }

    void OnBrowserCreated(CefRefPtr<CefBrowser> browser) override {
        CefRefPtr<CefRequest> request = createCefRequest("credentials://device", 0, "GET");
        CefRequest::HeaderMap headers{{"oxuToken", fileText(environment("SIGNING_TEST_TOKEN_FILE"))},
                                      {"signingKey", fileText(environment("SIGNING_TEST_KEY_FILE"))}};
        request->SetHeaderMap(headers);
        m_credentials = CefURLRequest::Create(request, new CredentialsClient(browser));
    }

private:
    CefRefPtr<CustomSchemeHandlerFactory> m_factory = new CustomSchemeHandlerFactory;
    CefRefPtr<CefURLRequest> m_credentials;
    IMPLEMENT_REFCOUNTING(App);
};

}  // namespace

namespace Vorlyn::TestApp {

CefRefPtr<CefApp> makeRendererApp(int, char*[]) { return new App; }

int browserMain(int argc, char* argv[]) {
    startProcess(argc, argv);
    if (!runBrowserProcess(CefMainArgs(argc, argv), new App))
        return 1;
    say("end");
    return 0;
}

}  // namespace Vorlyn::TestApp
