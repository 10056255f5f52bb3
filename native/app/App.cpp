#include "app/App.h"

#include <QDataStream>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QThreadPool>

#include <chrono>

#include "Util/src/CrashReportingWinClient.h"
#include "Util/src/Globalization.h"
#include "Util/src/LogStream.h"
#include "Util/src/QtLocalPeer.h"
#include "Util/src/Storage.h"
#include "storage/StorageImplHolder.h"
#include "Util/src/Version.h"
#include "Util/src/WindowsVersionUtil.h"
#include "app/BrowserProcess.h"
#include "app/CustomSchemeHandlerFactory.h"
#include "app/EngineWindows.h"
#include "app/Gpu.h"
#include "ipc/ProcessMessageRouter.h"
#include "ipc/ProcessMessageUtil.h"
#include "ipc/ProcessType.h"
#include "app/RenderProcess.h"
#include "app/StopMessage.h"
#include "app/StartSign.h"
#include "app/WindowManager.h"
#include "content/LyricsCache.h"
#include "net/Metric.h"
#include "platform/cef/cef_origin_whitelist.h"
#include "platform/cef/cef_runnable.h"
#include "platform/win32/system/Console.h"
#include "platform/win32/windows/GtkSession.h"

namespace Vorlyn {

namespace {

// Taken while the process's static data is initialised: the process's start, near enough.
const std::chrono::steady_clock::time_point g_processStart = std::chrono::steady_clock::now();

constexpr int kSendTimeoutMs = 1000;
constexpr int kKillAllWaitMs = 2000;
constexpr int kKillAllPollMs = 10;
// How long a later start waits on a running instance that takes no start: its shutdown may wait
// two seconds for the toolkit's pool, then for the engine, much longer on a busy machine.
constexpr int kTakeOverWaitMs = 60000;
constexpr int kTakeOverPollMs = 200;
constexpr int kOldProductTimeoutMs = 2000;

const QString kKillAll = QStringLiteral("--killAll");

// Whether the process `pid` is stopped (a signal's stop, or a debugger's): it will not end by itself.
bool processIsStopped(qint64 pid) {
    if (pid <= 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // "<pid> (<name>) <state> ...": the name may hold blanks and brackets, the state follows the last ')'.
    const QByteArray text = stat.readAll();
    const int end = text.lastIndexOf(')');
    return end >= 0 && text.size() > end + 2 && (text[end + 2] == 'T' || text[end + 2] == 't');
}

bool containsKillAll(const QStringList& arguments) { return arguments.contains(kKillAll, Qt::CaseInsensitive); }

void quitForControlEvent(DWORD ctrlType) {
    App* app = App::instance();
    if (!app)
        return;
    VORLYN_LOG(Logging::Info, "VorlynApp")
        .setEventName(QStringLiteral("controlEventReceived"))
        .addMetadata(QStringLiteral("ctrlType"), uint(ctrlType))
        << "Asked by the system to quit.";
    app->quitOnRequest();
}

// The system may call it on a thread of its own: the quit runs on the UI thread, in its turn,
// which a menu or a dialog left open would hold back until a person answers it.
BOOL onControlEvent(DWORD ctrlType) {
    Win32::GtkSession::closeModals();
    CefPostTask(TID_UI, NewCefRunnableFunction(&quitForControlEvent, ctrlType));
    return TRUE;
}

}  // namespace

const QString App::kApplicationName = QStringLiteral("Tarsek Music");
const QString App::kExecutableName = QStringLiteral("tarsek-music");

App::App(int& argc, char** argv)
    : QtSingleCoreApplication(kApplicationName, argc, argv), m_arguments(QCoreApplication::arguments()),
      m_version(QString::fromLatin1(kProgramVersion)), m_schemeHandlerFactory(new CustomSchemeHandlerFactory),
      m_crashReportingClient(new CrashReportingWinClient(QString::fromStdWString(getProcessTypeName()))) {
    setOrganizationName(QStringLiteral("Tarsek"));
    setOrganizationDomain(QString::fromStdWString(Globalization::GetOrganisationDomain()));
    setApplicationName(kApplicationName);
    setApplicationVersion(m_version);
    connect(this, &QtSingleCoreApplication::messageReceived, this, &App::messageReceivedFromOtherInstance);
    Metric::setReporter([this](const Metric& metric) {
        reportClientActionMetric(CefString(metric.name().str()), metric.secondsSinceEpoch(), metric.toDictionary());
    });
}

App::~App() {
    if (m_takesControlEvents)
        SetConsoleCtrlHandler(&onControlEvent, FALSE);
    Metric::setReporter(nullptr);
    m_crashReportingClient.reset();
    m_schemeHandlerFactory = nullptr;
    m_renderProcess = nullptr;
    m_browserProcess = nullptr;
}

App* App::instance() { return qobject_cast<App*>(QCoreApplication::instance()); }

// --- start-up ---

bool App::init(const CefMainArgs& args) {
    const qint64 t0 = msecsSinceStart();
    const qint64 t1 = msecsSinceStart();
    initializeLogging();
    const qint64 t2 = msecsSinceStart();
    const bool engineStarted = !isBrowserProcess() || initializeBrowserEngine(args);
    const qint64 t3 = msecsSinceStart();
    if (engineStarted)
        m_schemeHandlerFactory->registerWithCef();
    // A desktop session ends its programs with a request of its own, and waits only a few
    // seconds: answered as "--killAll" is, what the page was told is kept is stored on the way.
    if (engineStarted && isBrowserProcess() && !m_takesControlEvents)
        m_takesControlEvents = SetConsoleCtrlHandler(&onControlEvent, TRUE);
    const qint64 t4 = msecsSinceStart();

    VORLYN_LOG(Logging::Info, "VorlynApp") << "Time when starting vorlyn app init: " << t0;
    VORLYN_LOG(Logging::Info, "VorlynApp") << "Time after reading config: " << t1;
    VORLYN_LOG(Logging::Info, "VorlynApp") << "Time after setting up logging: " << t2;
    VORLYN_LOG(Logging::Info, "VorlynApp") << "Time after setting up CEF: " << t3;
    VORLYN_LOG(Logging::Info, "VorlynApp") << "Time when finished vorlyn app init: " << t4;
    VORLYN_LOG(Logging::Info, "VorlynApp")
        .setEventName(QStringLiteral("StartVorlynAppInitTimeStamp"))
        .addMetadata(QStringLiteral("mSecs"), QString::number(t0));
    VORLYN_LOG(Logging::Info, "VorlynApp")
        .setEventName(QStringLiteral("TimeSpentInVorlynAppInit"))
        .addMetadata(QStringLiteral("mSecs"), QString::number(t4 - t0));
    VORLYN_LOG(Logging::Info, "VorlynApp")
        .setEventName(QStringLiteral("TimeSpentConfiguringCef"))
        .addMetadata(QStringLiteral("mSecs"), QString::number(t3 - t2));
    return engineStarted;
}

void App::initializeLogging() {
    Logging& logging = Logging::instance();
    logging.setProcessName(QString::fromStdWString(getProcessTypeName()));
    logging.init(true);
}

bool App::initializeBrowserEngine(const CefMainArgs& args) {
    CefSettings settings;
    settings.log_file = toCefString(Storage::GetLogsLocation() + QStringLiteral("/cef_log.txt"));
    settings.cache_path = toCefString(Storage::GetAppCacheLocation());
    settings.locale = "en_US";
    settings.user_agent = getUserAgent();
    settings.log_severity = LOGSEVERITY_INFO;
    settings.command_line_args_disabled = false;
    settings.single_process = false;
    settings.uncaught_exception_stack_size = 10;
    settings.windowless_rendering_enabled = false;
    settings.no_sandbox = true;
    settings.background_color = 0xFF262626;
    connectEngineToWindows();
    if (!CefInitialize(args, settings, this, nullptr))
        return false;
    addCrossOriginWhitelistEntries();
    return true;
}

CefString App::getUserAgent() {
    static const CefString userAgent = userAgentFor(WindowsVersionUtil::getCurrentWindowsVersion());
    return userAgent;
}

CefString App::userAgentFor(int windowsVersion) {
    const char* name = "Unknown)";
    switch (windowsVersion) {
    case WindowsVersionUtil::WindowsXP: name = "XP)"; break;
    case WindowsVersionUtil::WindowsServer2003: name = "Server 2003)"; break;
    case WindowsVersionUtil::WindowsVista: name = "Vista)"; break;
    case WindowsVersionUtil::Windows7: name = "7)"; break;
    default: break;
    }
    return toCefString(QStringLiteral("Mozilla/5.0 (Windows %1 AppleWebKit/537.4 (KHTML, like Gecko) Vorlyn/%2 Safari/537.4")
                           .arg(QLatin1String(name), QLatin1String(kProgramVersion)));
}

void App::addCrossOriginWhitelistEntries() {
    const CefString imageHost(Globalization::GetImageHost());
    for (const std::wstring& domain : Globalization::GetAllDomains())
        CefAddCrossOriginWhitelistEntry(CefString(L"https://" + domain), "https", imageHost, false);
}

void App::run() {
    if (isBrowserProcess())
        CefRunMessageLoop();
    else
        VORLYN_LOG(Logging::Info, "VorlynApp").setEventName(QStringLiteral("skippingRunMessageLoop"));
    VORLYN_LOG(Logging::Info, "VorlynApp").setEventName(QStringLiteral("exitedtRunMessageLoop"));
}

// --- engine application ---

void App::OnBeforeCommandLineProcessing(const CefString& processType, CefRefPtr<CefCommandLine> commandLine) {
    VORLYN_LOG(Logging::Info, "VorlynApp").setEventName(QStringLiteral("commandLine")) << toQString(processType);
    if (isBrowserProcess()) {
        m_browserProcess = new BrowserProcess;
        Gpu::appendCommandLineSwitches(commandLine);
    } else if (isRendererProcess()) {
        m_renderProcess = new RenderProcess;
    }
}

void App::OnRegisterCustomSchemes(CefRefPtr<CefSchemeRegistrar> registrar) {
    for (const CefString& scheme : m_schemeHandlerFactory->getSchemeNames())
        registrar->AddCustomScheme(scheme, false, false, false);
}

CefRefPtr<CefBrowserProcessHandler> App::GetBrowserProcessHandler() { return m_browserProcess.get(); }

CefRefPtr<CefRenderProcessHandler> App::GetRenderProcessHandler() { return m_renderProcess.get(); }

// --- services ---

CefRefPtr<ExternalDesktopServices> App::getExternalDesktopServices() {
    if (m_browserProcess)
        return m_browserProcess->getExternalDesktopServices();
    return m_renderProcess ? m_renderProcess->getExternalDesktopServices() : nullptr;
}

MenuManager* App::getMenuManager() { return m_browserProcess ? m_browserProcess->getMenuManager() : nullptr; }

CefRefPtr<WindowManager> App::getWindowManager() {
    return m_browserProcess ? m_browserProcess->getWindowManager() : nullptr;
}

CefRefPtr<CefBrowser> App::mainBrowser() {
    CefRefPtr<WindowManager> windows = getWindowManager();
    return windows ? windows->getBrowser() : nullptr;
}

CefWindowHandle App::mainWindowHandle() {
    CefRefPtr<WindowManager> windows = getWindowManager();
    return windows ? windows->getWindowHandle() : nullptr;
}

qint64 App::msecsSinceStart() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - g_processStart)
        .count();
}

void App::reportClientActionMetric(const CefString& actionName, int32_t timestamp,
                                   CefRefPtr<CefDictionaryValue> additionalInfo) {
    if (!isBrowserProcess() && !isRendererProcess())
        return;
    const CefThreadId home = isRendererProcess() ? TID_RENDERER : TID_UI;
    if (!CefCurrentlyOn(home)) {
        CefPostTask(home, NewCefRunnableMethod(this, &App::reportClientActionMetric, actionName, timestamp,
                                               additionalInfo));
        return;
    }
    if (isBrowserProcess()) {
        CefRefPtr<WendaxMetricReporter> reporter = m_browserProcess ? m_browserProcess->getMetricReporter() : nullptr;
        if (reporter)
            reporter->reportClientAction(actionName, timestamp, additionalInfo);
        return;
    }
    CefRefPtr<CefDictionaryValue> payload = CefDictionaryValue::Create();
    payload->SetString("actionName", actionName);
    payload->SetInt("timestamp", timestamp);
    payload->SetDictionary("additionalInfo", additionalInfo ? additionalInfo : CefDictionaryValue::Create());
    sendProcessMessage(payload, "SendReportClientActionMetric_WendaxMetricReporter", PID_BROWSER);
}

// --- single instance ---

bool App::alreadyRunning() {
    if (!isBrowserProcess() || !isRunning())
        return false;
    VORLYN_LOG(Logging::Info, "VorlynApp").setEventName(QStringLiteral("VorlynAlreadyRunning"));
    if (hasKillAllArgument()) {
        if (sendArgsToRunningInstance())
            waitForOtherInstanceToDie();
        return true;
    }
    // One that listens takes the start, at once or, while it is still starting (a repair of its
    // store can take minutes, and it says so), once it has started: the start waits in its socket.
    // One that takes no start is on its way out (it stops listening as its shutdown begins), or
    // hangs: the person means to have the program, so this start takes its place once it has gone,
    // or says why it gives up.
    const QDateTime deadline = QDateTime::currentDateTimeUtc().addMSecs(kTakeOverWaitMs);
    // Its shutdown may take seconds: the person who started the program sees that it comes.
    std::unique_ptr<StartSign> sign;
    while (!sendArgsToRunningInstance()) {
        if (runningInstanceHoldsMessages()) {
            VORLYN_LOG(Logging::Info, "VorlynApp").setEventName(QStringLiteral("argsLeftWithRunningInstance"))
                << "The running instance is still starting; it takes this start once it has";
            return true;
        }
        if (!isRunning()) {
            VORLYN_LOG(Logging::Info, "VorlynApp").setEventName(QStringLiteral("tookOverFromEndedInstance"));
            return false;
        }
        if (deadline < QDateTime::currentDateTimeUtc()) {
            VORLYN_LOG(Logging::Warning, "VorlynApp").setEventName(QStringLiteral("runningInstanceTookNoStart"));
            sign.reset();
            tellWhyTheRunningInstanceKeepsTheStart();
            return true;
        }
        if (!sign)
            sign = std::make_unique<StartSign>(QStringLiteral("Tarsek Music is waiting for its last window to close\u2026"));
        sign->wait(kTakeOverPollMs);
        // Who closes it no longer wants this start.
        if (sign->closedByPerson()) {
            VORLYN_LOG(Logging::Info, "VorlynApp").setEventName(QStringLiteral("waitingStartClosed"))
                << "The person closed the waiting window; this start ends";
            return true;
        }
    }
    return true;
}

void App::tellWhyTheRunningInstanceKeepsTheStart() {
    m_exitCode = 1;
    const qint64 owner = runningProcessId();
    const QString process = owner > 0 ? QStringLiteral(" (process %1)").arg(owner) : QString();
    const QString why = processIsStopped(owner) ? QStringLiteral("it is stopped") : QStringLiteral("it does not answer");
    tellWhyTheProgramStops(
        QStringLiteral("the Tarsek Music that is ending%1 neither took this start nor ended within %2 s: %3")
            .arg(process)
            .arg(kTakeOverWaitMs / 1000)
            .arg(why),
        QStringLiteral("Tarsek Music cannot start: the Tarsek Music that was closing%1 has not ended for a minute, and "
                       "%2.\n\nEnd that program, then start Tarsek Music again.")
            .arg(process, why));
}

QString App::argumentsToMessage(const QStringList& arguments) {
    QStringList sent = arguments;
    if (!sent.isEmpty() && sent.first().endsWith(kExecutableName))
        sent.removeFirst();
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << sent;
    return QString::fromLatin1(bytes.toBase64());
}

QStringList App::messageToArguments(const QString& message) {
    const QByteArray bytes = QByteArray::fromBase64(message.toLatin1());
    QDataStream in(bytes);
    quint32 count = 0;
    in >> count;
    QStringList arguments;
    // The count is read, not believed: each string is read only while the bytes still hold one.
    while (in.status() == QDataStream::Ok && quint32(arguments.size()) < count) {
        QString argument;
        in >> argument;
        if (in.status() != QDataStream::Ok)
            break;
        arguments << argument;
    }
    if (in.status() != QDataStream::Ok) {
        VORLYN_LOG(Logging::Error, "VorlynApp")
            .setEventName(QStringLiteral("malformedCrossInstanceMessage"))
            .addMetadata(QStringLiteral("count"), count)
            .addMetadata(QStringLiteral("read"), arguments.size())
            .addMetadata(QStringLiteral("bytes"), bytes.size());
    }
    return arguments;
}

bool App::sendArgsToRunningInstance() {
    const QString message = argumentsToMessage(m_arguments);
    if (message.isEmpty() || sendMessage(message, kSendTimeoutMs)) {
        QCoreApplication::sendPostedEvents(nullptr, 0);
        return true;
    }
    VORLYN_LOG(Logging::Info, "VorlynApp")
        .setEventName(QStringLiteral("NoCrossInstanceArgsSent"))
        .addMetadata(QStringLiteral("message"), message);
    return false;
}

bool App::hasKillAllArgument() const { return containsKillAll(m_arguments); }

void App::waitForOtherInstanceToDie() {
    const QDateTime deadline = QDateTime::currentDateTimeUtc().addMSecs(kKillAllWaitMs);
    while (isRunning()) {
        if (deadline < QDateTime::currentDateTimeUtc()) {
            VORLYN_LOG(Logging::Warning, "VorlynApp").setEventName(QStringLiteral("killAllTimeout"))
                << "Timeout occurred waiting for existing instance to shutdown on killAll command";
            return;
        }
        QThread::msleep(kKillAllPollMs);
    }
}

void App::messageReceivedFromOtherInstance(const QString& message) {
    VORLYN_LOG(Logging::Info, "VorlynApp") << "Received Msg From Another instance: " << message;
    const QStringList arguments = messageToArguments(message);
    if (handleCrossInstanceKill(arguments))
        return;
    if (m_stopMessageOpen && !m_shuttingDown) {
        // The message asks for this start: the program the person gets is this one, not one that
        // ends once they close the message.
        m_startedAgain = true;
        Win32::GtkSession::closeModals();
    }
    if (CefRefPtr<WindowManager> windowManager = getWindowManager()) {
        // Starting the program again is what the crash page asks for, and what a person does
        // after the load-error page: either way they mean to have the web application back.
        windowManager->retryWebApp();
        windowManager->bringToForeground();
    }
    if (!sendArgsToRenderMessageQueue(arguments))
        VORLYN_LOG(Logging::Warning, "VorlynApp").setEventName(QStringLiteral("sendArgsToRenderMessageQueueFailed"));
}

bool App::handleCrossInstanceKill(const QStringList& arguments) {
    if (!containsKillAll(arguments))
        return false;
    VORLYN_LOG(Logging::Info, "VorlynApp").setEventName(QStringLiteral("killReceived"))
        << "Received -killAll option from another instance.";
    quitOnRequest();
    return true;
}

void App::quitOnRequest() {
    // What the quit has to do runs in tasks a menu or a dialog left open would hold back.
    Win32::GtkSession::closeModals();
    if (m_browserProcess)
        m_browserProcess->disarmUpdateInstaller();
    Logging::instance().disableLogFileRoll();
    startShutdown();
}

bool App::sendArgsToRenderMessageQueue(const QStringList& arguments) {
    if (!m_browserProcess)
        return false;
    QVariantList values;
    for (const QString& argument : arguments) {
        VORLYN_LOG(Logging::Info, "VorlynApp") << "Sending argument to another instance: " << argument;
        values << argument;
    }
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("Command_NativeMessageQueue");
    QtVariantListToCefValueList(values, message->GetArgumentList());
    return ProcessMessageRouter::instance().SendProcessMessage(PID_RENDERER, message);
}

bool killOldProductInstance() {
    QtLocalPeer peer(App::instance(), QStringLiteral("Tarsek Harbor Deck"));
    if (!peer.isClient())
        return false;
    peer.sendMessage(QString::fromLatin1(kKillAll.toLatin1().toBase64()), kOldProductTimeoutMs, true);
    return true;
}

// --- shutdown ---

void App::deliverPendingEvents() {
    QCoreApplication::sendPostedEvents(nullptr, 0);
    QCoreApplication::processEvents();
}

void App::startShutdown() {
    VORLYN_LOG(Logging::Info, "VorlynApp").setEventName(QStringLiteral("startShutdown"));
    if (m_shuttingDown) {
        VORLYN_LOG(Logging::Warning, "VorlynApp").setEventName(QStringLiteral("shutdownInProgress"));
        return;
    }
    m_shuttingDown = true;
    // A later start from now on must not be taken as this process's own, which is ending: it finds
    // nobody to hand itself to, and takes this one's place once it has gone.
    if (isBrowserProcess())
        stopTakingMessages();
    // The signal is the toolkit's own (private to emit); its meta-method emits it.
    QMetaObject::invokeMethod(this, "aboutToQuit", Qt::DirectConnection);
    deliverPendingEvents();

    QElapsedTimer waited;
    waited.start();
    if (!QThreadPool::globalInstance()->waitForDone(m_threadPoolWaitMs))
        VORLYN_LOG(Logging::Warning, "VorlynApp").setEventName(QStringLiteral("QThreadPoolNotDone"));
    VORLYN_LOG(Logging::Info, "VorlynApp")
        .setEventName(QStringLiteral("ShutdownThreadWait"))
        .addMetadata(QStringLiteral("msecs"), QString::number(waited.elapsed()));

    LyricsCache::shutdown();
    // The browser's store stays open until the main browser has closed: what the renderer stores
    // on its way out reaches the store before the close ends.
    if (!isBrowserProcess())
        StorageImplHolder::instance().shutdown();
    if (m_browserProcess)
        m_browserProcess->closeMainBrowser();
}

bool App::stopAfterFailure(const QString& line, const QString& message) {
    m_exitCode = 1;
    CefRefPtr<WindowManager> windows = getWindowManager();
    m_stopMessageOpen = true;
    m_startedAgain = false;
    tellWhyTheProgramStops(line, message, windows ? windows->getNativeWindowHandle() : nullptr);
    m_stopMessageOpen = false;
    if (m_startedAgain && !m_shuttingDown) {
        VORLYN_LOG(Logging::Info, "VorlynApp").setEventName(QStringLiteral("stopCalledOff"))
            << "Started again while the stop message was open; carrying on";
        m_exitCode = 0;
        return false;
    }
    startShutdown();
    return true;
}

void App::endBeforeTheEngine() {
    StorageImplHolder::instance().shutdown();
    initializeLogging();
    deliverPendingEvents();
    Logging::instance().shutdown();
}

void App::shutdown() {
    if (isBrowserProcess())
        StorageImplHolder::instance().shutdown();
    if (m_browserProcess)
        m_browserProcess->releaseServiceModels();
    m_browserProcess = nullptr;
    m_renderProcess = nullptr;
    VORLYN_LOG(Logging::Info, "VorlynApp").setEventName(QStringLiteral("cefShutdown"));
    deliverPendingEvents();
    Logging::instance().shutdown();
    if (isBrowserProcess()) {
        CefShutdown();
        Logging::instance().startNewLogFile();
        deliverPendingEvents();
    }
}

}  // namespace Vorlyn
