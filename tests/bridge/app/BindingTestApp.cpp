// The page bridge in a real renderer, run by the bridge tests as a child process:
// `bridge_test_app <scenario>` serves its pages from memory under the store's hosts (a loopback
// HTTPS server of the browser half with the test certificates, which the engine maps the store's
// host to) and prints, one line per event, what both processes see ("B:" browser, "R:" renderer),
// including every log line. The renderer, in WebKit's web process, forwards the engine's calls to
// a binding manager as the program's renderer does, and gives every context a `test` object for
// the pages.
//   modules  the module table; the web application with an iframe of a trusted URL
//   probes   two probe modules through five pages: script-function objects, callbacks, observable
//            objects, a second context of a bound frame, releases of unknown and navigated frames
//   medialib the module table over a fake CD drive and media player: the web application reads a
//            table of contents and exports "$HOME/Intro.mp3" and a missing file to iTunes and the
//            media player (the iTunes library lies in $HOME/Music, made by the test)
#define CPPHTTPLIB_OPENSSL_SUPPORT
#include <httplib.h>

#include <QString>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/RouterTestApp.h"
#include "ipc/ProcessMessageUtil.h"
#include "app/QtLoopManager.h"
#include "binding/Callback.h"
#include "binding/NativeApiObject.h"
#include "bridge/NativeBindingManager.h"
#include "binding/NativeJSObject.h"
#include "binding/ObservableObject.h"
#include "platform/win32/drives/CdDrives.h"
#include "platform/win32/com/MediaPlayer.h"
#include "support/BuildPaths.h"

using namespace Vorlyn;
using Vorlyn::TestApp::say;

namespace {

std::string g_scenario;

std::string str(const CefString& s) { return s.ToString(); }

const std::string kStore = "https://www.tarsek.com";
const std::string kWebApp = kStore + "/gp/tonvik/cloud/mp3/webapp";

// Each page reports through `test.report` and ends the run with `test.finish()`.
std::map<std::string, std::string> scenarioPages() {
    if (g_scenario == "medialib") {
        const char* home = getenv("HOME");
        const std::string source = std::string(home ? home : "") + "/Intro.mp3";
        return {
            {kWebApp,
             "<script>\n"
             "function say(t) { test.report(t); }\n"
             "var lib = Native.MediaLib;\n"
             "say('members ' + Object.keys(lib).sort().join(','));\n"
             "say('drives ' + JSON.stringify(lib.CDTOC.listCDdrives()));\n"
             "var toc = lib.CDTOC.readTOC('D');\n"
             "say('toc ' + Array.isArray(toc) + ' ' + JSON.stringify(toc));\n"
             "say('sources ' + JSON.stringify(lib.getExternalMusicSources()));\n"
             "var files = ['" + source + "', '" + source + ".missing'], pending = 2;\n"
             "function received(name) {\n"
             "  return function (results) {\n"
             "    say(name + ' ' + Array.isArray(results) + ' ' + JSON.stringify(results));\n"
             "    if (--pending === 0) test.finish();\n"
             "  };\n"
             "}\n"
             "lib.iTunes.exportToiTunesResults.connect(received('itunes'));\n"
             "lib.WMP.exportToWMPResults.connect(received('wmp'));\n"
             "say('started ' + lib.iTunes.addAudioFilesToLibrary(files) + ' ' + lib.WMP.addAudioFilesToLibrary(files));\n"
             "</script>\n"},
        };
    }
    if (g_scenario == "modules")
        return {
            {kWebApp,
             "<html><body><iframe src=\"" + kWebApp + "/frame\"></iframe><script>\n"
             "function say(t) { test.report(t); }\n"
             "say('keys ' + Object.keys(Native).join(','));\n"
             "say('version ' + [Native.nativeAPIVersion(), Native.nativeAPIVersion(1, 'x'),\n"
             "  Native.nativeAPIVersion({}, [], null)].map(function (v) { return typeof v + ':' + v; }).join(' '));\n"
             "var root = Native, player = Native.Player;\n"
             "Native = 5; Native.Player = 7;\n"
             "(function () { 'use strict'; try { Native.Player = 8; say('strict assigned'); }\n"
             "  catch (e) { say('strict threw ' + e.name); } })();\n"
             "function attempt(f) { try { return String(f()); } catch (e) { return e.name; } }\n"
             "say('fixed ' + [\n"
             "  attempt(function () { Object.defineProperty(window, 'Native', {value: {}}); }),\n"
             "  attempt(function () { Object.defineProperty(Native, 'Player', {value: {}}); }),\n"
             "  attempt(function () { Object.defineProperty(Native.Core, 'Window', {value: {}}); }),\n"
             "  attempt(function () { return delete Native.Player; }),\n"
             "  attempt(function () { return delete window.Native; }),\n"
             "  attempt(function () { return Object.getOwnPropertyDescriptor(window, 'Native').configurable; }),\n"
             "  attempt(function () { return Object.getOwnPropertyDescriptor(Native, 'Player').configurable; })\n"
             "].join(' '));\n"
             "say('kept ' + (Native === root) + ' ' + (Native.Player === player) + ' ' + typeof Native.Player);\n"
             "window.onload = function () { test.finish(); };\n"
             "</script></body></html>\n"},
            {kWebApp + "/frame", "<script>test.report('frame native ' + typeof Native);</script>\n"},
        };
    if (g_scenario == "probes")
        return {
            // A module left out, page-object functions, callbacks, an observable object.
            {kWebApp + "?without",
             "<script>\n"
             "function say(t) { test.report(t); }\n"
             "say('keys ' + Object.keys(Native).join(','));\n"
             "say('which ' + Native.Probe.which());\n"
             "try { Native.Probe.reject(); say('reject returned'); }\n"
             "catch (e) { say('reject threw ' + (e instanceof Error) + ' ' + e.message); }\n"
             "Native.Probe.now(function nowCallback(v) { say('now-called ' + v + ' global-this=' + (this === window)); });\n"
             "var o = Native.Probe.observable();\n"
             "o._observable = false;\n"
             "say('observable ' + o._observable + ' keys=' + Object.keys(o).join(',') + ' x=' + o.x);\n"
             "Native.Probe.keep(function namedCallback() { say('kept called'); });\n"
             "Native.Probe.keep(function () { say('kept called'); });\n"
             "say('same ' + Native.Probe.sameObject());\n"
             "test.wrongThread();\n"
             "Native.Probe.fromWorker(function (v) { say('worker-called ' + v); location.href = '" + kWebApp + "'; });\n"
             "</script>\n"},
            // Every module, the kept page object in a new context, a second context of the frame.
            {kWebApp,
             "<script>\n"
             "function say(t) { test.report(t); }\n"
             "say('keys ' + Object.keys(Native).join(','));\n"
             "say('same ' + Native.Probe.sameObject());\n"
             "say('which ' + Native.Probe.which());\n"
             "var first = Native;\n"
             "test.bindAgain();\n"
             "say('rebound ' + (Native !== first) + ' ' + typeof Native.Probe);\n"
             "location.href = 'https://www.tarsek.com/ap/signin';\n"
             "</script>\n"},
            // A sign-in page released twice by hand: the second release finds no binding.
            {"https://www.tarsek.com/ap/signin",
             "<script>\n"
             "test.releaseTwice();\n"
             "test.report('native after releases ' + typeof Native);\n"
             "location.href = '" + kWebApp + "?last';\n"
             "</script>\n"},
            // A bound page that navigates to an untrusted one.
            {kWebApp + "?last",
             "<script>\n"
             "test.report('last keys ' + Object.keys(Native).join(','));\n"
             "location.href = 'https://www.tarsek.com/help/page';\n"
             "</script>\n"},
            {"https://www.tarsek.com/help/page",
             "<script>test.report('untrusted native ' + typeof Native); test.finish();</script>\n"},
        };
    return {};
}

std::string firstUrl() {
    if (g_scenario == "probes") return kWebApp + "?without";
    return kWebApp;
}

// --- browser side --------------------------------------------------------------------------------

class Client : public CefClient, public CefLifeSpanHandler, public CefLoadHandler, public CefDisplayHandler {
public:
    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
    CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }

    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override { m_browser = browser; }
    void OnBeforeClose(CefRefPtr<CefBrowser>) override {
        m_browser = nullptr;
        CefQuitMessageLoop();
    }
    void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, int status) override {
        say("load-end " + std::to_string(status) + " " + str(frame->GetURL()));
    }
    void OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, ErrorCode code, const CefString&,
                     const CefString& url) override {
        say("load-error " + std::to_string(code) + " " + str(url));
    }
    bool OnConsoleMessage(CefRefPtr<CefBrowser>, const CefString& message, const CefString& source,
                          int line) override {
        say("console " + str(message) + " source=" + str(source) + " line=" + std::to_string(line));
        return true;
    }
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message) override {
        if (str(message->GetName()) == "finish" && m_browser) m_browser->GetHost()->CloseBrowser(true);
        return true;
    }

private:
    CefRefPtr<CefBrowser> m_browser;
    IMPLEMENT_REFCOUNTING(Client);
};

// --- renderer side -------------------------------------------------------------------------------

// The URL each context was created with, to tell contexts apart in the release notices.
std::map<CefV8Context*, std::string> g_createdWith;

std::string createdWith(CefRefPtr<CefV8Context> context) {
    const auto it = g_createdWith.find(context.get());
    return it == g_createdWith.end() ? "?" : it->second;
}

// A module that says what the manager asks of it.
class ProbeModule : public Api::NativeApiObject {
public:
    explicit ProbeModule(const char* name) : NativeApiObject(name) {}

    void onContextReleased(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context) override {
        say("released " + str(getName()) + " of=" + createdWith(context) + " now=" + str(frame->GetURL()));
    }
    bool init() override {
        say("init " + str(getName()));
        return str(getName()) != "Sometimes";  // a failed init changes nothing
    }
    void shutdown() override {
        say("shutdown " + str(getName()));
        NativeApiObject::shutdown();
    }
    void reset() override { say("reset " + str(getName())); }
};

// Kept callbacks, run once their page is gone.
std::vector<CefRefPtr<JS::Callback>> g_kept;

// The page object of "Probe", kept by its module across contexts.
class ProbePage : public JS::NativeJSObject {
public:
    bool which(const CefV8ValueList&, CefRefPtr<CefV8Value>& retval, CefString&) {
        retval = CefV8Value::CreateString("first");
        return true;
    }
    bool whichAgain(const CefV8ValueList&, CefRefPtr<CefV8Value>& retval, CefString&) {
        retval = CefV8Value::CreateString("second");
        return true;
    }
    bool reject(const CefV8ValueList&, CefRefPtr<CefV8Value>&, CefString& exception) {
        exception = "refused: bad argument";
        return true;
    }
    bool now(const CefV8ValueList& args, CefRefPtr<CefV8Value>&, CefString&) {
        CefRefPtr<JS::Callback> callback = new JS::Callback(args[0]);
        callback->execute({CefV8Value::CreateString("now")});
        say("now returned");
        return true;
    }
    bool fromWorker(const CefV8ValueList& args, CefRefPtr<CefV8Value>&, CefString&) {
        CefRefPtr<JS::Callback> callback = new JS::Callback(args[0]);
        const CefV8ValueList arguments{CefV8Value::CreateString("worker")};
        std::thread worker([callback, arguments] {
            callback->execute(arguments);
            say("worker execute returned");
        });
        worker.join();
        say("fromWorker returned");
        return true;
    }
    bool keep(const CefV8ValueList& args, CefRefPtr<CefV8Value>&, CefString&) {
        g_kept.push_back(new JS::Callback(args[0]));
        return true;
    }
    bool observable(const CefV8ValueList&, CefRefPtr<CefV8Value>& retval, CefString&) {
        retval = JS::createObservableObject(new Seven);
        retval->SetValue("x", V8_ACCESS_CONTROL_DEFAULT, V8_PROPERTY_ATTRIBUTE_NONE);
        return true;
    }
    bool sameObject(const CefV8ValueList&, CefRefPtr<CefV8Value>& retval, CefString&) {
        CefRefPtr<CefV8Value> object = getV8Object();
        CefRefPtr<CefV8Value> which = object->GetValue("which");
        retval = CefV8Value::CreateString("valid=" + std::to_string(object->IsValid()) + " stable=" +
                                          std::to_string(object->IsSame(getV8Object())) +
                                          " which=" + std::to_string(which && which->IsFunction()));
        return true;
    }

protected:
    void registerFunctions(CefRefPtr<CefV8Value>) override {
        registerFunction("which", new FunctionFunctorImpl<ProbePage>(this, &ProbePage::which));
        const bool again = registerFunction("which", new FunctionFunctorImpl<ProbePage>(this, &ProbePage::whichAgain));
        say("register-again " + std::to_string(again));
        registerFunction("reject", new FunctionFunctorImpl<ProbePage>(this, &ProbePage::reject));
        registerFunction("now", new FunctionFunctorImpl<ProbePage>(this, &ProbePage::now));
        registerFunction("fromWorker", new FunctionFunctorImpl<ProbePage>(this, &ProbePage::fromWorker));
        registerFunction("keep", new FunctionFunctorImpl<ProbePage>(this, &ProbePage::keep));
        registerFunction("observable", new FunctionFunctorImpl<ProbePage>(this, &ProbePage::observable));
        registerFunction("sameObject", new FunctionFunctorImpl<ProbePage>(this, &ProbePage::sameObject));
    }

private:
    // Serves the accessor property "x" as 7.
    class Seven : public CefV8Accessor {
    public:
        bool Get(const CefString&, const CefRefPtr<CefV8Value>, CefRefPtr<CefV8Value>& retval, CefString&) override {
            retval = CefV8Value::CreateInt(7);
            return true;
        }
        bool Set(const CefString&, const CefRefPtr<CefV8Value>, const CefRefPtr<CefV8Value>, CefString&) override {
            return false;
        }
        IMPLEMENT_REFCOUNTING(Seven);
    };
};

// "Probe": one page object for every context.
class Probe : public ProbeModule {
public:
    Probe() : ProbeModule("Probe"), m_page(new ProbePage) {}
    CefRefPtr<CefV8Value> createJSObject(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefV8Context>) override {
        return m_page->getV8Object();
    }

private:
    CefRefPtr<ProbePage> m_page;
};

// "Sometimes": absent from contexts whose URL asks for it to be left out.
class Sometimes : public ProbeModule {
public:
    Sometimes() : ProbeModule("Sometimes") {}
    CefRefPtr<CefV8Value> createJSObject(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame,
                                         CefRefPtr<CefV8Context>) override {
        if (str(frame->GetURL()).find("without") != std::string::npos) return nullptr;
        return CefV8Value::CreateObject(nullptr);
    }
};

// Another context object standing for the same page: what a second context of a frame looks like
// to the manager.
class SecondContext : public CefV8Context {
public:
    explicit SecondContext(CefRefPtr<CefV8Context> real) : m_real(real) {}
    bool IsValid() override { return m_real->IsValid(); }
    CefRefPtr<CefBrowser> GetBrowser() override { return m_real->GetBrowser(); }
    CefRefPtr<CefFrame> GetFrame() override { return m_real->GetFrame(); }
    CefRefPtr<CefV8Value> GetGlobal() override { return m_real->GetGlobal(); }
    bool Enter() override { return m_real->Enter(); }
    bool Exit() override { return m_real->Exit(); }
    bool IsSame(CefRefPtr<CefV8Context> that) override { return that.get() == this; }
    bool Eval(const CefString& code, CefRefPtr<CefV8Value>& retval, CefRefPtr<CefV8Exception>& exception) override {
        return m_real->Eval(code, retval, exception);
    }

private:
    CefRefPtr<CefV8Context> m_real;
    IMPLEMENT_REFCOUNTING(SecondContext);
};

std::vector<Api::NativeApiModuleFactory> scenarioModules() {
    if (g_scenario == "probes") return {[] { return new Probe; }, [] { return new Sometimes; }};
    return Api::nativeApiModules([] { return CefRefPtr<ExternalDesktopServices>(); });
}

class Renderer;

// The page's `test` object.
class TestControl : public CefV8Handler {
public:
    TestControl(Renderer* renderer, CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                CefRefPtr<CefV8Context> context)
        : m_renderer(renderer), m_browser(browser), m_frame(frame), m_context(context) {}
    bool Execute(const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& args, CefRefPtr<CefV8Value>&,
                 CefString&) override;

private:
    Renderer* m_renderer;
    CefRefPtr<CefBrowser> m_browser;
    CefRefPtr<CefFrame> m_frame;
    CefRefPtr<CefV8Context> m_context;
    IMPLEMENT_REFCOUNTING(TestControl);
};

// Forwards to the manager as the program's renderer does, and unregisters when its browser goes.
class Renderer : public CefRenderProcessHandler {
public:
    Renderer() : manager(scenarioModules()) {}

    // The media library's scenario runs over a fake drive and player, and its results arrive
    // through the toolkit's event pump, as in the program's renderer.
    void OnRenderThreadCreated(CefRefPtr<CefListValue>) override {
        if (g_scenario != "medialib") return;
        Win32::FakeCdDrive drive;
        drive.tracks = {{0, 2, 0}, {4, 31, 17}};
        m_drives = std::make_unique<Win32::ScopedFakeCdDrives>(std::vector<Win32::FakeCdDrive>{drive});
        m_player = std::make_unique<Win32::ScopedMediaPlayer>(Win32::MediaPlayerSetup{});
        CefRefPtr<QtLoopManager> pump = new QtLoopManager;
        pump->startRendererLoop();
    }

    void OnWebKitInitialized() override { manager.OnWebKitInitialized(); }
    void OnBrowserDestroyed(CefRefPtr<CefBrowser>) override {
        manager.UnregisterModules();
        if (m_player)
            for (const std::wstring& path : m_player->addedPaths())
                say("player added " + QString::fromStdWString(path).toStdString());
        say("browser-destroyed");
    }
    void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                          CefRefPtr<CefV8Context> context) override {
        g_createdWith[context.get()] = str(frame->GetURL());
        manager.OnContextCreated(browser, frame, context);
        CefRefPtr<CefV8Value> test = CefV8Value::CreateObject(nullptr);
        CefRefPtr<TestControl> control = new TestControl(this, browser, frame, context);
        for (const char* name : {"report", "finish", "bindAgain", "releaseTwice", "wrongThread"})
            test->SetValue(name, CefV8Value::CreateFunction(name, control.get()), V8_PROPERTY_ATTRIBUTE_NONE);
        context->GetGlobal()->SetValue("test", test, V8_PROPERTY_ATTRIBUTE_NONE);
        // The page that handed these over is gone now.
        for (CefRefPtr<JS::Callback>& kept : g_kept) kept->execute({});
        g_kept.clear();
    }
    void OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                           CefRefPtr<CefV8Context> context) override {
        manager.OnContextReleased(browser, frame, context);
        say("after-release of=" + createdWith(context) + " bound=" + std::to_string(manager.boundContext(frame->GetIdentifier()) != nullptr));
        g_createdWith.erase(context.get());
    }

    Api::NativeBindingManager manager;

private:
    std::unique_ptr<Win32::ScopedFakeCdDrives> m_drives;
    std::unique_ptr<Win32::ScopedMediaPlayer> m_player;
    IMPLEMENT_REFCOUNTING(Renderer);
};

bool TestControl::Execute(const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& args,
                          CefRefPtr<CefV8Value>&, CefString&) {
    const std::string n = str(name);
    Api::NativeBindingManager& manager = m_renderer->manager;
    if (n == "report") {
        say("page " + str(args[0]->GetStringValue()));
    } else if (n == "finish") {
        m_browser->SendProcessMessage(PID_BROWSER, CefProcessMessage::Create("finish"));
    } else if (n == "bindAgain") {
        CefRefPtr<CefV8Context> second = new SecondContext(m_context);
        manager.OnContextCreated(m_browser, m_frame, second);
        say("entry holds second=" + std::to_string(manager.boundContext(m_frame->GetIdentifier()) == second));
    } else if (n == "releaseTwice") {
        manager.OnContextReleased(m_browser, m_frame, m_context);
        manager.OnContextReleased(m_browser, m_frame, m_context);
    } else if (n == "wrongThread") {
        std::thread other([&] {
            manager.OnContextCreated(m_browser, m_frame, m_context);
            manager.OnContextReleased(m_browser, m_frame, m_context);
            manager.UnregisterModules();
        });
        other.join();
        say("after wrong thread bound=" +
            std::to_string(manager.boundContext(m_frame->GetIdentifier()) == m_context));
    }
    return true;
}

class App : public CefApp, public CefBrowserProcessHandler {
public:
    CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
    CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return m_renderer.get(); }
    void OnContextInitialized() override {
        CefBrowserHost::CreateBrowser(CefWindowInfo(), new Client, firstUrl(), CefBrowserSettings());
    }
    void OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> command) override {
        command->AppendSwitchWithValue("scenario", g_scenario);
    }

private:
    CefRefPtr<Renderer> m_renderer = new Renderer;
    IMPLEMENT_REFCOUNTING(App);
};

// The scenario: the browser's first word, or the switch the browser gave its renderers.
void readScenario(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--scenario=", 0) == 0) g_scenario = arg.substr(11);
        else if (arg.rfind("--", 0) != 0 && g_scenario.empty()) g_scenario = arg;
    }
}

}  // namespace

namespace Vorlyn::TestApp {

CefRefPtr<CefApp> makeRendererApp(int argc, char* argv[]) {
    readScenario(argc, argv);
    return new App;
}

int browserMain(int argc, char* argv[]) {
    startProcess(argc, argv);
    readScenario(argc, argv);
    const std::map<std::string, std::string> pages = scenarioPages();
    httplib::SSLServer server(Vorlyn::Fixture::buildPath(TARSEK_TEST_CERTS_IN_BUILD "/server.pem").c_str(),
                              Vorlyn::Fixture::buildPath(TARSEK_TEST_CERTS_IN_BUILD "/server.key").c_str());
    // The library gives a handshake or a request five seconds, which a sanitized client on a busy
    // machine took longer than: the check of the test authority's certificate failed, and the page
    // with it. An idle kept-alive connection still closes after five seconds.
    server.set_read_timeout(120);
    server.set_write_timeout(120);
    server.Get(".*", [&pages](const httplib::Request& request, httplib::Response& response) {
        const auto it = pages.find(kStore + request.target);
        response.status = it == pages.end() ? 404 : 200;
        response.set_content(it == pages.end() ? "not found" : it->second, "text/html");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&server] { server.listen_after_bind(); });

    std::vector<std::string> words(argv, argv + argc);
    words.push_back("--host-resolver-rules=MAP www.tarsek.com 127.0.0.1:" + std::to_string(port));
    words.push_back("--extra-ca-file=" + Vorlyn::Fixture::buildPath(TARSEK_TEST_CERTS_IN_BUILD "/ca.pem"));
    std::vector<char*> engineArgv;
    for (std::string& word : words) engineArgv.push_back(word.data());
    const bool ran = runBrowserProcess(CefMainArgs(static_cast<int>(engineArgv.size()), engineArgv.data()), new App);
    server.stop();
    serving.join();
    if (!ran) return 1;
    say("end");
    return 0;
}

}  // namespace Vorlyn::TestApp
