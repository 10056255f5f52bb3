/*
 * Carries the page's dialog requests to the browser process and turns the answers into Qt signals.
 * Each browse method packs its arguments into a message and returns without waiting; the outcome
 * comes back later as one of four messages, whose handler emits the matching signal. No state ties
 * a request to its answer, so with two dialogs open a signal does not tell which one closed.
 */
#include "desktop/DialogProxy.h"

#include <QVariantMap>

#include "Util/src/LogStream.h"
#include "ipc/ProcessMessageRouter.h"
#include "ipc/ProcessMessageUtil.h"

namespace Vorlyn {

DialogProxy::DialogProxy(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("Dialogs"));
    ProcessMessageRouter::instance().RegisterMessageHandler(this);
}

void DialogProxy::declareMessageCallbacks() {
    registerMessageCallback(CefString("FilesSelected_DialogProxy"), this, &DialogProxy::onFilesSelected);
    registerMessageCallback(CefString("DirectorySelected_DialogProxy"), this, &DialogProxy::onDirectorySelected);
    registerMessageCallback(CefString("FileSelectCancelled_DialogProxy"), this, &DialogProxy::onFileSelectCancelled);
    registerMessageCallback(CefString("DirectorySelectCancelled_DialogProxy"), this,
                            &DialogProxy::onDirectorySelectCancelled);
}

void DialogProxy::requestDirectory(const QString& description, bool allowDirCreation) {
    // The browser side looks these values up by key and reads a missing one as empty or false, so
    // a key renamed only here would lose its value without an error.
    sendVariantMap({{QStringLiteral("description"), description},
                    {QStringLiteral("allowDirCreation"), allowDirCreation}},
                   "BrowseForDirectory_DialogManager", PID_BROWSER);
}

void DialogProxy::browseForDirectory() { browseForDirectory(QString()); }

void DialogProxy::browseForDirectory(const QString& description) {
    VORLYN_LOG(Logging::Info, "DialogProxy").setEventName(QStringLiteral("browseForDirectory"));
    requestDirectory(description, true);
}

void DialogProxy::browseForDirectory(const QString& description, bool allowDirCreation) {
    // A separate event name lets the log tell calls that set the flag from those that took the
    // default.
    VORLYN_LOG(Logging::Info, "DialogProxy").setEventName(QStringLiteral("browseForDirectoryCreationFlag"));
    requestDirectory(description, allowDirCreation);
}

void DialogProxy::browseForFiles(const QString& description, const QStringList& extensions,
                                 bool browseForMultipleFiles) {
    VORLYN_LOG(Logging::Info, "DialogProxy").setEventName(QStringLiteral("browseForFiles"));
    // Sent as a list value, because the browser side reads "extensions" only when its type is a
    // list.
    QVariantList list;
    for (const QString& extension : extensions)
        list << extension;
    sendVariantMap({{QStringLiteral("description"), description},
                    {QStringLiteral("browseForMultipleFiles"), browseForMultipleFiles},
                    {QStringLiteral("extensions"), list}},
                   "BrowseForFiles_DialogManager", PID_BROWSER);
}

bool DialogProxy::onFilesSelected(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message) {
    if (!message)
        return false;
    QVariantList arguments;
    CefValueListToQtVariantList(message->GetArgumentList(), arguments);
    QVariantList paths;
    // Arguments "a", 3, "b" give the paths "a" and "b". If none is text, the signal still goes
    // out, with an empty list.
    for (const QVariant& argument : arguments)
        if (argument.type() == QVariant::String)
            paths << argument;
    emit signalFilesSelected(paths);
    return true;
}

bool DialogProxy::onDirectorySelected(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message) {
    if (!message)
        return false;
    emit signalDirectorySelected(payloadString(message, "directory"));
    return true;
}

bool DialogProxy::onFileSelectCancelled(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message) {
    if (!message)
        return false;
    // The payload is not read: the message's arrival is the whole answer.
    emit signalFileSelectionCancelled();
    return true;
}

bool DialogProxy::onDirectorySelectCancelled(CefRefPtr<CefBrowser>, CefProcessId,
                                             CefRefPtr<CefProcessMessage> message) {
    if (!message)
        return false;
    emit signalDirectorySelectionCancelled();
    return true;
}

}  // namespace Vorlyn
