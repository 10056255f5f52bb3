#include "audio/DownloadHandler.h"

#include <chrono>

#include <QDir>
#include <QRegularExpression>

#include "Util/src/FileSystemUtility.h"
#include "Util/src/LogStream.h"

namespace Vorlyn {
namespace Audio {

namespace {

const QRegularExpression& statusLinePattern() {
    static const QRegularExpression pattern = [] {
        QRegularExpression compiled(QStringLiteral("^HTTP/1[.][10] ([0-9]{3}) .*$"));
        compiled.optimize();
        return compiled;
    }();
    return pattern;
}

}  // namespace

DownloadHandler::DownloadHandler(const QString& key, uint timeUpdateInterval, QObject* parent,
                                 UrlRequestStats::Clock clock)
    : QObject(parent),
      mFile(this),
      mKey(key),
      mTimeUpdateInterval(timeUpdateInterval),
      mClock(std::move(clock)),
      mStats(mClock) {
    VORLYN_LOG(Logging::Trace, "DownloadHandler");
    mStatsTimerStart = mClock();
}

DownloadHandler::~DownloadHandler() { mFile.close(); }

int64_t DownloadHandler::elapsedMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(mClock() - mStatsTimerStart).count();
}

bool DownloadHandler::createFile(const QString& folder) {
    VORLYN_LOG(Logging::Trace, "DownloadHandler");
    const QString name = FileSystemUtility::UniqueFileName(QDir::cleanPath(folder), QStringLiteral("stream"));
    if (name.isEmpty()) {
        VORLYN_LOG(Logging::Warning, "DownloadHandler").setEventName(QStringLiteral("uniqueFileNameFailed"));
        return false;
    }
    close();
    mFile.setFileName(name);
    // A new file only: a name taken between the check and the open is never written over.
    // Unbuffered, so that a full disk fails the write of the block that does not fit, not a later
    // flush nobody reports.
    return mFile.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered);
}

void DownloadHandler::handleData(const void* buffer, uint32_t length) {
    mStats.addBytes(length);
    if (length > 0)
        writeData(buffer, length);
    else if (!buffer)
        VORLYN_LOG(Logging::Info, "DownloadHandler")
            .setEventName(QStringLiteral("downloadEnded"))
            .addMetadata(QStringLiteral("key"), hashStringFnv1(mKey));
    else
        parseHTTPHeaders(static_cast<const char*>(buffer));
    reportStatistics();
}

void DownloadHandler::writeData(const void* buffer, uint32_t length) {
    if (!buffer) return;
    const qint64 written = mFile.write(static_cast<const char*>(buffer), length);
    if (written != static_cast<qint64>(length)) {
        mWriteFailed = true;
        emit writeError(takeFileError());
    }
}

int DownloadHandler::takeFileError() {
    const int code = static_cast<int>(mFile.error());
    mFile.unsetError();
    return code;
}

void DownloadHandler::reportStatistics() {
    const int64_t elapsed = elapsedMs();
    if (elapsed < 0 || elapsed < static_cast<int64_t>(mTimeUpdateInterval)) return;
    mStats.markEnd();
    emit dataReceived(mStats);
    mStats.restart();
    mStatsTimerStart = mClock();
}

void DownloadHandler::parseHTTPHeaders(const char* headers) {
    const QString statusLine = QString::fromLatin1(headers);
    VORLYN_LOG(Logging::Info, "DownloadHandler")
        .setEventName(QStringLiteral("gotHeaders"))
        .addMetadata(QStringLiteral("elapsedMs"), static_cast<qlonglong>(elapsedMs()))
        .addMetadata(QStringLiteral("key"), hashStringFnv1(mKey))
        << statusLine;
    // Two downloads may read their headers at once: the compiled pattern is shared, and each match
    // keeps its state in its own match object.
    const QRegularExpressionMatch match = statusLinePattern().match(statusLine);
    if (match.hasMatch()) {
        mHttpStatus = match.captured(1).toUInt();
        return;
    }
    VORLYN_LOG(Logging::Info, "DownloadHandler")
        .setEventName(QStringLiteral("cantParseStatus"))
        .addMetadata(QStringLiteral("key"), hashStringFnv1(mKey));
}

void DownloadHandler::close() {
    VORLYN_LOG(Logging::Trace, "DownloadHandler");
    mFile.close();
}

void DownloadHandler::remove() {
    VORLYN_LOG(Logging::Trace, "DownloadHandler");
    close();
    if (!mFile.fileName().isEmpty()) mFile.remove();
}

}  // namespace Audio
}  // namespace Vorlyn
