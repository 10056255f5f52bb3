#pragma once
// The browser process's desktop services: they perform what the page asks for (by the renderer's
// messages) and what the browser itself asks for (a pop-up's target), through the Windows layer's
// shell substitute. They are the page's one way to the desktop, so they decide what reaches it:
// - The two URL operations hand on web URLs alone (http, https, mailto). A "file" URL, or one
//   without a scheme (a bare path to the opener), is refused and logged as
//   "openURLRefusedLocalFile" with "scheme": local files go only through
//   openLocalFileInDefaultApplication, which admits videos and documents alone. Any other scheme
//   (a terminal's "ssh", "javascript", a desktop's own handlers) is refused and logged as
//   "openURLRefusedScheme" with "scheme". A "mailto" link reaches the mail program with its
//   addresses, to, cc, bcc, subject and body alone (MailLink.h); the fields left out are logged as
//   "openURLDroppedMailFields" with "count" and "fields", and so is a link refused whole for its
//   addresses ("to"), which reaches nothing.
// - Whatever passes starts on the desktop at a bounded rate (LaunchRateLimit), URLs, files and
//   the file manager alike: beyond it a start is refused, and the first refusal of a run is
//   logged ("launchRefusedTooOften").
// Thread: the browser's UI thread.

#include "ipc/ProcessMessageHandler.h"
#include "desktop/ExternalDesktopServices.h"
#include "desktop/LaunchRateLimit.h"

class QUrl;

namespace Vorlyn {

class BrowserExternalDesktopServices : public ProcessMessageHandler, public ExternalDesktopServices {
public:
    // Registers the four "..._ExternalDesktopServices" messages with the process's router; the
    // rate of starts is measured on `clock`.
    explicit BrowserExternalDesktopServices(LaunchRateLimit::Clock clock = &std::chrono::steady_clock::now);

    void openURLExternally(const QString& url) override;
    void openEncodedURLExternally(const QString& url) override;
    // A missing file: WARNING "openLocalFileDoesNotExist". Another suffix: INFO
    // "openLocalFileIgnoredFile" with "ext". An opener that did not start: ERROR
    // "openLocalFileFailed" with "ext".
    void openLocalFileInDefaultApplication(const QString& path) override;

    // Each reads its string ("url" or "path"; missing: empty) and calls the operation of its name;
    // false only without a message.
    bool onOpenURL(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess, CefRefPtr<CefProcessMessage> message);
    bool onOpenEncodedURL(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess,
                          CefRefPtr<CefProcessMessage> message);
    bool onOpenLocalFile(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess,
                         CefRefPtr<CefProcessMessage> message);
    bool onShowLocalFile(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess,
                         CefRefPtr<CefProcessMessage> message);

protected:
    void declareMessageCallbacks() override;
    // Whether one more start may go to the desktop now; the first refusal of a run is logged.
    bool admitLaunch();

private:
    // Hands a web URL to the desktop's browser; any other is refused.
    void openWebURL(const QUrl& url);

    LaunchRateLimit m_launches;
};

}  // namespace Vorlyn
