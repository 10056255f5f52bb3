#pragma once
// The page's core module, "Core" on "Native": everything about the client itself rather than music.
// Desktop calls (URLs in the desktop's browser, local files opened or shown), simple file
// questions, the steps of an update (the installer proxy itself stays out of the page's view; its
// prepared-update answer is relayed as signalReadyToFinishUpdate), the locale and service domain
// the page chose (published to the browser process), the signed-in customer and the feature flags
// (both mirrored to the browser process), the play state and button texts of the taskbar, the
// earlier downloader's settings and the time since start. Its nested objects are, in this order,
// "Menu", "MessageQueue", "Dialogs", "Window" and "AuthCookies".
// No call reports a failure to the page: the desktop calls answer true, the forwarding calls
// nothing, and a message that cannot leave is not noticed. Log records carry the component "Core".
// Thread: the renderer thread (TID_RENDERER).

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

#include "binding/NativeQtApiObject.h"
#include "desktop/ExternalDesktopServices.h"

namespace Vorlyn {

class DialogProxy;
class MessageProxy;
class UpdaterProxy;

namespace Api {

class AuthCookiesManagerProxy;
class MenuProxy;
class WindowProxy;

class Core : public NativeQtApiObject {
    Q_OBJECT
    // The per-user flag "BackgroundHelperEnabled"; read as on (and written so) while absent.
    Q_PROPERTY(bool backgroundHelperEnabled READ backgroundHelperEnabled WRITE setBackgroundHelperEnabled)
    // The stored GPU setting; a change takes effect at the client's next start.
    Q_PROPERTY(bool gpuRenderingEnabled READ gpuRenderingEnabled WRITE setGpuRenderingEnabled)
public:
    // A new module, not yet referenced.
    static Core* create(ExternalDesktopServicesSource desktopServices);

    // Makes the nested objects, each a toolkit child named as the page sees it, and the updater
    // proxy, which is no child so that the page never sees it.
    // `desktopServices` gives the renderer's desktop services at each desktop call.
    explicit Core(ExternalDesktopServicesSource desktopServices);
    ~Core() override;

    // Resets the page's menus and drops every native message the page left in the queue.
    void reset() override;

    bool backgroundHelperEnabled() const;
    void setBackgroundHelperEnabled(bool enabled);
    bool gpuRenderingEnabled() const;
    void setGpuRenderingEnabled(bool enabled);

signals:
    void signalReadyToFinishUpdate(bool status);

public:
    Q_INVOKABLE void openUrlInBrowser(const QString& url);
    Q_INVOKABLE void openEncodedUrlInBrowser(const QString& encodedUrl);
    // The path the installer must be downloaded to.
    Q_INVOKABLE QString initializeUpdate();
    // The answer comes as signalReadyToFinishUpdate.
    Q_INVOKABLE void prepareUpdate(const QString& UpdatePath);
    Q_INVOKABLE bool finishUpdateInstallation();
    // A file or a directory.
    Q_INVOKABLE bool fileExists(const QString& filePath);
    Q_INVOKABLE bool isDirectory(const QString& path);
    Q_INVOKABLE bool revealFileSource(const QString& path);
    // The page names no directory, so nothing is listed: the result is always empty (listing an
    // empty path would give the process's working folder, which the page never chose).
    Q_INVOKABLE QStringList browseForFilesInDirectory(bool recursive, const QStringList& nameFilters);
    Q_INVOKABLE QStringList browseForFilesInDirectory(bool recursive);
    Q_INVOKABLE bool openLocalFile(const QString& path);
    Q_INVOKABLE void startUpDomain(const QString& domain);
    Q_INVOKABLE void changeLanguage(const QString& locale);
    // As the renderer read them at its start; empty without a renderer-process handler.
    Q_INVOKABLE QVariantMap readQLRSettings();
    // "Playing", "Not Playing" or "Toggle"; sent as given.
    Q_INVOKABLE void changeTaskbarUI(const QString& playState);
    // Whether the volume of `filePath` has room for `size` bytes (true when that is unknown).
    Q_INVOKABLE bool sufficientDiskSpaceForFile(const QString& filePath, quint64 size);
    // Decimal digits.
    Q_INVOKABLE QString timeSinceAppStart();
    // The taskbar buttons' tooltips, replacing the whole map.
    Q_INVOKABLE void setPlaybackCommandStrings(const QVariantMap& strings);
    Q_INVOKABLE bool isDirectoryWritable(const QString& path);
    // "id", "marketplace" and "did" as texts, "premiumAccount" and "nuvexMusicEligible" as flags,
    // "maxTrackCount" as a whole number (digits in a text too); a missing key reads as empty,
    // false or 0.
    Q_INVOKABLE void setCustomerInfo(const QVariantMap& customerInfo);
    // Replaces every flag: the known feature names take their values, unknown ones are logged and
    // left out, features the page leaves out are off.
    Q_INVOKABLE void setAvailableFeatures(const QVariantMap& featureMap);

private:
    MenuProxy* m_menu;
    MessageProxy* m_messageQueue;
    DialogProxy* m_dialogs;
    std::unique_ptr<UpdaterProxy> m_updater;
    WindowProxy* m_window;
    AuthCookiesManagerProxy* m_authCookies;
    const ExternalDesktopServicesSource m_desktopServices;
};

}  // namespace Api
}  // namespace Vorlyn
