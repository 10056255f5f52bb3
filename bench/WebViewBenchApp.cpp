// The engine's side of bench/bench_webview.sh, an engine program: `webview_bench_app <url>` shows
// the page at the URL, and its renderer role (in WebKit's web process) binds Native.echo() and
// Native.report() for that page. The browser process prints "loaded" when the main document has
// loaded and runs until it is ended by a signal; the page's reports are printed by its web process.
#include <cstdio>
#include <string>

#include "EngineBench.h"
#include "cef/testing/cef_test_hooks.h"

namespace {

// The page's calls, on TID_RENDERER. echo(text) goes to the browser on the path a page's request
// question takes and returns what came back; report(text) prints the text as a line.
class Native : public CefV8Handler {
public:
    bool Execute(const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments,
                 CefRefPtr<CefV8Value>& result, CefString& exception) override {
        if (arguments.size() != 1 || !arguments[0]->IsString()) {
            exception = "one string expected";
            return true;
        }
        const std::string text = arguments[0]->GetStringValue().ToString();
        if (name == "report") {
            std::printf("%s\n", text.c_str());
            std::fflush(stdout);
            return true;
        }
        std::string answer;
        if (!CefTestAskBrowser(text, &answer)) {
            exception = "the browser did not answer";
            return true;
        }
        result = CefV8Value::CreateString(answer);
        return true;
    }
    IMPLEMENT_REFCOUNTING(Native);
};

class Client : public BenchBrowserClient {
public:
    void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int status) override {
        BenchBrowserClient::OnLoadEnd(browser, frame, status);
        if (!frame->IsMain()) return;
        std::printf("loaded\n");
        std::fflush(stdout);
    }
    IMPLEMENT_REFCOUNTING(Client);
};

class App : public EngineBenchApp<Client> {
public:
    explicit App(std::string url) : EngineBenchApp<Client>(std::move(url)) {}
    void OnContextCreated(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context) override {
        if (!frame->IsMain()) return;
        CefRefPtr<Native> native = new Native;
        CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr);
        for (const char* name : {"echo", "report"})
            object->SetValue(name, CefV8Value::CreateFunction(name, native.get()), V8_PROPERTY_ATTRIBUTE_READONLY);
        context->GetGlobal()->SetValue("Native", object, V8_PROPERTY_ATTRIBUTE_READONLY);
    }
    IMPLEMENT_REFCOUNTING(App);
};

}  // namespace

CefRefPtr<CefApp> benchRendererApp(int, char**) { return new App(""); }

int benchMain(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: webview_bench_app <url>\n");
        return 2;
    }
    return runEngineBench(argc, argv, new App(argv[1]));
}
