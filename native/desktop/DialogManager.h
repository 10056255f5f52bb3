#pragma once
// The browser side of the page's file and folder dialogs: "BrowseForFiles_DialogManager"
// ("description", "extensions", "browseForMultipleFiles") opens the engine's file dialog over the
// main browser; "BrowseForDirectory_DialogManager" ("description", "allowDirCreation") the
// platform's folder browser. Missing keys read as empty or false. Each request gets exactly one
// answer when its dialog closes: "FilesSelected_DialogProxy" (one string argument per path, in
// the dialog's order), "FileSelectCancelled_DialogProxy", "DirectorySelected_DialogProxy" with
// "directory", or "DirectorySelectCancelled_DialogProxy"; an empty result counts as a
// cancellation, and so does a file request with no main browser to show it over.
// Thread: the browser's UI thread; folder answers come from the pool thread that showed the
// browser.

#include <QString>
#include <QStringList>

#include "desktop/DesktopHost.h"
#include "ipc/ProcessMessageHandler.h"
#include "platform/cef/cef_base.h"
#include "platform/cef/cef_browser.h"

namespace Vorlyn {

class DialogManager : public ProcessMessageHandler, public virtual CefBase {
public:
    // The engine's answer to one file request, handed back to its manager.
    class FileDialogCallback : public CefRunFileDialogCallback {
    public:
        explicit FileDialogCallback(DialogManager* manager) : m_manager(manager) {}
        void OnFileDialogDismissed(CefRefPtr<CefBrowserHost> browserHost,
                                   const std::vector<CefString>& filePaths) override;

    private:
        DialogManager* m_manager;
        IMPLEMENT_REFCOUNTING(FileDialogCallback);
    };

    // `host` (null: none) gives the main browser the dialogs open over; it must outlive the manager.
    explicit DialogManager(DesktopHost* host) : m_host(host) {}

    virtual void directorySelectCancelled();
    virtual void directorySelected(const QString& directory);
    virtual void fileSelectCancelled();
    virtual void filesSelected(const QStringList& paths);
    virtual void browseForDirectory(const QString& description, bool allowDirCreation) = 0;
    // Only extensions that start with "." become filters; others are logged
    // ("badFileExtensionForFileDialog") and skipped.
    virtual void browseForFiles(const QString& description, const QStringList& extensions,
                                bool browseForMultipleFiles, CefRefPtr<FileDialogCallback> callback);

    bool onBrowseForDirectory(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess,
                              CefRefPtr<CefProcessMessage> message);
    bool onBrowseForFiles(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess,
                          CefRefPtr<CefProcessMessage> message);

protected:
    void declareMessageCallbacks() override;
    // The main browser's host; null when there is none.
    virtual CefRefPtr<CefBrowserHost> mainBrowserHost();

    DesktopHost* const m_host;
};

}  // namespace Vorlyn
