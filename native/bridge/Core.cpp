/*
 * Turns the page's calls into work done elsewhere in the client: desktop calls go to the services
 * that m_desktopServices gives, update steps to m_updater, and the rest to the nested proxies or
 * to static and free functions. Many methods are a single forwarding step; setCustomerInfo and
 * setAvailableFeatures first unpack a variant map into typed values. An update runs in order:
 * initializeUpdate gives the path, prepareUpdate is answered by a signal, and
 * finishUpdateInstallation runs the update.
 */
#include "bridge/Core.h"

#include <QFile>
#include <QFileInfo>

#include "ipc/AppFeatures.h"
#include "Util/src/FileSystemUtility.h"
#include "Util/src/HelperMonitor.h"
#include "Util/src/LogStream.h"
#include "ipc/CustomerInfo.h"
#include "app/App.h"
#include "app/Gpu.h"
#include "ipc/Internationalization.h"
#include "ipc/ProcessMessageUtil.h"
#include "app/RenderProcess.h"
#include "audio/PlayStateReport.h"
#include "desktop/DialogProxy.h"
#include "desktop/ExternalDesktopServices.h"
#include "desktop/MenuProxy.h"
#include "bridge/MessageProxy.h"
#include "desktop/UpdaterProxy.h"
#include "desktop/WindowProxy.h"
#include "net/AuthCookiesManagerProxy.h"

namespace Vorlyn {
namespace Api {

namespace {

// The process's desktop services; null (logged) only outside the browser and renderer roles.
CefRefPtr<ExternalDesktopServices> desktopServices(const ExternalDesktopServicesSource& source) {
    // The source is tested before it is called, since it may hold nothing; an empty source and one
    // that gives null end in the same log record.
    CefRefPtr<ExternalDesktopServices> services = source ? source() : nullptr;
    if (!services)
        VORLYN_LOG(Logging::Error, "Core").setEventName(QStringLiteral("noDesktopServices"));
    return services;
}

// Called before the services are looked up, so the request is on record even when there are none
// to carry it out.
void logOpenUrl(const QString& url) {
    VORLYN_LOG(Logging::Info, "Core").setEventName(QStringLiteral("openUrl")).addMetadata(QStringLiteral("url"), url);
}

}  // namespace

// Members are initialised in the order the class declares them, whatever the order here, so moving
// a proxy's declaration also moves the moment its child is made. Within the constructor the name
// desktopServices means the parameter, already moved from when the body runs, and not the helper
// function above.
Core::Core(ExternalDesktopServicesSource desktopServices)
    : NativeQtApiObject(QStringLiteral("Core")),
      m_menu(new MenuProxy(this)),
      m_messageQueue(new MessageProxy(this)),
      m_dialogs(new DialogProxy(this)),
      m_updater(std::make_unique<UpdaterProxy>(nullptr)),
      m_window(new WindowProxy(this)),
      m_authCookies(new AuthCookiesManagerProxy(this)),
      m_desktopServices(std::move(desktopServices)) {
    // Signal to signal: the status passes to the page unchanged, with no slot between.
    connect(m_updater.get(), &UpdaterProxy::signalUpdatePrepared, this, &Core::signalReadyToFinishUpdate);
}

// Defined here because deleting m_updater needs the full UpdaterProxy type, which the header only
// forward-declares.
Core::~Core() = default;

Core* Core::create(ExternalDesktopServicesSource desktopServices) { return new Core(std::move(desktopServices)); }

void Core::reset() {
    m_menu->resetMenus();
    // Each message taken is discarded. The loop ends only when messagesAvailable gives false, so
    // it counts on takeMessage removing what it returns.
    while (m_messageQueue->messagesAvailable())
        m_messageQueue->takeMessage();
}

bool Core::backgroundHelperEnabled() const { return isBackgroundHelperEnabled(); }

// The qualified name is needed: inside the class the member hides the free function, and an
// unqualified call would call itself without end.
void Core::setBackgroundHelperEnabled(bool enabled) { Vorlyn::setBackgroundHelperEnabled(enabled); }

bool Core::gpuRenderingEnabled() const { return Gpu::isEnabled(); }

void Core::setGpuRenderingEnabled(bool enabled) {
    if (enabled)
        Gpu::enable();
    else
        Gpu::disable();
}

void Core::openUrlInBrowser(const QString& url) {
    logOpenUrl(url);
    if (CefRefPtr<ExternalDesktopServices> services = desktopServices(m_desktopServices))
        services->openURLExternally(url);
}

void Core::openEncodedUrlInBrowser(const QString& encodedUrl) {
    logOpenUrl(encodedUrl);
    if (CefRefPtr<ExternalDesktopServices> services = desktopServices(m_desktopServices))
        services->openEncodedURLExternally(encodedUrl);
}

QString Core::initializeUpdate() {
    // Must come before the path is read, so that the proxy is set up when it is asked.
    m_updater->initialize();
    return m_updater->getUpdaterPath();
}

void Core::prepareUpdate(const QString& UpdatePath) { m_updater->prepareUpdate(UpdatePath); }

bool Core::finishUpdateInstallation() { return m_updater->runUpdate(); }

// Links are followed, so a link whose target is gone counts as missing.
bool Core::fileExists(const QString& filePath) { return QFile::exists(filePath); }

bool Core::isDirectory(const QString& path) { return QFileInfo(path).isDir(); }

bool Core::revealFileSource(const QString& path) {
    if (CefRefPtr<ExternalDesktopServices> services = desktopServices(m_desktopServices))
        services->revealFileInOSExplorer(path);
    return true;
}

QStringList Core::browseForFilesInDirectory(bool recursive, const QStringList& nameFilters) {
    // The request leaves only this record, with its filters joined: "*.mp3" and "*.flac" are
    // logged as "*.mp3;*.flac".
    VORLYN_LOG(Logging::Warning, "Core")
        .setEventName(QStringLiteral("browseWithoutDirectory"))
        .addMetadata(QStringLiteral("recursive"), recursive)
        .addMetadata(QStringLiteral("nameFilters"), nameFilters.join(QLatin1Char(';')));
    return QStringList();
}

QStringList Core::browseForFilesInDirectory(bool recursive) { return browseForFilesInDirectory(recursive, QStringList()); }

bool Core::openLocalFile(const QString& path) {
    if (CefRefPtr<ExternalDesktopServices> services = desktopServices(m_desktopServices))
        services->openLocalFileInDefaultApplication(path);
    return true;
}

void Core::startUpDomain(const QString& domain) {
    VORLYN_LOG(Logging::Info, "Core") << "Received startup domain from the web app: " << domain;
    Internationalization::setCurrentDomain(domain.toStdWString());
}

void Core::changeLanguage(const QString& locale) {
    VORLYN_LOG(Logging::Info, "Core") << "Received locale from the web app: " << locale;
    Internationalization::setCurrentLocale(locale.toStdWString());
}

QVariantMap Core::readQLRSettings() {
    RenderProcess* renderer = RenderProcess::instance();
    return renderer ? renderer->getQLRSettings() : QVariantMap();
}

void Core::changeTaskbarUI(const QString& playState) {
    Audio::PlayStateReport::fromPage(playState);
}

bool Core::sufficientDiskSpaceForFile(const QString& filePath, quint64 size) {
    return FileSystemUtility::HasEnoughDiskSpace(filePath, size);
}

// Milliseconds written out as text: 1500 gives "1500".
QString Core::timeSinceAppStart() { return QString::number(App::msecsSinceStart()); }

void Core::setPlaybackCommandStrings(const QVariantMap& strings) {
    // The strings travel one level down, under "commands", so the payload has a single key however
    // many the page gives.
    sendVariantMap({{QStringLiteral("commands"), strings}}, "PlaybackCommandStrings_NativePlaybackController",
                   PID_BROWSER);
}

bool Core::isDirectoryWritable(const QString& path) { return FileSystemUtility::DirectoryIsWritable(path); }

void Core::setCustomerInfo(const QVariantMap& customerInfo) {
    // No key needs a test: value() gives an invalid variant for a missing one, and that converts
    // to the empty form of each type. Texts convert too: a maxTrackCount of "250" gives 250 and
    // "abc" gives 0, while a flag given as "false", "0" or an empty text is false.
    const QString id = customerInfo.value(QStringLiteral("id")).toString();
    const QString marketplace = customerInfo.value(QStringLiteral("marketplace")).toString();
    VORLYN_LOG(Logging::Info, "Core") << "Got keys for ";
    VORLYN_LOG(Logging::Info, "Core") << "customerId: " << id;
    VORLYN_LOG(Logging::Info, "Core") << "marketplace: " << marketplace;
    CustomerInfo::instance().setCustomerInfo(
        id.toStdString(), marketplace.toStdString(), customerInfo.value(QStringLiteral("did")).toString().toStdString(),
        customerInfo.value(QStringLiteral("premiumAccount")).toBool(),
        customerInfo.value(QStringLiteral("nuvexMusicEligible")).toBool(),
        customerInfo.value(QStringLiteral("maxTrackCount")).toInt());
}

void Core::setAvailableFeatures(const QVariantMap& featureMap) {
    AppFeatures::FeatureMap features;
    for (auto entry = featureMap.cbegin(); entry != featureMap.cend(); ++entry) {
        // Read before the name is looked up, because the record of an unrecognized name shows it
        // too, as 1 or 0.
        const bool on = entry.value().toBool();
        const AppFeatures::FEATURE_TYPE feature = AppFeatures::featureTypeFromString(entry.key().toStdString());
        if (feature == AppFeatures::UNRECOGNIZED_FEATURE) {
            VORLYN_LOG(Logging::Info, "Core")
                << "Unrecognized feature: " << entry.key() << " was set to: " << (on ? 1 : 0);
            continue;
        }
        features[feature] = on;
    }
    // Also reached when no name was recognized; the empty map then replaces the earlier flags.
    AppFeatures::setFeatureMap(features);
}

}  // namespace Api
}  // namespace Vorlyn
