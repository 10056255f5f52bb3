#include "cef/engine/browser/BrowserProcess.h"

#include <gtk/gtk.h>

#include "cef/engine/browser/BrowserContext.h"
#include "cef/engine/browser/BrowserImpl.h"
#include "cef/engine/browser/Integration.h"
#include "cef/engine/browser/RendererHost.h"
#include "cef/engine/browser/RendererRequests.h"
#include "cef/engine/network/Network.h"
#include "cef/engine/network/SchemeFactories.h"
#include "cef/engine/runtime/CommandLine.h"
#include "cef/engine/runtime/CustomSchemes.h"
#include "cef/engine/runtime/EngineLog.h"
#include "cef/engine/runtime/GuardedCall.h"
#include "cef/engine/runtime/Tasks.h"
#include "cef/engine/runtime/ThreadRegistry.h"
#include "cef/engine/wire/ValueCodec.h"

namespace cef_engine {
namespace {

// The start of a web process (TID_UI, in WebKit's initialize-web-extensions): its renderer command
// line (the program, --type=renderer first, the engine's switches, then what the client adds) and
// the extra info the client writes. A value that would let the child misread its role is left out.
RendererListener::Launch rendererLaunch() {
    RendererListener::Launch launch;
    std::shared_ptr<BrowserContext> ctx = browserContext();
    if (!ctx) return launch;
    CefRefPtr<CefCommandLine> cmd = new CommandLineImpl;
    cmd->SetProgram(globalCommandLine()->GetProgram());
    cmd->AppendSwitchWithValue("type", "renderer");
    for (const auto& sw : ctx->childSwitches()) {
        const std::string& v = sw.second;
        if (v.find("--type=") != std::string::npos || v.find("--waitDebugger=") != std::string::npos) {
            log(LOGSEVERITY_ERROR, "switch --" + sw.first + " left off the renderer's command line: its value "
                                   "would be read as a process role");
            continue;
        }
        cmd->AppendSwitchWithValue(sw.first, v);
    }
    CefRefPtr<CefListValue> extraInfo = CefListValue::Create();
    if (ctx->processHandler) {
        guardedCall("OnBeforeChildProcessLaunch", [&] { ctx->processHandler->OnBeforeChildProcessLaunch(cmd); });
        guardedCall("OnRenderProcessThreadCreated",
                    [&] { ctx->processHandler->OnRenderProcessThreadCreated(extraInfo); });
    }
    std::vector<CefString> words;
    cmd->GetArgv(words);
    for (const CefString& w : words) launch.argv.push_back(w.ToString());
    if (!encodeList(extraInfo.get(), launch.extraInfo)) {
        log(LOGSEVERITY_ERROR, "the renderer's extra info nests too deep; it gets an empty list");
        launch.extraInfo.clear();
        encodeList(CefListValue::Create().get(), launch.extraInfo);
    }
    return launch;
}

}  // namespace

bool startBrowserProcess(const CefMainArgs& args, const CefSettings& settings, CefRefPtr<CefApp> application) {
    if (settings.single_process || settings.multi_threaded_message_loop) {
        log(LOGSEVERITY_ERROR, "CefInitialize: single_process and multi_threaded_message_loop are not supported");
        return false;
    }
    auto ctx = std::make_shared<BrowserContext>();
    if (!setBrowserContext(ctx)) {
        log(LOGSEVERITY_ERROR, "CefInitialize called while the engine runs");
        return false;
    }
    ctx->settings = settings;
    ctx->app = application;

    // 1. The command line and the log.
    if (settings.command_line_args_disabled && args.argc > 0) {
        setGlobalCommandLine(1, args.argv);
    } else {
        setGlobalCommandLine(args.argc, args.argv);
    }
    logOpen(settings.log_file.ToString(), settings.log_severity, "browser", true);
    log(LOGSEVERITY_INFO, "engine starting");
    // The pages paint in windows: without a display there is nothing to run in.
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = g_getenv("DISPLAY");
        log(LOGSEVERITY_ERROR, std::string("CefInitialize failed: no display (DISPLAY=") + (display ? display : "") +
                                   "); the pages need a window system");
        logClose();
        setBrowserContext(nullptr);
        return false;
    }

    // 2. The queues, which take posts from here on. The context-initialised notice is the first
    //    UI task, so it runs first in CefRunMessageLoop, after CefInitialize has returned. The UI
    //    queue runs on GLib's loop, with GTK and WebKit.
    ctx->ui = std::make_shared<TaskQueue>(TID_UI);
    ctx->ui->setOwner(std::this_thread::get_id());
    ctx->uiLoop.reset(new GLibQueueSource(ctx->ui));
    if (std::function<void()> pump = uiMessagePump()) ctx->ui->setTurnHook(pump);
    registerQueue(TID_UI, ctx->ui);
    ctx->file.reset(new EngineThread(TID_FILE));
    ctx->io.reset(new EngineThread(TID_IO));
    registerQueue(TID_FILE, ctx->file->queue());
    registerQueue(TID_IO, ctx->io->queue());
    std::weak_ptr<BrowserContext> weak = ctx;
    postFunction(TID_UI, [weak] {
        std::shared_ptr<BrowserContext> c = weak.lock();
        if (c && c->processHandler)
            guardedCall("OnContextInitialized", [&] { c->processHandler->OnContextInitialized(); });
    });

    // 3. The application: command line, schemes, then its handler.
    if (application) {
        guardedCall("OnBeforeCommandLineProcessing", [&] {
            application->OnBeforeCommandLineProcessing(CefString(), globalCommandLine().get());
        });
        setGlobalCommandLineReadOnly(true);
        guardedCall("OnRegisterCustomSchemes", [&] {
            registerCustomSchemes([&](CefRefPtr<CefSchemeRegistrar> r) { application->OnRegisterCustomSchemes(r); });
        });
        guardedCall("GetBrowserProcessHandler", [&] { ctx->processHandler = application->GetBrowserProcessHandler(); });
    }
    setGlobalCommandLineReadOnly(true);
    // The network and the pages read their switches once the application had its say about the
    // command line.
    networkStart(settings);
    ctx->web.reset(new WebContext(settings, ctx->whitelist, globalCommandLine()->HasSwitch("disable-gpu"),
                                  &BrowserImpl::webProcessConnected, &rendererLaunch));
    return true;
}

void runUiLoop() {
    std::shared_ptr<BrowserContext> ctx = browserContext();
    if (!ctx || !ctx->ui->isOwner()) {
        log(LOGSEVERITY_ERROR, "CefRunMessageLoop called outside the engine's UI thread");
        return;
    }
    ctx->uiLoop->run();
}

void quitUiLoop() {
    std::shared_ptr<BrowserContext> ctx = browserContext();
    // The queue's quit ends the GLib loop's run; the queue outlives the loop, so any thread may.
    if (ctx) ctx->ui->quit();
}

void shutdownBrowserProcess() {
    std::shared_ptr<BrowserContext> ctx = browserContext();
    if (!ctx || !ctx->ui->isOwner()) {
        log(LOGSEVERITY_ERROR, "CefShutdown called without a running engine on its UI thread");
        return;
    }
    log(LOGSEVERITY_INFO, "engine shutting down");
    // Nothing the pages send as their views go reaches the network.
    if (ctx->web) ctx->web->closeNetwork();
    // 1. Queued tasks stop here, however long what follows takes: FILE (client tasks only) refuses
    //    posts and its thread ends after the task it is running; IO drops what is queued but keeps
    //    serving the engine's own work until the network has stopped. Both release the tasks on
    //    their own threads, which still count as FILE and IO while they do.
    ctx->file->queue()->close();
    ctx->io->queue()->dropPending();
    // 2. The web processes' connections close (each ends its renderer role) and their reader
    //    threads end: no frame or close notice after this.
    std::vector<std::shared_ptr<RendererHost>> hosts;
    {
        std::lock_guard<std::mutex> lock(ctx->mutex);
        hosts = ctx->hosts;
    }
    for (auto& h : hosts) h->shutdown();
    // Transfers end without further callbacks; factories go; the cookie store is written. The
    // renderers' requests are forgotten first, on TID_IO, where the network cancels their loads.
    postFunction(TID_IO, [] { forgetRendererRequests(); });
    networkShutdown();
    clearSchemeFactories();
    // 3. Posts fail from here on; FILE and IO release their pending tasks on their own threads.
    registerQueue(TID_UI, nullptr);
    registerQueue(TID_FILE, nullptr);
    registerQueue(TID_IO, nullptr);
    ctx->file.reset();
    ctx->io.reset();
    ctx->ui->close();
    ctx->ui->releasePending();
    // 4. Browsers still open are closed (OnBeforeClose), then they, the hosts and the handlers are
    //    released.
    std::map<int, CefRefPtr<BrowserImpl>> browsers;
    {
        std::lock_guard<std::mutex> lock(ctx->mutex);
        browsers.swap(ctx->browsers);
        hosts.clear();
        ctx->hosts.clear();
    }
    for (auto& b : browsers) b.second->closeAtShutdown();
    browsers.clear();
    // The views are gone; their web processes end with the context.
    ctx->web.reset();
    ctx->uiLoop.reset();
    ctx->processHandler = nullptr;
    ctx->app = nullptr;
    clearCustomSchemes();
    setBrowserContext(nullptr);
    log(LOGSEVERITY_INFO, "engine shut down");
    logClose();
}

bool createBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client, const CefString& url) {
    std::shared_ptr<BrowserContext> ctx = browserContext();
    if (!ctx) return false;
    CefRefPtr<BrowserImpl> browser;
    {
        std::lock_guard<std::mutex> lock(ctx->mutex);
        browser = new BrowserImpl(ctx->nextBrowserId++, ctx->nextFrameId++, client, windowInfo);
        ctx->browsers[browser->GetIdentifier()] = browser;
    }
    return postFunction(TID_UI, [browser, url] { browser->created(url); });
}

}  // namespace cef_engine
