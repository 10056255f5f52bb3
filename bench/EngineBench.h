#pragma once
// What the engine's benches share: a count that one thread raises and another waits for, an
// application that is its own browser and renderer and opens one browser, and the run of the
// browser process. An engine bench is an engine program of two halves (tarsek_add_engine_bench):
// its executable's main (EngineBenchMain.cpp) runs the bench's benchMain, the browser process,
// which calls runEngineBench on the main thread; the module WebKit loads into each web process
// (EngineBenchModule.cpp) runs the renderer role with the application benchRendererApp makes,
// kept until the role ends. The application's handlers run on the engine's UI thread (browser) or
// render thread (renderer), as the engine calls them. runEngineBench returns 1 when the engine
// does not start, otherwise 0.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "platform/cef/cef_app.h"
#include "platform/cef/cef_client.h"

// Each engine bench defines its browser process and the application its renderer role runs with,
// made with the role's command line.
int benchMain(int argc, char** argv);
CefRefPtr<CefApp> benchRendererApp(int argc, char** argv);

// A count of events that one thread raises and another waits for.
struct Signal {
    std::mutex mutex;
    std::condition_variable cv;
    long count = 0;
    void notify() {
        std::lock_guard<std::mutex> lock(mutex);
        ++count;
        cv.notify_all();
    }
    void waitFor(long n) {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return count >= n; });
    }
    long counted() {
        std::lock_guard<std::mutex> lock(mutex);
        return count;
    }
    // False when `timeout` passed first.
    bool waitFor(long n, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, timeout, [&] { return count >= n; });
    }
};

// The client of a browser that the benchmark thread drives: the browser is kept in `browser` once
// its page has loaded (raising `loaded`) and dropped when it closes, which ends the UI loop. A bench
// derives from it (and adds IMPLEMENT_REFCOUNTING) for the messages its renderer sends back.
class BenchBrowserClient : public CefClient, public CefLifeSpanHandler, public CefLoadHandler {
public:
    static inline CefRefPtr<CefBrowser> browser;
    static inline Signal loaded;

    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
    void OnLoadEnd(CefRefPtr<CefBrowser> loadedBrowser, CefRefPtr<CefFrame>, int) override {
        browser = loadedBrowser;
        loaded.notify();
    }
    void OnBeforeClose(CefRefPtr<CefBrowser>) override {
        browser = nullptr;
        CefQuitMessageLoop();
    }
};

// A bench derives from it (and adds IMPLEMENT_REFCOUNTING) for the handlers its measures need; the
// browser process opens one browser on `url` with a new `Client`.
template <class Client>
class EngineBenchApp : public CefApp, public CefBrowserProcessHandler, public CefRenderProcessHandler {
public:
    explicit EngineBenchApp(std::string url) : m_url(std::move(url)) {}

    CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
    CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }
    void OnContextInitialized() override {
        CefBrowserHost::CreateBrowser(CefWindowInfo(), new Client, m_url, CefBrowserSettings());
    }

private:
    std::string m_url;
};

// The browser process calls `beforeStart`, starts the engine and runs its UI loop on the main
// thread, with `beside` (when given) on a thread of its own, until both are over.
inline int runEngineBench(int argc, char** argv, CefRefPtr<CefApp> app,
                          const std::function<void()>& beforeStart = {}, const std::function<void()>& beside = {}) {
    CefMainArgs args(argc, argv);
    if (beforeStart) beforeStart();
    CefSettings settings;
    settings.log_severity = LOGSEVERITY_WARNING;
    if (!CefInitialize(args, settings, app, nullptr)) return 1;
    std::thread runner;
    if (beside) runner = std::thread(beside);
    CefRunMessageLoop();
    if (runner.joinable()) runner.join();
    CefShutdown();
    return 0;
}
