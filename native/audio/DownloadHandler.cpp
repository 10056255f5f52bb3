/*
 * Takes the blocks of one download from the library's callback, writes them to a new file and
 * reports on the way. A call of handleData counts the bytes, treats the block as body, end or
 * header, and then checks whether a statistics report is due. createFile has to succeed before the
 * first body block, which goes straight to m_file.
 */
#include "audio/DownloadHandler.h"

#include <chrono>

#include <QDir>
#include <QRegularExpression>

#include "Util/src/FileSystemUtility.h"
#include "Util/src/LogStream.h"

namespace Vorlyn {
namespace Audio {

namespace {

// Compiled once, on first use; a second thread arriving meanwhile waits for the static to be
// ready. "HTTP/1.1 206 Partial Content" gives 206, while "HTTP/2 200" does not match.
const QRegularExpression& statusLinePattern() {
    static const QRegularExpression pattern = [] {
        QRegularExpression compiled(QStringLiteral("^HTTP/1[.][10] ([0-9]{3}) .*$"));
        compiled.optimize();
        return compiled;
    }();
    return pattern;
}

}  // namespace

// The clock parameter is moved into m_clock, so m_stats has to take the member instead; that works
// because the class declares m_clock before m_stats.
DownloadHandler::DownloadHandler(const QString& key, uint timeUpdateInterval, QObject* parent,
                                 UrlRequestStats::Clock clock)
    : QObject(parent),
      m_file(this),
      m_key(key),
      m_timeUpdateInterval(timeUpdateInterval),
      m_clock(std::move(clock)),
      m_stats(m_clock) {
    VORLYN_LOG(Logging::Trace, "DownloadHandler");
    m_statsTimerStart = m_clock();
}

DownloadHandler::~DownloadHandler() { m_file.close(); }

int64_t DownloadHandler::elapsedMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(m_clock() - m_statsTimerStart).count();
}

bool DownloadHandler::createFile(const QString& folder) {
    VORLYN_LOG(Logging::Trace, "DownloadHandler");
    const QString name = FileSystemUtility::UniqueFileName(QDir::cleanPath(folder), QStringLiteral("stream"));
    if (name.isEmpty()) {
        VORLYN_LOG(Logging::Warning, "DownloadHandler").setEventName(QStringLiteral("uniqueFileNameFailed"));
        return false;
    }
    close();
    m_file.setFileName(name);
    // A new file only: a name taken between the check and the open is never written over.
    // Unbuffered, so that a full disk fails the write of the block that does not fit, not a later
    // flush nobody reports.
    return m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered);
}

void DownloadHandler::handleData(const void* buffer, uint32_t length) {
    m_stats.addBytes(length);
    if (length > 0)
        writeData(buffer, length);
    else if (!buffer)
        VORLYN_LOG(Logging::Info, "DownloadHandler")
            .setEventName(QStringLiteral("downloadEnded"))
            .addMetadata(QStringLiteral("key"), hashStringFnv1(m_key));
    else
        parseHTTPHeaders(static_cast<const char*>(buffer));
    reportStatistics();
}

void DownloadHandler::writeData(const void* buffer, uint32_t length) {
    if (!buffer) return;
    const qint64 written = m_file.write(static_cast<const char*>(buffer), length);
    // A failed write returns -1 and a partial one fewer bytes, so both end here. The flag is set
    // before the signal, so that a directly connected slot already sees it.
    if (written != static_cast<qint64>(length)) {
        m_writeFailed = true;
        emit writeError(takeFileError());
    }
}

int DownloadHandler::takeFileError() {
    const int code = static_cast<int>(m_file.error());
    m_file.unsetError();
    return code;
}

void DownloadHandler::reportStatistics() {
    const int64_t elapsed = elapsedMs();
    // With an interval of 500, a call after 499 ms reports nothing and its bytes stay in m_stats
    // for the next report; a call after 500 ms reports and restarts the timer.
    if (elapsed < 0 || elapsed < static_cast<int64_t>(m_timeUpdateInterval)) return;
    m_stats.markEnd();
    emit dataReceived(m_stats);
    m_stats.restart();
    m_statsTimerStart = m_clock();
}

void DownloadHandler::parseHTTPHeaders(const char* headers) {
    // Without a length, fromLatin1 stops at the first null byte: the block must be
    // null-terminated, and only its first string is read.
    const QString statusLine = QString::fromLatin1(headers);
    VORLYN_LOG(Logging::Info, "DownloadHandler")
        .setEventName(QStringLiteral("gotHeaders"))
        .addMetadata(QStringLiteral("elapsedMs"), static_cast<qlonglong>(elapsedMs()))
        .addMetadata(QStringLiteral("key"), hashStringFnv1(m_key))
        << statusLine;
    // Two downloads may read their headers at once: the compiled pattern is shared, and each match
    // keeps its state in its own match object.
    const QRegularExpressionMatch match = statusLinePattern().match(statusLine);
    if (match.hasMatch()) {
        m_httpStatus = match.captured(1).toUInt();
        return;
    }
    VORLYN_LOG(Logging::Info, "DownloadHandler")
        .setEventName(QStringLiteral("cantParseStatus"))
        .addMetadata(QStringLiteral("key"), hashStringFnv1(m_key));
}

void DownloadHandler::close() {
    VORLYN_LOG(Logging::Trace, "DownloadHandler");
    m_file.close();
}

void DownloadHandler::remove() {
    VORLYN_LOG(Logging::Trace, "DownloadHandler");
    close();
    if (!m_file.fileName().isEmpty()) m_file.remove();
}

}  // namespace Audio
}  // namespace Vorlyn
