/*
 * Starts downloads for the page and follows each by its handle until its final map has gone out.
 * downloadFile enters the transfer in m_transfers and announces it to the watchdog. Progress then
 * passes through slotProgress, which also signals activity, and the final report through
 * slotCleanupTransfer, which drops the entry, stops the watchdog and deletes the transfer. The
 * watchdog lives on another thread, so signals carry the traffic both ways, and a time-out comes
 * back as a call to killStaleTransfer.
 */
#include "net/HTTPClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <vector>

#include "Util/src/LogStream.h"
#include "Util/src/Storage.h"
#include "Util/src/WildcardPattern.h"
#include "net/FileDownload.h"
#include "net/NetworkError.h"
#include "net/NetworkRequestWatchDog.h"

namespace Vorlyn {
namespace Api {

namespace {

const std::vector<QRegularExpression>& downloadAllowList() {
    static const std::vector<QRegularExpression> list = [] {
        std::vector<QRegularExpression> compiled;
        for (const QString& pattern : {QStringLiteral("https://*")})
            compiled.emplace_back(QRegularExpression::anchoredPattern(wildcardExpression(pattern)),
                                  QRegularExpression::CaseInsensitiveOption);
        return compiled;
    }();
    return list;
}

}  // namespace

void cleanUpTempDownloadDirectory() {
    const QDir folder(Storage::GetTempDownloadLocation());
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        QFile file(folder.filePath(name));
        if (!file.remove())
            VORLYN_LOG(Logging::Warning, "HTTPClient")
                    .setEventName(QStringLiteral("failureCleaningTempDownloadDirectory"))
                    .addMetadata(QStringLiteral("error"), int(file.error()))
                << "File " << name << " had error " << file.errorString();
    }
}

// The watchdog gets no parent, because an object with a parent cannot be moved to another thread.
HTTPClient::HTTPClient(QObject* parent, int watchdogSecondMs)
    : QObject(parent), m_watchDog(new NetworkRequestWatchDog(watchdogSecondMs)) {
    setObjectName(QStringLiteral("HTTP"));
    // Queued signals can carry this type only once it is registered under this name.
    qRegisterMetaType<NetworkError::ErrorType>("NetworkError::ErrorType");
    // An empty path would make QDir stand for the working directory, and the clean-up would delete
    // the files there.
    if (!Storage::GetTempDownloadLocation().isEmpty())
        cleanUpTempDownloadDirectory();
    m_watchDog->moveToThread(&m_watchDogThread);
    connect(this, &HTTPClient::networkRequestStarted, m_watchDog, &NetworkRequestWatchDog::startWatchDog);
    connect(this, &HTTPClient::networkRequestStopped, m_watchDog, &NetworkRequestWatchDog::removeWatchDog);
    connect(this, &HTTPClient::networkRequestActive, m_watchDog, &NetworkRequestWatchDog::petWatchDog);
    connect(m_watchDog, &NetworkRequestWatchDog::watchDogTimeOut, this, &HTTPClient::slotRequestWatchDogTimeout);
    // The watchdog and its timers go on their own thread, once its loop has stopped.
    connect(&m_watchDogThread, &QThread::finished, m_watchDog, &QObject::deleteLater);
    m_watchDogThread.start(QThread::InheritPriority);
}

HTTPClient::~HTTPClient() {
    m_watchDogThread.quit();
    // Waits for the thread to end, since destroying a QThread that still runs aborts the program.
    m_watchDogThread.wait();
    // Transfers are toolkit children and go with this object; each finishing step ends first.
}

uint HTTPClient::nextHandle() { return ++m_handleCounter; }

bool HTTPClient::isDownloadUrlAllowed(const QString& url) const {
    for (const QRegularExpression& pattern : downloadAllowList())
        if (pattern.match(url).hasMatch())
            return true;
    return false;
}

uint HTTPClient::uploadFile(QString, QString, QVariantMap) { return nextHandle(); }

uint HTTPClient::downloadFile(QString url, QString filePath) { return downloadFile(url, filePath, QVariantMap()); }

uint HTTPClient::downloadFile(QString url, QString filePath, QVariantMap parameters) {
    const uint handle = nextHandle();
    // Without the key this is an empty string, which FileDownload takes as the final file's own
    // folder.
    const QString parentDir = parameters.value(QStringLiteral("downloadParentDir")).toString();
    auto* transfer = new FileDownload(handle, url, filePath, parentDir, this);
    transfer->setParent(this);
    // Progress, success and failure are all queued to this object, so they arrive in the order
    // they were emitted. Queuing also lets start() report a failure at once: the cleanup runs only
    // after this method has entered the handle and returned it to the page.
    connect(transfer, &FileTransfer::progress, this, &HTTPClient::slotProgress, Qt::QueuedConnection);
    connect(transfer, &FileTransfer::success, this, &HTTPClient::slotCleanupTransfer, Qt::QueuedConnection);
    connect(transfer, &FileTransfer::failure, this, &HTTPClient::slotCleanupTransfer, Qt::QueuedConnection);
    // Lets a transfer shed its watchdog before its final report; otherwise only the cleanup would
    // remove it.
    connect(transfer, &FileTransfer::dataTransferComplete, m_watchDog, &NetworkRequestWatchDog::removeWatchDog);
    transfer->start();
    m_transfers[handle] = transfer;
    // Must come before networkRequestStarted, which hands the time-out to the watchdog. Without
    // the key the default of 15 stays.
    if (parameters.contains(QStringLiteral("timeout")))
        transfer->setTimeout(parameters.value(QStringLiteral("timeout")).toUInt());
    emit networkRequestStarted(handle, transfer->timeout());
    VORLYN_LOG(Logging::Info, "HTTPClient").setEventName(QStringLiteral("fileDownloadStart")) << FileTransfer::handleText(handle);
    VORLYN_LOG(Logging::Debug, "HTTPClient") << "Downloading Local File from URL: " << url << " to file: " << filePath;
    return handle;
}

bool HTTPClient::cancelTransfer(uint handle) {
    const auto found = m_transfers.find(handle);
    // Sent for an unknown handle too, before the lookup result is checked.
    emit networkRequestStopped(handle);
    if (found == m_transfers.end()) {
        VORLYN_LOG(Logging::Warning, "HTTPClient").setEventName(QStringLiteral("cancelUnknownNetworkTransfer"))
            << FileTransfer::handleText(handle);
        return false;
    }
    found->second->cancel();
    return true;
}

bool HTTPClient::abortTransfer(uint handle) { return cancelTransfer(handle); }

void HTTPClient::abortAllTransfers() {
    VORLYN_LOG(Logging::Info, "HTTPClient").setEventName(QStringLiteral("abortAllNetworkTransfers"));
    // The handles are copied first because delivering posted calls in the loop below can run
    // slotCleanupTransfer, which erases from m_transfers and would invalidate an iterator over it.
    std::vector<uint> handles;
    for (const auto& entry : m_transfers)
        handles.push_back(entry.first);
    for (uint handle : handles) {
        cancelTransfer(handle);
        // Delivers what the cancellation queued, including the cleanup if the transfer has already
        // reported, before the next handle's turn.
        QCoreApplication::sendPostedEvents();
    }
}

void HTTPClient::pauseDownloads() {
    VORLYN_LOG(Logging::Info, "HTTPClient").setEventName(QStringLiteral("pauseAllDownloads"));
    for (const auto& entry : m_transfers) {
        entry.second->pause();
        VORLYN_LOG(Logging::Info, "HTTPClient").setEventName(QStringLiteral("pauseDownload")) << FileTransfer::handleText(entry.first);
        // Takes the watchdog off, so that a pause does not count as inactivity. resumeDownloads
        // starts it again with the transfer's full time-out.
        emit networkRequestStopped(entry.first);
    }
}

void HTTPClient::resumeDownloads() {
    VORLYN_LOG(Logging::Info, "HTTPClient").setEventName(QStringLiteral("resumeAllDownloads"));
    for (const auto& entry : m_transfers) {
        entry.second->resume();
        VORLYN_LOG(Logging::Info, "HTTPClient").setEventName(QStringLiteral("resumeDownload")) << FileTransfer::handleText(entry.first);
        emit networkRequestStarted(entry.first, entry.second->timeout());
    }
}

void HTTPClient::slotProgress(uint ID, qint64 bytesSent, qint64 totalBytes) {
    emit networkRequestActive(ID);
    emit progress(ID, bytesSent, totalBytes);
}

void HTTPClient::slotRequestWatchDogTimeout(uint id) {
    const auto found = m_transfers.find(id);
    // The time-out crosses threads, so the transfer may have been cleaned up before it arrives; an
    // unknown handle is ignored.
    if (found != m_transfers.end())
        found->second->killStaleTransfer();
}

void HTTPClient::slotCleanupTransfer(uint ID, QVariantMap status) {
    VORLYN_LOG(Logging::Info, "HTTPClient") << "Cleaning up network transfer (" << ID << ")";
    FileTransfer* transfer = nullptr;
    const auto found = m_transfers.find(ID);
    if (found != m_transfers.end()) {
        transfer = found->second;
        // Erased before the page hears of the end, so a page call made in response no longer finds
        // this handle.
        m_transfers.erase(found);
    }
    emit networkRequestStopped(ID);
    // Both of the transfer's final signals lead here, so the map itself decides which one the page
    // gets. A map with any other "STATUS", or none, counts as a failure.
    if (status.value(QStringLiteral("STATUS")) == QVariant(QStringLiteral("Success"))) {
        VORLYN_LOG(Logging::Info, "HTTPClient") << "Successful network transfer (" << ID << ")";
        emit success(ID, status);
    } else {
        VORLYN_LOG(Logging::Info, "HTTPClient") << "Failed network transfer (" << ID << ")";
        emit failure(ID, status);
    }
    // Deleted by a queued call rather than deleteLater: the renderer's loop task delivers posted
    // calls but not deferred deletions, which would keep every transfer and its temporary file.
    if (transfer)
        QMetaObject::invokeMethod(this, [transfer] { delete transfer; }, Qt::QueuedConnection);
}

}  // namespace Api
}  // namespace Vorlyn
