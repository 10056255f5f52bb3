#pragma once
// The page's "Dialogs": the page asks for a folder or for files, and hears the one answer each
// request gets when its dialog closes, in the order the dialogs close (requests carry no
// identity). Requests go to the browser's dialog manager ("BrowseForDirectory_DialogManager" with
// "description" and "allowDirCreation", "BrowseForFiles_DialogManager" with "description",
// "browseForMultipleFiles" and "extensions"); answers come back as "DirectorySelected_DialogProxy"
// ("directory"), "DirectorySelectCancelled_DialogProxy", "FilesSelected_DialogProxy" (the paths
// as the message's arguments; a non-text argument is skipped) and
// "FileSelectCancelled_DialogProxy".
// Thread: the renderer thread.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include "ipc/ProcessMessageHandler.h"

namespace Vorlyn {

class DialogProxy : public QObject, public ProcessMessageHandler {
    Q_OBJECT
public:
    // Named "Dialogs"; registers its four answers with the process's router.
    explicit DialogProxy(QObject* parent);

    // With a button for a new folder unless `allowDirCreation` says otherwise.
    Q_INVOKABLE void browseForDirectory();
    Q_INVOKABLE void browseForDirectory(const QString& description);
    Q_INVOKABLE void browseForDirectory(const QString& description, bool allowDirCreation);
    // `extensions` such as ".mp3"; others are dropped by the browser.
    Q_INVOKABLE void browseForFiles(const QString& description, const QStringList& extensions,
                                    bool browseForMultipleFiles);

    bool onFilesSelected(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess,
                         CefRefPtr<CefProcessMessage> message);
    bool onDirectorySelected(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess,
                             CefRefPtr<CefProcessMessage> message);
    bool onFileSelectCancelled(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess,
                               CefRefPtr<CefProcessMessage> message);
    bool onDirectorySelectCancelled(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess,
                                    CefRefPtr<CefProcessMessage> message);

signals:
    void signalDirectorySelected(const QString& directoryPath);
    void signalDirectorySelectionCancelled();
    void signalFilesSelected(const QVariantList& filePaths);
    void signalFileSelectionCancelled();

protected:
    void declareMessageCallbacks() override;

private:
    static void requestDirectory(const QString& description, bool allowDirCreation);
};

}  // namespace Vorlyn
