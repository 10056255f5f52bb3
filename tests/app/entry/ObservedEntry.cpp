// The program's own entry, observed: every log record of the browser and the renderer process is
// printed as it is made ("B:log <line>", "R:log <line>"), also those made after a process stopped
// writing its log file, and every text the renderer's message queue takes is printed
// ("R:queued <text>", percent-encoded) and left there for the page. Built as "tarsek-music" in a
// folder of its own, so that the program sees its usual name. TARSEK_TEST_SCENARIO adds one
// scenario, started on the browser's UI thread once the main browser is requested and on the
// renderer thread once the renderer has its browser:
//   metrics  client-action metrics reported from each of those threads and from a worker thread
//            beside each ("browserUi", "browserWorker", "rendererThread", "rendererWorker"), and
//            in the renderer a metric record's own report (a "pageLoaded" of page type
//            "rendererRecord"); the browser first signs a customer in ("C1", device "D1") and
//            stores the device credentials named by TARSEK_TEST_TOKEN_FILE and
//            TARSEK_TEST_KEY_FILE, so that the reporter sends them
//   pump     a signal emitted on a thread-pool thread towards an object of the thread, queued;
//            "B:pumped onUI=<0|1>" or "R:pumped onRenderer=<0|1>" when it arrives
//   retry    a request to https://www.tarsek.com/retried/<browser|renderer> under the retry policy
//            of the service clients (with no wait), "retried onIO=<0|1> onRenderer=<0|1> body=<body>"
//            when it reports
//   engine   what the engine layer says it runs with in this process: "settings <field>=<value>
//            ...", then one "scheme <name>" per declared scheme and one "whitelist <source>
//            <protocol> <domain> <subdomains 0|1>" per cross-origin whitelist entry
// Two scenarios end the renderer from outside:
//   renderer-ends  the main browser's renderer crashes once the page's console says "demo
//                  finished" and again once the crash page has loaded ("B:renderer crashed=<0|1>"
//                  each time)
//   renderer-reloads  the main browser's renderer is killed once the page's console says "kill
//                  the renderer" ("B:renderer killed=<0|1>"), and once the crash page has loaded
//                  the page it showed is loaded again ("B:page reloaded <url>"), as a user would
//                  reload the program's page after a crash of its renderer
// One loads the program's page again after a failure:
//   error-page-reloads  once the load-error page has loaded the first time, the start page it
//                  stands for is loaded again ("B:page reloaded <url>"), as a user would try again
// One answers the page's menu as a user would:
//   desktop  the user picks "Play" in the first pop-up menu the page shows
// Every change of the process's customer info is printed as the process holds it afterwards
// ("customer <id> <marketplace> <device id> premium=<0|1> nuvex=<0|1> maxTracks=<n>"), in the
// browser also the ones the renderer's page made.
// Nothing is opened or started on the desktop: each shell call is printed instead ("B:shell
// <operation> <file> [arguments]"), and a program's start fails, as no program it names exists.
// The browser prints its main window after each main-frame load end and after each hand-over of a
// later start: "B:window visible=<0|1> rect=<left>,<top>,<right>,<bottom> foreground=<0|1>
// work=<left>,<top>,<right>,<bottom> view=<0|1> show=<n>", the work area that of the window's
// monitor, view whether the main browser's view shows in it, show the window's placement's show
// command (1 normal, 2 minimised, 3 maximised); and once a main-frame load has started (its document
// committed) the same as "B:committed window ...". Two
// scenarios act on the window as a user would, once it has been shown:
//   away     the user switches to another program ("B:window ..." again afterwards)
//   close    the user closes the window twice in a row
// The browser ends only after its web processes did (or 10 s), so that the renderers' last lines,
// which come after the browser's own end, are printed too.
// One takes the test's commands, a line each on standard input, on the browser's UI thread:
//   commands  "script <code>" runs <code> in the main frame; "drop <path>" drops that file onto
//             the main window as a file manager would ("B:dropped=<0|1>"); "close" clicks the main
//             window's close button; "crash" crashes the main browser's renderer ("B:renderer
//             crashed=<0|1>"); "fill-disk" has every write of the store's files fail with ENOSPC
//             from then on, as when the disk fills up ("B:disk filled"); "hold-shutdown" makes the
//             next shutdown wait, on the toolkit's pool, until the file TARSEK_TEST_RELEASE_FILE
//             names exists (90 s at most; "B:shutdown held"); "window" prints the main window
//             ("B:window ...") as it is now
// The renderer prints the command line the browser gave it first: "R:argv <argument> ...", each
// percent-encoded.
// One scenario acts at the first of those points, shown or not:
//   engine-close  the user closes the engine's top-level window of the main browser ("B:engine
//                 window closed")
// One makes the browser's local storage meet a full disk from the start:
//   full-disk  every write of the store's files fails with ENOSPC, so the store cannot be opened
// One makes a rebuild of the store at its open wait until the file TARSEK_TEST_RELEASE_FILE names
// exists (90 s at most), as a large store's takes long ("B:repair held", then "B:repair done"):
//   held-repair
// Two make the browser's per-user folders fail, as a profile the user cannot write would:
//   locked-profile  each folder the start makes fails with EACCES
//   full-profile    each fails with ENOSPC
// With "--snapshot-to=<file>" the browser writes what its main browser's view shows to that file
// as a PNG after the first main-frame load end ("B:snapshot <width>x<height> saved=<0|1>"); with
// "--snapshot-on=<text>" as well, at the first line of its log that holds the text instead.
#include "entry/ObservedEntry.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QObject>
#include <QSocketNotifier>
#include <QThreadPool>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "ProgramFixture.h"
#include "Util/src/LogStream.h"
#include "Util/src/Storage.h"
#include "app/App.h"
#include "app/BrowserProcess.h"
#include "ipc/CustomerInfo.h"
#include "app/ProcessEntry.h"
#include "app/RendererEntry.h"
#include "ipc/ProcessType.h"
#include "app/RenderProcess.h"
#include "app/WindowManager.h"
#include "net/DeviceCredentials.h"
#include "net/ExponentialRetryPolicy.h"
#include "net/PageLoadedMetric.h"
#include "net/URLRequest.h"
#include "net/URLRequestUtil.h"
#include "platform/cef/cef_runnable.h"
#include "platform/cef/testing/cef_test_hooks.h"
#include "platform/win32/testing/ScriptedUser.h"
#include "platform/win32/shell/Shell.h"
#include "platform/win32/windows/Window.h"
#include "storage/ValueStorage.h"
#include "storage/VorlynEnv.h"

using namespace Vorlyn;

namespace {

void say(const QByteArray& text) {
    const QByteArray line = (isRendererProcess() ? "R:" : "B:") + text + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

void report(const char* action) {
    CefRefPtr<CefDictionaryValue> details = CefDictionaryValue::Create();
    details->SetString("thread", action);
    App::instance()->reportClientActionMetric(action, 1700000000, details);
}

std::string fileText(const char* variable) {
    QFile file(QString::fromLocal8Bit(qgetenv(variable)));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// What the reporter needs to send: a customer signed in and the device credentials to sign with.
void signInForMetrics() {
    DeviceCredentials::saveCredentials(fileText("TARSEK_TEST_TOKEN_FILE"), fileText("TARSEK_TEST_KEY_FILE"));
    CustomerInfo::instance().setCustomerInfo("C1", "", "D1", false, false, 0);
}

void reportMetrics(const char* onThread, const char* onWorker) {
    report(onThread);
    std::thread worker([onWorker] { report(onWorker); });
    worker.join();
}

// A queued signal from a pool thread to an object of this thread, which only the pump delivers.
void pumpSignal(CefThreadId thread, const char* label) {
    QObject* receiver = new QObject;
    QThreadPool::globalInstance()->start([receiver, thread, label] {
        QMetaObject::invokeMethod(
            receiver,
            [receiver, thread, label] {
                say(QByteArray("pumped ") + label + "=" + (CefCurrentlyOn(thread) ? "1" : "0"));
                receiver->deleteLater();
            },
            Qt::QueuedConnection);
    });
}

void reportEngine() {
    const CefSettings s = CefTestEngineSettings();
    say(QStringLiteral("settings log_file=%1 cache_path=%2 locale=%3 user_agent=%4 log_severity=%5 stack=%6 "
                       "command_line_args_disabled=%7 single_process=%8 windowless=%9 no_sandbox=%10 "
                       "multi_threaded_message_loop=%11 background_color=%12")
            .arg(QString::fromStdString(s.log_file.ToString()), QString::fromStdString(s.cache_path.ToString()),
                 QString::fromStdString(s.locale.ToString()), QString::fromStdString(s.user_agent.ToString()))
            .arg(s.log_severity)
            .arg(s.uncaught_exception_stack_size)
            .arg(s.command_line_args_disabled)
            .arg(s.single_process)
            .arg(s.windowless_rendering_enabled)
            .arg(s.no_sandbox)
            .arg(s.multi_threaded_message_loop)
            .arg(s.background_color, 8, 16, QLatin1Char('0'))
            .toUtf8());
    for (const CefString& scheme : CefTestDeclaredSchemes())
        say("scheme " + QByteArray::fromStdString(scheme.ToString()));
    for (const CefTestWhitelistEntry& e : CefTestCrossOriginWhitelist())
        say("whitelist " + QByteArray::fromStdString(e.source_origin.ToString()) + ' ' +
            QByteArray::fromStdString(e.target_protocol.ToString()) + ' ' +
            QByteArray::fromStdString(e.target_domain.ToString()) + ' ' + (e.allow_target_subdomains ? '1' : '0'));
    say("engine reported");
}

// Says where a retried request reported, and what.
class RetryReporter : public URLRequestClient {
public:
    void OnRequestComplete(CefRefPtr<URLRequest>, const std::vector<char>& data) override {
        say("retried onIO=" + QByteArray(CefCurrentlyOn(TID_IO) ? "1" : "0") +
            " onRenderer=" + (CefCurrentlyOn(TID_RENDERER) ? "1" : "0") + " body=" + QByteArray(data.data(), int(data.size())));
    }
    void OnRequestError(CefRefPtr<URLRequest>, cef_errorcode_t error, HTTPStatus::Code status,
                        const std::vector<char>&) override {
        say("retried failed error=" + QByteArray::number(error) + " status=" + QByteArray::number(status));
    }
    IMPLEMENT_REFCOUNTING(RetryReporter);
};

// A request whose first answer is a server error, retried at once under the service clients'
// policy from this engine thread.
void startRetriedRequest(const char* process) {
    static CefRefPtr<URLRequest> request;
    request = createURLRequest(createCefRequest(QByteArray("https://www.tarsek.com/retried/").append(process).toStdString(), 0, "GET"),
                               new RetryReporter, new ExponentialRetryPolicy([] { return 0.0; }));
}

HWND mainWindow();
CefRefPtr<CefFrame> mainFrame();
void crashRenderer();
void sayWindow(const char* prefix);

// How long a held step waits for the test's file at the most.
constexpr int kHoldMs = 90000;

// Waits until the file TARSEK_TEST_RELEASE_FILE names exists, or kHoldMs have passed.
void waitForRelease(const QString& file) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHoldMs);
    while (!QFile::exists(file) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

QString releaseFile() { return QString::fromLocal8Bit(qgetenv("TARSEK_TEST_RELEASE_FILE")); }

// A shutdown as slow as the test needs: the shutdown waits for the toolkit's pool, here for a task
// that ends once the test's file exists.
void holdShutdown() {
    App::instance()->setThreadPoolWaitMs(kHoldMs);
    QThreadPool::globalInstance()->start([file = releaseFile()] { waitForRelease(file); });
    say("shutdown held");
}

// A rebuild of the store at its open as slow as the test needs, as a large store's is.
void holdRepairs() {
    ValueStorage::setRepairRunner([](const std::function<void()>& repair) {
        say("repair held");
        waitForRelease(releaseFile());
        repair();
        say("repair done");
    });
}

void runCommand(const QByteArray& command) {
    if (command.startsWith("script ")) {
        if (CefRefPtr<CefFrame> frame = mainFrame())
            frame->ExecuteJavaScript(command.mid(7).toStdString(), frame->GetURL(), 0);
    } else if (command.startsWith("drop ")) {
        const bool dropped = Win32::ScriptedUser::dropFiles(mainWindow(), {QString::fromUtf8(command.mid(5)).toStdWString()});
        say(QByteArray("dropped=") + (dropped ? "1" : "0"));
    } else if (command == "close") {
        Win32::ScriptedUser::closeWindow(mainWindow());
    } else if (command == "crash") {
        crashRenderer();
    } else if (command == "hold-shutdown") {
        holdShutdown();
    } else if (command == "window") {
        sayWindow("");
    } else if (command == "fill-disk") {
        leveldb::VorlynEnv::instance()->failWritesWith(ENOSPC);
        say("disk filled");
    }
}

// The test's commands, read as they come; the reader lives as long as the process.
void readCommands() {
    static QSocketNotifier* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(input, &QSocketNotifier::activated, [] {
        static QByteArray pending;
        char buffer[512];
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            input->setEnabled(false);
            return;
        }
        pending.append(buffer, int(got));
        for (int end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QByteArray command = pending.left(end);
            pending.remove(0, end + 1);
            runCommand(command);
        }
    });
}

void runScenario(const QByteArray& scenario) {
    const bool renderer = isRendererProcess();
    if (scenario == "metrics") {
        if (!renderer)
            signInForMetrics();
        reportMetrics(renderer ? "rendererThread" : "browserUi", renderer ? "rendererWorker" : "browserWorker");
        if (renderer)
            PageLoadedMetric(L"Linux", L"rendererRecord", 1520, L"").report();
    } else if (scenario == "pump") {
        pumpSignal(renderer ? TID_RENDERER : TID_UI, renderer ? "onRenderer" : "onUI");
    } else if (scenario == "engine") {
        reportEngine();
    } else if (scenario == "retry") {
        startRetriedRequest(renderer ? "renderer" : "browser");
    } else if (scenario == "desktop" && !renderer) {
        Win32::ScriptedUser::pickNextMenuItem(L"Play");
    } else if (scenario == "commands" && !renderer) {
        readCommands();
    }
}

CefRefPtr<CefBrowser> mainBrowser() {
    CefRefPtr<WindowManager> manager = App::instance() ? App::instance()->getWindowManager() : nullptr;
    return manager ? manager->getBrowser() : nullptr;
}

// Kills the main browser's renderer (SIGKILL), as the system would end a process gone wrong.
void killRenderer() {
    CefRefPtr<CefBrowser> browser = mainBrowser();
    say(QByteArray("renderer killed=") + (browser && CefTestEndRenderer(browser, CefTestRendererEnd::Kill) ? "1" : "0"));
}

// Crashes the main browser's renderer (SIGSEGV), as a fault of the page's code would.
void crashRenderer() {
    CefRefPtr<CefBrowser> browser = mainBrowser();
    say(QByteArray("renderer crashed=") +
        (browser && CefTestEndRenderer(browser, CefTestRendererEnd::Crash) ? "1" : "0"));
}

CefRefPtr<CefFrame> mainFrame() {
    CefRefPtr<CefBrowser> browser = mainBrowser();
    return browser ? browser->GetMainFrame() : nullptr;
}

// The page the renderer showed when it was killed for a reload.
CefString& pageToReload() {
    static CefString url;
    return url;
}

void killRendererForReload() {
    CefRefPtr<CefFrame> frame = mainFrame();
    if (frame)
        pageToReload() = frame->GetURL();
    killRenderer();
}

void reloadPage() {
    CefRefPtr<CefFrame> frame = mainFrame();
    if (!frame || pageToReload().empty())
        return;
    frame->LoadURL(pageToReload());
    say("page reloaded " + QByteArray::fromStdString(pageToReload().ToString()));
    pageToReload() = CefString();
}

// The load-error page stands under the start page's URL with a query of its own.
void reloadStartPage() {
    static bool reloaded = false;
    CefRefPtr<CefFrame> frame = mainFrame();
    if (reloaded || !frame)
        return;
    reloaded = true;
    const std::string shown = frame->GetURL().ToString();
    pageToReload() = shown.substr(0, shown.find('?'));
    reloadPage();
}

HWND mainWindow() {
    CefRefPtr<WindowManager> manager = App::instance() ? App::instance()->getWindowManager() : nullptr;
    return manager ? manager->getNativeWindowHandle() : nullptr;
}

void sayWindow(const char* prefix) {
    HWND window = mainWindow();
    RECT r;
    GetWindowRect(window, &r);
    MONITORINFO monitor;
    monitor.cbSize = sizeof(monitor);
    if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor))
        monitor.rcWork = RECT{0, 0, 0, 0};
    const auto text = [](const RECT& rect) {
        return QStringLiteral("%1,%2,%3,%4").arg(rect.left).arg(rect.top).arg(rect.right).arg(rect.bottom);
    };
    CefRefPtr<CefBrowser> browser = mainBrowser();
    const bool view = browser && IsWindowVisible(static_cast<HWND>(browser->GetHost()->GetWindowHandle()));
    WINDOWPLACEMENT placement;
    placement.length = sizeof(placement);
    if (!GetWindowPlacement(window, &placement))
        placement.showCmd = 0;
    say(QStringLiteral("%1window visible=%2 rect=%3 foreground=%4 work=%5 view=%6 show=%7")
            .arg(QLatin1String(prefix))
            .arg(IsWindowVisible(window) ? 1 : 0)
            .arg(text(r), GetForegroundWindow() == window && window ? QStringLiteral("1") : QStringLiteral("0"),
                 text(monitor.rcWork), view ? QStringLiteral("1") : QStringLiteral("0"))
            .arg(placement.showCmd)
            .toUtf8());
}

// The value of the switch `name` ("--<name>=<value>"), or none.
QString switchValue(const QString& name) {
    for (const QString& argument : QCoreApplication::arguments())
        if (argument.startsWith(name))
            return argument.mid(name.size());
    return QString();
}

QString snapshotFile() { return switchValue(QStringLiteral("--snapshot-to=")); }

// Writes what the main browser's view shows to the snapshot file, once.
void takeSnapshot() {
    static bool taken = false;
    const QString file = snapshotFile();
    CefRefPtr<CefBrowser> browser = mainBrowser();
    if (taken || file.isEmpty() || !browser)
        return;
    taken = true;
    CefTestSnapshot(browser, [file](int width, int height, std::vector<uint32_t> argb) {
        // The engine's pixels are the picture format's own: premultiplied 0xAARRGGBB words.
        QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < height; ++y)
            std::memcpy(image.scanLine(y), argb.data() + size_t(y) * size_t(width), size_t(width) * sizeof(uint32_t));
        const bool saved = width > 0 && height > 0 && image.save(file, "PNG");
        say(QStringLiteral("snapshot %1x%2 saved=%3").arg(width).arg(height).arg(saved ? 1 : 0).toUtf8());
    });
}

// After the load's or the hand-over's own handling, which logged the line that brought us here.
void windowHandled() {
    sayWindow("");
    static bool acted = false;
    const QByteArray scenario = qgetenv("TARSEK_TEST_SCENARIO");
    if (!acted && scenario == "engine-close" && mainBrowser()) {
        acted = true;
        CefTestCloseWindow(mainBrowser());
        say("engine window closed");
    }
    if (acted || !IsWindowVisible(mainWindow()))
        return;
    acted = true;
    if (scenario == "away") {
        Win32::ScriptedUser::switchToAnotherProgram();
        sayWindow("");
    } else if (scenario == "close") {
        Win32::ScriptedUser::closeWindow(mainWindow());
        Win32::ScriptedUser::closeWindow(mainWindow());
    }
}

void observe(const QString& line) {
    say("log " + line.toUtf8().replace('\n', ' '));
    const QByteArray scenario = qgetenv("TARSEK_TEST_SCENARIO");
    if (isRendererProcess() && line.contains(QLatin1String("function Vorlyn::RenderProcess::OnRenderThreadCreated"))) {
        // Logged first in that callback, before the start-up arguments are queued.
        NativeMessageQueue& queue = RenderProcess::instance()->getNativeMessageQueue();
        QObject::connect(&queue, &NativeMessageQueue::signalMessageAdded,
                         [&queue] { say("queued " + queue.messages().last().toUtf8().toPercentEncoding()); });
    }
    const bool started = (isRendererProcess() && line.contains(QLatin1String("function Vorlyn::RenderProcess::OnBrowserCreated"))) ||
                         (isBrowserProcess() && line.contains(QLatin1String(" : CreateBrowser : ")));
    if (started && !scenario.isEmpty())
        CefPostTask(isRendererProcess() ? TID_RENDERER : TID_UI, NewCefRunnableFunction(runScenario, scenario));
    if (scenario == "renderer-ends" && isBrowserProcess() &&
        ((line.contains(QLatin1String(" : JsConsole : ")) && line.contains(QLatin1String("demo finished"))) ||
         line.contains(QLatin1String("OnLoadEnd URL: data:"))))
        CefPostTask(TID_UI, NewCefRunnableFunction(crashRenderer));
    if (scenario == "renderer-reloads" && isBrowserProcess()) {
        if (line.contains(QLatin1String(" : JsConsole : ")) && line.contains(QLatin1String("kill the renderer")))
            CefPostTask(TID_UI, NewCefRunnableFunction(killRendererForReload));
        else if (line.contains(QLatin1String("OnLoadEnd URL: data:")))
            CefPostTask(TID_UI, NewCefRunnableFunction(reloadPage));
    }
    if (scenario == "error-page-reloads" && isBrowserProcess() && line.contains(QLatin1String("OnLoadEnd URL: ")) &&
        line.contains(QLatin1String("?sadCloud=true")))
        CefPostTask(TID_UI, NewCefRunnableFunction(reloadStartPage));
    if (isBrowserProcess()) {
        const QString snapshotCue = switchValue(QStringLiteral("--snapshot-on="));
        if (line.contains(snapshotCue.isEmpty() ? QStringLiteral("OnLoadEnd is main frame: 1") : snapshotCue))
            CefPostTask(TID_UI, NewCefRunnableFunction(takeSnapshot));
    }
    if (isBrowserProcess() && (line.contains(QLatin1String("OnLoadEnd is main frame: 1")) ||
                               line.contains(QLatin1String("Received Msg From Another instance: "))))
        CefPostTask(TID_UI, NewCefRunnableFunction(windowHandled));
    else if (isBrowserProcess() && line.contains(QLatin1String("OnLoadStart is main frame: 1")))
        CefPostTask(TID_UI, NewCefRunnableFunction(sayWindow, "committed "));
}

void sayCustomer() {
    const CustomerInfo::State s = CustomerInfo::instance().state();
    say(QStringLiteral("customer %1 %2 %3 premium=%4 nuvex=%5 maxTracks=%6")
            .arg(QString::fromStdString(s.customerId), QString::fromStdString(s.marketplaceId),
                 QString::fromStdString(s.deviceId))
            .arg(s.premiumAccount ? 1 : 0)
            .arg(s.nuvexMusicEligible ? 1 : 0)
            .arg(s.maxTrackCount)
            .toUtf8());
}

// Prints what this process logs, its customer changes and its shell calls, from before the entry on.
void observeProcess() {
    QObject::connect(&Logging::instance(), &Logging::log, observe);
    CustomerInfo::instance().connect(sayCustomer);
    // No program this build could start exists (no helper lies beside it), so starts fail as they
    // would.
    static Win32::ScopedShellRecorder shell(false, [](const Win32::ShellAction& action) {
        QString line = QStringLiteral("shell %1 %2").arg(QString::fromStdWString(action.operation),
                                                         QString::fromStdWString(action.file));
        for (const std::wstring& argument : action.arguments)
            line += QLatin1Char(' ') + QString::fromStdWString(argument);
        say(line.toUtf8());
    });
}

// A renderer ends its role once its browser has gone, after the browser's own end: the observed
// browser waits for its web processes (10 s at most), so that one output holds the last lines of
// both.
void waitForWebProcesses() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (qint64 pid : Fixture::webProcessesOf(getpid())) {
        const int fd = int(syscall(SYS_pidfd_open, pid_t(pid), 0));
        if (fd < 0)
            continue;
        pollfd ended = {fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        poll(&ended, 1, int(std::max<qint64>(0, left.count())));
        close(fd);
    }
}

}  // namespace

int observedMain(int argc, char* argv[]) {
    observeProcess();
    const QByteArray scenario = qgetenv("TARSEK_TEST_SCENARIO");
    if (scenario == "full-disk")
        leveldb::VorlynEnv::instance()->failWritesWith(ENOSPC);
    else if (scenario == "locked-profile")
        Storage::FailFolderCreationWith(EACCES);
    else if (scenario == "full-profile")
        Storage::FailFolderCreationWith(ENOSPC);
    else if (scenario == "held-repair")
        holdRepairs();
    const int code = processEntry(argc, argv);
    waitForWebProcesses();
    return code;
}

int observedRendererStart(int argc, char* argv[]) {
    observeProcess();
    QByteArray arguments;
    for (int i = 0; i < argc; ++i)
        arguments += ' ' + QByteArray(argv[i]).toPercentEncoding();
    std::fprintf(stdout, "R:argv%s\n", arguments.constData());
    std::fflush(stdout);
    return rendererStart(argc, argv);
}
