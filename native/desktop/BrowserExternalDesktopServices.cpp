/*
 * Opens web links, mail links and local files for the page through the Windows shell. Messages
 * arrive through the router, and each handler takes one string from the payload and passes it on.
 * Both kinds of URL message meet in openWebURL, which judges the scheme, while local files are
 * tested for existence and suffix. On either way admitLaunch is the last step before shellOpen, so
 * a refused request uses up none of the rate, and links and files share the one allowance in
 * m_launches.
 */
#include "desktop/BrowserExternalDesktopServices.h"

#include <QFileInfo>
#include <QUrl>

#include <utility>

#include "Util/src/LogStream.h"
#include "ipc/ProcessMessageRouter.h"
#include "ipc/ProcessMessageUtil.h"
#include "desktop/MailLink.h"
#include "platform/win32/shell/Shell.h"

namespace Vorlyn {

namespace {

// The suffixes of the videos and documents the page may open with their default application.
bool isOpenableSuffix(const QString& suffix) {
    static const QStringList allowed{QStringLiteral("m4v"), QStringLiteral("mp4"), QStringLiteral("wmv"),
                                     QStringLiteral("pdf")};
    return allowed.contains(suffix, Qt::CaseInsensitive);
}

// The schemes of the web: pages in the desktop's browser and mail in its mail program.
bool isWebScheme(const QString& scheme) {
    static const QStringList allowed{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto")};
    return allowed.contains(scheme, Qt::CaseInsensitive);
}

// The dropped fields of a mail link a log line names; the count says how many there were.
constexpr int kMailFieldsNamed = 10;

// True when the shell started its handler (its results up to 32 are failures).
bool shellOpen(const QUrl& url) {
    // The encoded form is pure ASCII, so the Latin-1 conversion loses nothing and the shell gets
    // the URL with its escapes.
    const QString text = QString::fromLatin1(url.toEncoded());
    HINSTANCE result = ShellExecuteW(nullptr, L"open", text.toStdWString().c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // The returned HINSTANCE is no real handle but a number in pointer form, hence the cast; a
    // result of 2, file not found, gives false.
    return reinterpret_cast<uintptr_t>(result) > 32;
}

}  // namespace

BrowserExternalDesktopServices::BrowserExternalDesktopServices(LaunchRateLimit::Clock clock)
    : m_launches(std::move(clock)) {
    ProcessMessageRouter::instance().RegisterMessageHandler(this);
}

// The names are the contract with the process that sends the messages: one changed here must be
// changed there too, or its message no longer reaches its handler.
void BrowserExternalDesktopServices::declareMessageCallbacks() {
    registerMessageCallback(CefString("OpenURLExternally_ExternalDesktopServices"), this,
                            &BrowserExternalDesktopServices::onOpenURL);
    registerMessageCallback(CefString("OpenEncodedURLExternally_ExternalDesktopServices"), this,
                            &BrowserExternalDesktopServices::onOpenEncodedURL);
    registerMessageCallback(CefString("OpenLocalFileExternally_ExternalDesktopServices"), this,
                            &BrowserExternalDesktopServices::onOpenLocalFile);
    registerMessageCallback(CefString("ShowLocalFileExternally_ExternalDesktopServices"), this,
                            &BrowserExternalDesktopServices::onShowLocalFile);
}

void BrowserExternalDesktopServices::openWebURL(const QUrl& url) {
    const QString scheme = url.scheme();
    // A text such as "notes.txt" parses with an empty scheme. It is stopped here because the shell
    // could take it for a local path, and local files have their own way with its suffix test.
    if (scheme.isEmpty() || scheme.compare(QStringLiteral("file"), Qt::CaseInsensitive) == 0) {
        VORLYN_LOG(Logging::Warning, "BrowserExternalDesktopServices")
            .setEventName(QStringLiteral("openURLRefusedLocalFile"))
            .addMetadata(QStringLiteral("scheme"), scheme);
        return;
    }
    // Only listed schemes pass, so an unknown one such as "ftp" is refused without having to be
    // named.
    if (!isWebScheme(scheme)) {
        VORLYN_LOG(Logging::Warning, "BrowserExternalDesktopServices")
            .setEventName(QStringLiteral("openURLRefusedScheme"))
            .addMetadata(QStringLiteral("scheme"), scheme);
        return;
    }
    // Web links go to the shell as they are; only mail links continue below, to be reduced first.
    if (scheme.compare(QStringLiteral("mailto"), Qt::CaseInsensitive) != 0) {
        if (admitLaunch())
            shellOpen(url);
        return;
    }
    // From here on only mail.url is used, not the link the page gave. Fields can be dropped while
    // the link stays usable; it is then opened without them. With 14 dropped fields the log gives
    // the count 14 and ten names.
    const MailLink mail = safeMailLink(url);
    if (!mail.dropped.isEmpty())
        VORLYN_LOG(Logging::Warning, "BrowserExternalDesktopServices")
                .setEventName(QStringLiteral("openURLDroppedMailFields"))
                .addMetadata(QStringLiteral("count"), mail.dropped.size())
                .addMetadata(QStringLiteral("fields"), mail.dropped.mid(0, kMailFieldsNamed).join(QLatin1Char(',')))
            << (mail.url.isEmpty()
                    ? "A mail link whose addresses hold what no address holds never reaches the mail program"
                    : "A mail link's fields other than its addresses, subject and body never reach the mail program");
    // A refused link takes nothing of the rate: nothing starts.
    if (!mail.url.isEmpty() && admitLaunch())
        shellOpen(mail.url);
}

// Ask once for each launch and only after the other checks, since an admission counts against the
// rate. Just the first refusal is logged; later ones return false silently, so a page that keeps
// asking does not fill the log.
bool BrowserExternalDesktopServices::admitLaunch() {
    const LaunchRateLimit::Verdict verdict = m_launches.admit();
    if (verdict == LaunchRateLimit::Verdict::FirstRefusal)
        VORLYN_LOG(Logging::Warning, "BrowserExternalDesktopServices")
                .setEventName(QStringLiteral("launchRefusedTooOften"))
                .addMetadata(QStringLiteral("burst"), LaunchRateLimit::kBurst)
                .addMetadata(QStringLiteral("intervalSeconds"), qint64(LaunchRateLimit::kInterval.count()))
            << "The page asks the desktop to open more than it may; refused until it asks less often";
    return verdict == LaunchRateLimit::Verdict::Admitted;
}

void BrowserExternalDesktopServices::openURLExternally(const QString& url) {
    if (url.isEmpty())
        return;
    // Tolerant parsing mends what people type, such as a space, which becomes "%20".
    openWebURL(QUrl(url, QUrl::TolerantMode));
}

// Expects text that is already percent-encoded and therefore ASCII; characters outside Latin-1
// would not survive toLatin1.
void BrowserExternalDesktopServices::openEncodedURLExternally(const QString& url) {
    if (url.isEmpty())
        return;
    // Parsed as already encoded, so escapes the page made stay exactly as they are.
    openWebURL(QUrl::fromEncoded(url.toLatin1()));
}

void BrowserExternalDesktopServices::openLocalFileInDefaultApplication(const QString& path) {
    const QUrl fileUrl = QUrl::fromLocalFile(path);
    const QFileInfo file(path);
    // The path is tested before the suffix, so a missing file is reported as missing whatever its
    // type. The path itself is left out of the warning and written at trace level.
    if (path.isEmpty() || !file.exists()) {
        VORLYN_LOG(Logging::Warning, "BrowserExternalDesktopServices")
            .setEventName(QStringLiteral("openLocalFileDoesNotExist"));
        VORLYN_LOG(Logging::Trace, "BrowserExternalDesktopServices") << "File path: " << path;
        return;
    }
    // This is the part after the last dot, without the dot: "clip.MP4" gives "MP4" and passes, as
    // case is ignored, while "clip.mp4.exe" gives "exe" and is ignored.
    const QString suffix = file.suffix();
    if (!fileUrl.isValid() || !isOpenableSuffix(suffix)) {
        VORLYN_LOG(Logging::Info, "BrowserExternalDesktopServices")
            .setEventName(QStringLiteral("openLocalFileIgnoredFile"))
            .addMetadata(QStringLiteral("ext"), suffix);
        return;
    }
    if (!admitLaunch())
        return;
    VORLYN_LOG(Logging::Debug, "BrowserExternalDesktopServices") << "Open Local File: " << file.absoluteFilePath();
    if (!shellOpen(fileUrl))
        VORLYN_LOG(Logging::Error, "BrowserExternalDesktopServices")
            .setEventName(QStringLiteral("openLocalFileFailed"))
            .addMetadata(QStringLiteral("ext"), suffix);
}

// True means that the message was taken, not that anything was opened: a refused link also returns
// true. The other three handlers report the same way.
bool BrowserExternalDesktopServices::onOpenURL(CefRefPtr<CefBrowser>, CefProcessId,
                                               CefRefPtr<CefProcessMessage> message) {
    if (!message)
        return false;
    openURLExternally(payloadString(message, "url"));
    return true;
}

bool BrowserExternalDesktopServices::onOpenEncodedURL(CefRefPtr<CefBrowser>, CefProcessId,
                                                      CefRefPtr<CefProcessMessage> message) {
    if (!message)
        return false;
    openEncodedURLExternally(payloadString(message, "url"));
    return true;
}

bool BrowserExternalDesktopServices::onOpenLocalFile(CefRefPtr<CefBrowser>, CefProcessId,
                                                     CefRefPtr<CefProcessMessage> message) {
    if (!message)
        return false;
    openLocalFileInDefaultApplication(payloadString(message, "path"));
    return true;
}

// The path goes to revealFileInOSExplorer, not to the opening method, so the suffix list does not
// decide here which files can be shown.
bool BrowserExternalDesktopServices::onShowLocalFile(CefRefPtr<CefBrowser>, CefProcessId,
                                                     CefRefPtr<CefProcessMessage> message) {
    if (!message)
        return false;
    revealFileInOSExplorer(payloadString(message, "path"));
    return true;
}

}  // namespace Vorlyn
