// The browser process's entry points: CefInitialize, the UI loop, CefShutdown, browser creation,
// the cross-origin whitelist and the integration points of the Windows layer.
#include <algorithm>
#include <cstdint>
#include <mutex>

#include "platform/cef/cef_app.h"
#include "platform/cef/cef_integration.h"
#include "platform/cef/cef_origin_whitelist.h"
#include "platform/cef/cef_scheme.h"
#include "platform/cef/engine/BrowserContext.h"
#include "platform/cef/engine/BrowserImpl.h"
#include "platform/cef/engine/Engine.h"
#include "platform/cef/engine/EngineLog.h"
#include "platform/cef/engine/Network.h"

namespace cef_engine {
namespace {

// Guards the g_context pointer alone; the contents of the context have their own mutex. Callers of
// browserContext() get a counted reference, so a context they hold stays alive even after
// CefShutdown has reset the pointer.
std::mutex g_contextMutex;
std::shared_ptr<BrowserContext> g_context;

// Hooks of the window layer. They live outside BrowserContext, so they can be set before
// CefInitialize and are still there after CefShutdown for the next start. Every access goes
// through the mutex.
struct Integration {
    std::mutex mutex;
    std::function<void()> pump;
    std::function<cef_window_handle_t(const CefWindowInfo&)> createWindow;
    std::function<void(cef_window_handle_t)> destroyWindow;
    // The next handle to give out while no window factory is set. It starts above zero so that
    // such a handle differs from a null one.
    uintptr_t nextHandle = 0x10000;
};

// Allocated on first use and never deleted, so a call late in process exit does not meet a
// destroyed mutex or function.
Integration& integration() {
    static Integration* i = new Integration;
    return *i;
}

}  // namespace

std::shared_ptr<BrowserContext> browserContext() {
    std::lock_guard<std::mutex> lock(g_contextMutex);
    return g_context;
}

// Empty settings leave their switch out, while the severity and the stack size are passed in any
// case. A locale of "de" becomes the pair "lang", "de".
std::vector<std::pair<std::string, std::string>> BrowserContext::childSwitches() const {
    std::vector<std::pair<std::string, std::string>> s;
    if (!settings.locale.empty()) s.emplace_back("lang", settings.locale.ToString());
    if (!settings.user_agent.empty()) s.emplace_back("user-agent", settings.user_agent.ToString());
    std::string path = logPath();
    if (!path.empty()) s.emplace_back("log-file", path);
    s.emplace_back("log-severity", std::to_string(static_cast<int>(logSeverity())));
    s.emplace_back("uncaught-exception-stack-size", std::to_string(settings.uncaught_exception_stack_size));
    return s;
}

// Each entry becomes an inner list read by position: origin, protocol, domain, subdomain flag. The
// method locks the context's mutex itself, so a caller must not hold it: std::mutex cannot be
// locked twice by one thread.
CefRefPtr<CefListValue> BrowserContext::whitelistList() {
    CefRefPtr<CefListValue> list = CefListValue::Create();
    std::lock_guard<std::mutex> lock(mutex);
    int i = 0;
    for (const WhitelistEntry& e : whitelist) {
        list->SetList(i++, ArgsBuilder()
                               .add(CefString(e.sourceOrigin))
                               .add(CefString(e.targetProtocol))
                               .add(CefString(e.targetDomain))
                               .add(e.allowSubdomains)
                               .list());
    }
    return list;
}

// Sends the complete list rather than the change, so an add, a removal and a clear all use the
// same message. The callers release the context's mutex first, because whitelistList() and the
// copy below both take it.
void BrowserContext::broadcastWhitelist() {
    CefRefPtr<CefListValue> args = ArgsBuilder().add(whitelistList()).list();
    std::vector<std::shared_ptr<RendererHost>> running;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The copied pointers keep the hosts alive while they are sent to, and the mutex is not
        // held during the sends.
        running = hosts;
    }
    for (auto& h : running) h->send(Kind::Whitelist, args.get());
}

// Gives null for an unknown id. The reference is taken under the lock, so the browser outlives its
// removal from the map while the caller uses it.
CefRefPtr<BrowserImpl> BrowserContext::findBrowser(int id) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = browsers.find(id);
    return it == browsers.end() ? nullptr : it->second;
}

// The factory is copied under the lock and called after it is released, so it may itself call
// CefSetWindowFactory without a deadlock. The result stays null when the factory assigns nothing.
cef_window_handle_t createBrowserWindow(const CefWindowInfo& info) {
    Integration& i = integration();
    std::function<cef_window_handle_t(const CefWindowInfo&)> create;
    {
        std::lock_guard<std::mutex> lock(i.mutex);
        create = i.createWindow;
        // The counter moves under the lock, so two browsers get different values: 0x10000 for the
        // first, 0x10001 for the second.
        if (!create) return reinterpret_cast<cef_window_handle_t>(i.nextHandle++);
    }
    cef_window_handle_t handle = nullptr;
    guardedCall("window factory", [&] { handle = create(info); });
    return handle;
}

// Copies the function and calls it outside the lock, as createBrowserWindow does. Without a
// destroy function nothing happens.
void destroyBrowserWindow(cef_window_handle_t window) {
    Integration& i = integration();
    std::function<void(cef_window_handle_t)> destroy;
    {
        std::lock_guard<std::mutex> lock(i.mutex);
        destroy = i.destroyWindow;
    }
    if (destroy) guardedCall("window factory", [&] { destroy(window); });
}

}  // namespace cef_engine

using namespace cef_engine;

// Starts the engine on the calling thread, which becomes TID_UI. The order matters: the log and
// queues exist before the application is called, the application changes the command line before
// it is locked, and the network starts last. Unsupported settings or an engine already running
// give false and leave the existing state alone.
bool CefInitialize(const CefMainArgs& args, const CefSettings& settings, CefRefPtr<CefApp> application, void*) {
    if (settings.single_process || settings.multi_threaded_message_loop) {
        log(LOGSEVERITY_ERROR, "CefInitialize: single_process and multi_threaded_message_loop are not supported");
        return false;
    }
    auto ctx = std::make_shared<BrowserContext>();
    {
        // Test and assignment share one lock, so of two calls at the same time one gets the engine
        // and the other gets false.
        std::lock_guard<std::mutex> lock(g_contextMutex);
        if (g_context) {
            log(LOGSEVERITY_ERROR, "CefInitialize called while the engine runs");
            return false;
        }
        g_context = ctx;
    }
    ctx->settings = settings;
    ctx->app = application;

    // 1. The command line and the log.
    if (settings.command_line_args_disabled && args.argc > 0) {
        // A count of 1 keeps the program name and drops the rest: "app --lang=de" is read as
        // "app".
        setGlobalCommandLine(1, args.argv);
    } else {
        setGlobalCommandLine(args.argc, args.argv);
    }
    logOpen(settings.log_file.ToString(), settings.log_severity, "browser");
    log(LOGSEVERITY_INFO, "engine starting");

    // 2. The queues, which take posts from here on. The context-initialised notice is the first
    //    UI task, so it runs first in CefRunMessageLoop, after CefInitialize has returned.
    ctx->ui = std::make_shared<TaskQueue>(TID_UI);
    // CefRunMessageLoop and CefShutdown check this owner and refuse to work on another thread.
    ctx->ui->setOwner(std::this_thread::get_id());
    {
        Integration& i = integration();
        std::lock_guard<std::mutex> lock(i.mutex);
        // Takes up a pump that was set before the engine started. One set later reaches the queue
        // through CefSetUIMessagePump.
        if (i.pump) ctx->ui->setTurnHook(i.pump);
    }
    registerQueue(TID_UI, ctx->ui);
    ctx->file.reset(new EngineThread(TID_FILE));
    ctx->io.reset(new EngineThread(TID_IO));
    registerQueue(TID_FILE, ctx->file->queue());
    registerQueue(TID_IO, ctx->io->queue());
    // The context owns the queue and the queue owns this task. A strong pointer here would close a
    // cycle and keep the context alive for as long as the task waits.
    std::weak_ptr<BrowserContext> weak = ctx;
    postFunction(TID_UI, [weak] {
        std::shared_ptr<BrowserContext> c = weak.lock();
        if (c && c->processHandler)
            guardedCall("OnContextInitialized", [&] { c->processHandler->OnContextInitialized(); });
    });

    // 3. The application: command line, schemes, then its handler.
    if (application) {
        // Has to come before the command line becomes read-only, since this is where the
        // application may change it.
        guardedCall("OnBeforeCommandLineProcessing", [&] {
            application->OnBeforeCommandLineProcessing(CefString(), CefCommandLine::GetGlobalCommandLine());
        });
        setGlobalCommandLineReadOnly(true);
        guardedCall("OnRegisterCustomSchemes", [&] {
            registerCustomSchemes([&](CefRefPtr<CefSchemeRegistrar> r) { application->OnRegisterCustomSchemes(r); });
        });
        // The posted notice reads processHandler when it runs, not when it was posted, so setting
        // it here is early enough.
        guardedCall("GetBrowserProcessHandler", [&] { ctx->processHandler = application->GetBrowserProcessHandler(); });
    }
    // Repeated outside the branch so that the command line is locked without an application too.
    setGlobalCommandLineReadOnly(true);
    // The network reads its switches once the application had its say about the command line.
    networkStart(*ctx);
    return true;
}

// Returns at once with a logged error when there is no engine or the caller is not the thread that
// called CefInitialize.
void CefRunMessageLoop() {
    std::shared_ptr<BrowserContext> ctx = browserContext();
    if (!ctx || !ctx->ui->isOwner()) {
        log(LOGSEVERITY_ERROR, "CefRunMessageLoop called outside the engine's UI thread");
        return;
    }
    ctx->ui->run();
}

// Unlike CefRunMessageLoop and CefShutdown, this does not require the UI thread. Without an engine
// it does nothing.
void CefQuitMessageLoop() {
    std::shared_ptr<BrowserContext> ctx = browserContext();
    if (ctx) ctx->ui->quit();
}

// Takes the engine down from the outside in: renderers and network first, then the queues, then
// the objects their tasks could have used. The local pointer keeps the context alive until the
// end, past the reset of g_context.
void CefShutdown() {
    std::shared_ptr<BrowserContext> ctx = browserContext();
    if (!ctx || !ctx->ui->isOwner()) {
        log(LOGSEVERITY_ERROR, "CefShutdown called without a running engine on its UI thread");
        return;
    }
    log(LOGSEVERITY_INFO, "engine shutting down");
    // 1. Renderers exit normally and their reader threads end: no frame or exit notice after this.
    std::vector<std::shared_ptr<RendererHost>> hosts;
    {
        std::lock_guard<std::mutex> lock(ctx->mutex);
        // Copied so that shutdown() runs without the context's mutex, leaving it free for other
        // threads while the renderers end.
        hosts = ctx->hosts;
    }
    for (auto& h : hosts) h->shutdown();
    // Transfers end without further callbacks; factories go; the cookie store is written.
    networkShutdown();
    CefClearSchemeHandlerFactories();
    // 2. Posts fail from here on; FILE and IO release their pending tasks on their own threads.
    registerQueue(TID_UI, nullptr);
    registerQueue(TID_FILE, nullptr);
    registerQueue(TID_IO, nullptr);
    ctx->file.reset();
    ctx->io.reset();
    ctx->ui->close();
    // The UI queue has no thread of its own to empty it, so its pending tasks, and the browsers
    // they hold, are released here on the owner thread.
    ctx->ui->releasePending();
    // 3. Browsers, hosts and handlers are released.
    std::map<int, CefRefPtr<BrowserImpl>> browsers;
    {
        std::lock_guard<std::mutex> lock(ctx->mutex);
        // The swap empties the map under the lock, so findBrowser() gives null from here on and
        // release() runs on each browser without the mutex held.
        browsers.swap(ctx->browsers);
        hosts.clear();
        ctx->hosts.clear();
    }
    for (auto& b : browsers) b.second->release();
    browsers.clear();
    ctx->processHandler = nullptr;
    ctx->app = nullptr;
    clearCustomSchemes();
    {
        std::lock_guard<std::mutex> lock(g_contextMutex);
        // Left until the cleanup is done: until this reset another CefInitialize is refused, and
        // after it a new engine can start.
        g_context.reset();
    }
    log(LOGSEVERITY_INFO, "engine shut down");
    logClose();
}

// May be called from any thread while the engine runs. The browser gets its ids and its place in
// the map at once, but its window and first navigation wait for the UI task, so true means the
// creation was posted, not that it is complete.
bool CefBrowserHost::CreateBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                                   const CefString& url, const CefBrowserSettings&, CefRefPtr<CefRequestContext>) {
    std::shared_ptr<BrowserContext> ctx = browserContext();
    if (!ctx) return false;
    CefRefPtr<BrowserImpl> browser;
    {
        std::lock_guard<std::mutex> lock(ctx->mutex);
        // Both counters are advanced under the lock, which keeps browser and main frame ids unique
        // across threads.
        browser = new BrowserImpl(ctx->nextBrowserId++, ctx->nextFrameId++, client, windowInfo);
        ctx->browsers[browser->GetIdentifier()] = browser;
    }
    return postFunction(TID_UI, [browser, url] { browser->created(url); });
}

// Refuses a malformed origin or an empty protocol, but accepts an empty domain. An entry already
// present counts as success and returns before the broadcast, as the renderers' list would not
// change.
bool CefAddCrossOriginWhitelistEntry(const CefString& source_origin, const CefString& target_protocol,
                                     const CefString& target_domain, bool allow_target_subdomains) {
    std::shared_ptr<BrowserContext> ctx = browserContext();
    std::string origin = source_origin.ToString();
    if (!ctx || !isValidOrigin(origin) || target_protocol.empty()) return false;
    WhitelistEntry e{origin, target_protocol.ToString(), target_domain.ToString(), allow_target_subdomains};
    {
        std::lock_guard<std::mutex> lock(ctx->mutex);
        if (std::find(ctx->whitelist.begin(), ctx->whitelist.end(), e) != ctx->whitelist.end()) return true;
        ctx->whitelist.push_back(e);
    }
    ctx->broadcastWhitelist();
    return true;
}

// The origin is not checked here, since a malformed one cannot have been added and is simply not
// found. A missing entry gives false without a broadcast.
bool CefRemoveCrossOriginWhitelistEntry(const CefString& source_origin, const CefString& target_protocol,
                                        const CefString& target_domain, bool allow_target_subdomains) {
    std::shared_ptr<BrowserContext> ctx = browserContext();
    if (!ctx) return false;
    WhitelistEntry e{source_origin.ToString(), target_protocol.ToString(), target_domain.ToString(),
                     allow_target_subdomains};
    {
        std::lock_guard<std::mutex> lock(ctx->mutex);
        auto it = std::find(ctx->whitelist.begin(), ctx->whitelist.end(), e);
        if (it == ctx->whitelist.end()) return false;
        ctx->whitelist.erase(it);
    }
    ctx->broadcastWhitelist();
    return true;
}

// Broadcasts the now empty list, which is sent even when there was nothing to clear.
bool CefClearCrossOriginWhitelist() {
    std::shared_ptr<BrowserContext> ctx = browserContext();
    if (!ctx) return false;
    {
        std::lock_guard<std::mutex> lock(ctx->mutex);
        ctx->whitelist.clear();
    }
    ctx->broadcastWhitelist();
    return true;
}

// Stored for the next CefInitialize and also handed to the queue of a running engine. The
// integration lock is released before the context is looked up, so the two locks are not nested
// here.
void CefSetUIMessagePump(std::function<void()> drain) {
    Integration& i = integration();
    {
        std::lock_guard<std::mutex> lock(i.mutex);
        i.pump = drain;
    }
    std::shared_ptr<BrowserContext> ctx = browserContext();
    if (ctx) ctx->ui->setTurnHook(std::move(drain));
}

// Does nothing when no engine runs, so the window layer can call it before start-up and after
// shutdown.
void CefWakeUIMessageLoop() {
    std::shared_ptr<BrowserContext> ctx = browserContext();
    if (ctx) ctx->ui->wake();
}

// Both functions are replaced under one lock, so a reader does not see a new one beside an old
// one. An empty create function brings back the counted handles of createBrowserWindow.
void CefSetWindowFactory(std::function<cef_window_handle_t(const CefWindowInfo&)> create,
                         std::function<void(cef_window_handle_t)> destroy) {
    Integration& i = integration();
    std::lock_guard<std::mutex> lock(i.mutex);
    i.createWindow = std::move(create);
    i.destroyWindow = std::move(destroy);
}
