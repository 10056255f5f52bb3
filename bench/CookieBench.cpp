// The cookie jar under a page's and the client's load, as the browser's threads feel it.
//
//   bench_cookies --page-cookies=<n>   a page on a loopback server sets n cookies through
//       document.cookie in one script: the most a task posted to TID_UI every 100 ms ran late while
//       the engine took them in, and how long after the page's last change the engine's store held
//       them (at most the bridge's cap of them).
//   bench_cookies --set-cookies=<n>    n SetCookie calls in one TID_IO task, as the client makes
//       one per cookie a page hands over: how long they took, and how much later than alone a
//       CefURLRequest to the loopback server completed when started right after them.
//
// One case a run, so that an engine that falls behind in one case does not weigh on the next.
// Each case gives up after kGiveUpSeconds and says so.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "EngineBench.h"
#include "cef/engine/network/CookieBridge.h"
#include "cef/engine/network/CookieStore.h"
#include "platform/cef/cef_cookie.h"
#include "platform/cef/cef_runnable.h"
#include "platform/cef/cef_task.h"
#include "platform/cef/cef_urlrequest.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kGiveUpSeconds = 180;
constexpr int kHeartbeatMs = 100;

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }
double wallMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The most a TID_UI task ran after its due time since the last reset, in ms.
std::atomic<double> g_worstLateMs{0};
std::atomic<bool> g_beating{true};

class Heartbeat : public CefTask {
public:
    explicit Heartbeat(Clock::time_point due) : m_due(due) {}
    void Execute() override {
        const double late = std::chrono::duration<double, std::milli>(Clock::now() - m_due).count();
        double worst = g_worstLateMs.load();
        while (late > worst && !g_worstLateMs.compare_exchange_weak(worst, late)) {
        }
        if (g_beating)
            CefPostDelayedTask(TID_UI, new Heartbeat(Clock::now() + std::chrono::milliseconds(kHeartbeatMs)),
                               kHeartbeatMs);
    }

private:
    const Clock::time_point m_due;
    IMPLEMENT_REFCOUNTING(Heartbeat);
};

// The page's word that it set its cookies: the wall clock when it had made its changes and when
// the jar had taken them all (in ms), how many cookies the jar held for it then, and how long its
// loop of changes took.
std::atomic<double> g_pageDoneWallMs{0};
std::atomic<double> g_pageSentWallMs{0};
std::atomic<int> g_jarHeld{0};
std::atomic<double> g_scriptMs{0};
Signal g_pageDone;

class Client : public BenchBrowserClient, public CefDisplayHandler {
public:
    CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
    bool OnConsoleMessage(CefRefPtr<CefBrowser>, const CefString& message, const CefString&, int) override {
        const std::string text = message.ToString();
        if (text.rfind("set ", 0) == 0) {
            char* rest = nullptr;
            g_pageDoneWallMs = std::strtod(text.c_str() + 4, &rest);
            g_pageSentWallMs = std::strtod(rest, &rest);
            g_jarHeld = static_cast<int>(std::strtol(rest, &rest, 10));
            g_scriptMs = std::strtod(rest, nullptr);
            g_pageDone.notify();
        }
        return true;
    }
    IMPLEMENT_REFCOUNTING(Client);
};

class App : public EngineBenchApp<Client> {
public:
    App() : EngineBenchApp("about:blank") {}
    IMPLEMENT_REFCOUNTING(App);
};

// A URL request's time from its start on TID_UI to its completion.
Signal g_requestDone;
std::atomic<double> g_requestSeconds{0};

class TimedRequest : public CefURLRequestClient {
public:
    void OnRequestComplete(CefRefPtr<CefURLRequest>) override {
        g_requestSeconds = secondsSince(m_start);
        g_requestDone.notify();
    }
    void OnUploadProgress(CefRefPtr<CefURLRequest>, int64, int64) override {}
    void OnDownloadProgress(CefRefPtr<CefURLRequest>, int64, int64) override {}
    void OnDownloadData(CefRefPtr<CefURLRequest>, const void*, size_t) override {}
    bool GetAuthCredentials(bool, const CefString&, int, const CefString&, const CefString&,
                            CefRefPtr<CefAuthCallback>) override {
        return false;
    }
    const Clock::time_point m_start = Clock::now();
    IMPLEMENT_REFCOUNTING(TimedRequest);
};

void startRequest(std::string url) {
    CefRefPtr<CefRequest> request = CefRequest::Create();
    request->SetURL(url);
    request->SetMethod("GET");
    CefURLRequest::Create(request, new TimedRequest);
}

// Waits for the count's next raise; false after kGiveUpSeconds.
bool awaitNext(Signal& signal, long seen) { return signal.waitFor(seen + 1, std::chrono::seconds(kGiveUpSeconds)); }

size_t storedCount() { return cef_engine::CookieStore::instance().storedCookies().size(); }

void pageCookies(int port, int n) {
    const size_t expected = std::min<size_t>(size_t(n), cef_engine::CookieBridge::kMaxMirrored);
    g_worstLateMs = 0;
    const long seen = g_pageDone.counted();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/cookies?n=" + std::to_string(n);
    CefPostTask(TID_UI, NewCefRunnableFunction([url] { BenchBrowserClient::browser->GetMainFrame()->LoadURL(url); }));
    const Clock::time_point start = Clock::now();
    if (!awaitNext(g_pageDone, seen)) {
        std::printf("page cookies %d: the page's word never came within %d s; worst UI lateness %.0f ms\n", n,
                    kGiveUpSeconds, g_worstLateMs.load());
        return;
    }
    while (storedCount() < expected && secondsSince(start) < kGiveUpSeconds)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const double mirroredMs = wallMs() - g_pageDoneWallMs;
    const size_t held = storedCount();
    // What the UI thread still owes after the store is whole counts too.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::printf("page cookies %d: the page's script took %.0f ms, the jar held %d of them %.0f ms later; the "
                "store held %zu of %zu %.0f ms after the jar's last change; worst UI task lateness %.0f ms\n",
                n, g_scriptMs.load(), g_jarHeld.load(), g_pageDoneWallMs - g_pageSentWallMs,
                held, expected, mirroredMs, g_worstLateMs.load());
}

void setCookies(int port, int n) {
    const std::string echo = "http://127.0.0.1:" + std::to_string(port) + "/echo";
    // Alone first, twice: the first one opens what the engine keeps open.
    double alone = 0;
    for (int i = 0; i < 2; ++i) {
        const long seen = g_requestDone.counted();
        CefPostTask(TID_UI, NewCefRunnableFunction(startRequest, echo));
        if (!awaitNext(g_requestDone, seen)) return;
        alone = g_requestSeconds;
    }
    Signal calls;
    std::atomic<double> callsSeconds{0};
    const long seen = g_requestDone.counted();
    const std::string site = "http://127.0.0.1:" + std::to_string(port) + "/";
    CefPostTask(TID_IO, NewCefRunnableFunction([&calls, &callsSeconds, site, n] {
                    const Clock::time_point start = Clock::now();
                    CefRefPtr<CefCookieManager> manager = CefCookieManager::GetGlobalManager();
                    for (int i = 0; i < n; ++i) {
                        CefCookie cookie;
                        cookie.name = "set" + std::to_string(i);
                        cookie.value = "1";
                        cookie.path = "/";
                        manager->SetCookie(site, cookie);
                    }
                    callsSeconds = secondsSince(start);
                    calls.notify();
                }));
    CefPostTask(TID_UI, NewCefRunnableFunction(startRequest, echo));
    const bool requestDone = awaitNext(g_requestDone, seen);
    const bool callsDone = awaitNext(calls, 0);
    std::printf("set cookies %d: the calls took %s; a URL request started meanwhile took %s (alone %.1f ms)\n", n,
                callsDone ? (std::to_string(int(callsSeconds * 1000)) + " ms").c_str() : "too long",
                requestDone ? (std::to_string(int(g_requestSeconds * 1000)) + " ms").c_str() : "too long",
                alone * 1000);
}

}  // namespace

CefRefPtr<CefApp> benchRendererApp(int, char**) { return new App; }

int benchMain(int argc, char** argv) {
    int pageN = 0, setN = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--page-cookies=", 15) == 0) pageN = std::atoi(argv[i] + 15);
        if (std::strncmp(argv[i], "--set-cookies=", 14) == 0) setN = std::atoi(argv[i] + 14);
    }
    httplib::Server server;
    server.Get("/cookies", [](const httplib::Request& req, httplib::Response& res) {
        const std::string n = req.get_param_value("n");
        res.set_content("<script>\n"
                        "const begun = performance.now();\n"
                        "for (let i = 0; i < " + n + "; ++i) document.cookie = 'page' + i + '=1; path=/';\n"
                        "const sent = performance.timeOrigin + performance.now();\n"
                        // Read behind every change in WebKit's network process: the jar's last change.
                        "const held = document.cookie.split(';').length;\n"
                        "console.log('set ' + (performance.timeOrigin + performance.now()) + ' ' + sent + ' ' + held + ' ' +\n"
                        "            (sent - performance.timeOrigin - begun));\n"
                        "</script>",
                        "text/html");
    });
    server.Get("/echo", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    const int result = runEngineBench(argc, argv, new App, {}, [&] {
        BenchBrowserClient::loaded.waitFor(1);
        CefPostTask(TID_UI, new Heartbeat(Clock::now()));
        if (pageN > 0) pageCookies(port, pageN);
        if (setN > 0) setCookies(port, setN);
        g_beating = false;
        CefPostTask(TID_UI, NewCefRunnableFunction([] { BenchBrowserClient::browser->GetHost()->CloseBrowser(true); }));
    });
    server.stop();
    serving.join();
    return result;
}
