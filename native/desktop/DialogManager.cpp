/*
 * Turns the page's dialog requests into calls and sends the outcomes back to the renderer. The
 * message handlers unpack the payload and call the browse methods; file dialogs run in the engine,
 * which reports to FileDialogCallback, while folder dialogs are left to a subclass. Both routes
 * end in the four answer methods, each of which sends one message. No record is kept of pending
 * requests, so an answer carries no link to the request behind it.
 */
#include "desktop/DialogManager.h"

#include <QVariantList>
#include <QVariantMap>

#include "Util/src/LogStream.h"
#include "ipc/ProcessMessageRouter.h"
#include "ipc/ProcessMessageUtil.h"

namespace Vorlyn {

void DialogManager::declareMessageCallbacks() {
    // DialogProxy sends its requests under these exact names, so a name changed here must change
    // there too.
    registerMessageCallback(CefString("BrowseForDirectory_DialogManager"), this, &DialogManager::onBrowseForDirectory);
    registerMessageCallback(CefString("BrowseForFiles_DialogManager"), this, &DialogManager::onBrowseForFiles);
}

bool DialogManager::onBrowseForDirectory(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message) {
    if (!message)
        return false;
    browseForDirectory(payloadString(message, "description"), payloadBool(message, "allowDirCreation"));
    return true;
}

bool DialogManager::onBrowseForFiles(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message) {
    if (!message)
        return false;
    QStringList extensions;
    CefRefPtr<CefDictionaryValue> payload = getMessagePayload(message->GetArgumentList());
    // A missing or non-list value leaves the extensions empty; the request still goes ahead, only
    // without filters.
    if (payload && payload->GetType("extensions") == VTYPE_LIST) {
        QVariantList list;
        CefValueListToQtVariantList(payload->GetList("extensions"), list);
        for (const QVariant& extension : list)
            extensions << extension.toString();
    }
    browseForFiles(payloadString(message, "description"), extensions, payloadBool(message, "browseForMultipleFiles"),
                   new FileDialogCallback(this));
    // True means the message was handled; the user's choice is not known yet.
    return true;
}

void DialogManager::browseForFiles(const QString& description, const QStringList& extensions,
                                   bool browseForMultipleFiles, CefRefPtr<FileDialogCallback> callback) {
    // For example, ".mp3" and "wav" give the single filter ".mp3". If every extension is skipped,
    // the dialog still opens, with no filters.
    std::vector<CefString> filters;
    for (const QString& extension : extensions) {
        if (extension.startsWith(QLatin1Char('.'))) {
            filters.push_back(toCefString(extension));
            continue;
        }
        VORLYN_LOG(Logging::Warning, "DialogManager")
            .setEventName(QStringLiteral("badFileExtensionForFileDialog"))
            .addMetadata(QStringLiteral("extension"), extension)
            << "Extension needs to start with .";
    }
    CefRefPtr<CefBrowserHost> host = mainBrowserHost();
    if (!host) {
        // Nothing to show the dialog over; the page still gets its one answer.
        fileSelectCancelled();
        return;
    }
    // Starts the dialog without waiting for it; the answer arrives later through the callback.
    host->RunFileDialog(browseForMultipleFiles ? FILE_DIALOG_OPEN_MULTIPLE : FILE_DIALOG_OPEN,
                        toCefString(description), CefString(), filters, callback);
}

// Looked up anew for each request, because the main browser may not exist yet or may already have
// closed.
CefRefPtr<CefBrowserHost> DialogManager::mainBrowserHost() {
    CefRefPtr<CefBrowser> browser = m_host ? m_host->mainBrowser() : nullptr;
    return browser ? browser->GetHost() : nullptr;
}

void DialogManager::FileDialogCallback::OnFileDialogDismissed(CefRefPtr<CefBrowserHost>,
                                                              const std::vector<CefString>& filePaths) {
    // A dialog closed without a choice arrives as an empty list, so this route never reports an
    // empty selection.
    if (filePaths.empty()) {
        m_manager->fileSelectCancelled();
        return;
    }
    QStringList paths;
    for (const CefString& path : filePaths)
        paths << toQString(path);
    m_manager->filesSelected(paths);
}

void DialogManager::directorySelectCancelled() {
    sendVariantMap({}, "DirectorySelectCancelled_DialogProxy", PID_RENDERER);
}

void DialogManager::directorySelected(const QString& directory) {
    sendVariantMap({{QStringLiteral("directory"), directory}}, "DirectorySelected_DialogProxy", PID_RENDERER);
}

void DialogManager::fileSelectCancelled() { sendVariantMap({}, "FileSelectCancelled_DialogProxy", PID_RENDERER); }

void DialogManager::filesSelected(const QStringList& paths) {
    // Built by hand because the paths travel as positional arguments, not under keys: two files
    // become arguments 0 and 1.
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("FilesSelected_DialogProxy");
    QVariantList list;
    for (const QString& path : paths)
        list << path;
    QtVariantListToCefValueList(list, message->GetArgumentList());
    ProcessMessageRouter::instance().SendProcessMessage(PID_RENDERER, message);
}

}  // namespace Vorlyn
