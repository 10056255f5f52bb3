#include "Util/src/LogFileManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "Util/src/DiskFull.h"
#include "Util/src/LogStream.h"
#include "Util/src/Storage.h"
#include "Util/src/SystemInfo.h"
#include "Util/src/Version.h"

namespace Vorlyn {

namespace {

const QString kProductName = QStringLiteral("Tarsek Music");

QString withoutBlanks(QString text) {
    return text.remove(QLatin1Char(' '));
}

}  // namespace

const QString LogFileManager::kRollCommand = QStringLiteral(":::::ROLLLOGSPLEASE!!!");

LogFileManager::LogFileManager(QObject* parent)
    : QObject(parent), m_retryHeld(this), m_nowUtc([] { return QDateTime::currentDateTimeUtc(); }) {
    m_retryHeld.setInterval(kRetryHeldMs);
    connect(&m_retryHeld, &QTimer::timeout, this, &LogFileManager::retryHeld);
    initPaths();
}

void LogFileManager::initPaths() {
    const QString logs = Storage::GetLogsLocation();
    if (logs.isEmpty()) {
        // Without the storage folders there is no place for the file; never fall back to "/".
        m_folder.clear();
        m_baseName.clear();
        m_suffixedName.clear();
        m_filePath.clear();
        return;
    }
    m_folder = logs + QLatin1Char('/');
    m_baseName = withoutBlanks(QCoreApplication::applicationName());
    if (!m_suffix.isEmpty()) {
        m_suffixedName = m_baseName + QLatin1Char('-') + m_suffix;
        m_filePath = m_folder + m_suffixedName + QLatin1String(".log");
    } else {
        m_baseName = withoutBlanks(kProductName);
        m_suffixedName.clear();
        m_filePath = m_folder + m_baseName + QLatin1String(".log");
    }
}

QString LogFileManager::archiveBaseName() const {
    return m_suffix.isEmpty() ? m_baseName : m_suffixedName;
}

void LogFileManager::log(const QString& message) {
    if (m_file.isOpen() && message == kRollCommand) {
        startNewLogFile();
        return;
    }
    // The disk may have room again: what waits goes first, and a full buffer makes room for this line.
    if (m_file.isOpen() && !m_pending.isEmpty())
        writeBufferedLogs();
    QByteArray line = message.toUtf8();
    line += '\n';
    // Through the buffer: a line never overtakes those a full disk holds back.
    hold(line);
    if (!m_file.isOpen())
        return;
    writeBufferedLogs();
    if (m_rollEnabled && reachedMaxSize())
        rollAtMaxSize();
}

void LogFileManager::hold(const QByteArray& line) {
    if (m_pending.size() + line.size() > kMaxPendingBytes) {
        ++m_droppedLines;
        return;
    }
    if (m_droppedLines > 0)
        m_pending += droppedCountLine();
    m_pending += line;
}

QByteArray LogFileManager::droppedCountLine() {
    Logging::OpEvent event(true);
    event.setLevel(Logging::Warning)
        .setComponent(QStringLiteral("LogFileManager"))
        .setEventName(QStringLiteral("logLinesDropped"))
        .addMetadata(QStringLiteral("count"), m_droppedLines)
        .setLine(__LINE__);
    m_droppedLines = 0;
    return event.format().toUtf8() + '\n';
}

void LogFileManager::setMaxLogSize(uint maxSize) {
    m_maxSize = maxSize;
    m_nextSizeCheck = 0;
}

// The file is unbuffered: every line reaches the operating system in one write before log() returns.
qint64 LogFileManager::writeLines(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return 0;
    // A line a full disk took in part, whose part could not be taken back, is ended first, so that
    // the whole line written again stands on its own.
    const QByteArray out = m_lineCut ? '\n' + bytes : bytes;
    errno = 0;
    const qint64 written = m_file.write(out);
    const int error = errno;
    if (written > 0) {
        m_runningSize += written;
        m_lineCut = out.at(int(written) - 1) != '\n';
    }
    if (written == out.size())
        return bytes.size();
    if (error == ENOSPC || error == EDQUOT)
        DiskFull::report(m_file.fileName());
    const qint64 ofBytes = written - (out.size() - bytes.size());
    const qint64 taken = ofBytes > 0 ? bytes.lastIndexOf('\n', ofBytes - 1) + 1 : 0;
    // The part of a line the disk took is taken back: the line waits whole, and the file shows no
    // piece of it twice.
    const qint64 part = ofBytes - taken;
    if (m_lineCut && part > 0 && m_file.resize(m_file.size() - part)) {
        m_runningSize -= part;
        m_lineCut = false;
    }
    return taken;
}

bool LogFileManager::reachedMaxSize() {
    // A line costs one write: the running size stands for the file's. Another process of the same
    // role may write the same file, so the real size is asked for on the way to the limit, at
    // points that halve the distance left, and at every line once the limit is reached.
    if (m_runningSize < m_nextSizeCheck)
        return false;
    m_runningSize = m_file.size();
    if (m_runningSize >= qint64(m_maxSize))
        return true;
    m_nextSizeCheck = m_runningSize + (qint64(m_maxSize) - m_runningSize) / 2;
    return false;
}

void LogFileManager::rollAtMaxSize() {
    const qint64 second = m_nowUtc().toSecsSinceEpoch();
    if (!m_archiveFailed) {
        startNewLogFile();
        if (m_archiveFailed)
            m_failedArchiveSecond = second;
        return;
    }
    // Archive names are made per second: another try within the same second finds none free.
    if (second == m_failedArchiveSecond)
        return;
    m_failedArchiveSecond = second;
    if (rollLogFile()) {
        m_archiveFailed = false;
        writeHeader();
        writeBufferedLogs();
    } else {
        // Kept: the lines go on into it, without a header of their own.
        openLiveFile();
        writeBufferedLogs();
    }
}

bool LogFileManager::openLiveFile() {
    m_wantsLiveFile = true;
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return false;
    m_runningSize = m_file.size();
    m_nextSizeCheck = 0;
    if (m_runningSize == 0)
        m_lineCut = false;
    return true;
}

void LogFileManager::writeBufferedLogs() {
    if (m_file.isOpen()) {
        m_pending.remove(0, int(writeLines(m_pending)));
        // Every line the buffer dropped came after those it held: the count follows them.
        if (m_pending.isEmpty() && m_droppedLines > 0) {
            m_pending = droppedCountLine();
            m_pending.remove(0, int(writeLines(m_pending)));
        }
    }
    const bool waiting = m_wantsLiveFile && (!m_pending.isEmpty() || m_droppedLines > 0);
    if (!waiting)
        m_retryHeld.stop();
    else if (!m_retryHeld.isActive())
        m_retryHeld.start();
}

void LogFileManager::retryHeld() {
    if (!m_file.isOpen() && m_wantsLiveFile)
        openLiveFile();
    writeBufferedLogs();
}

void LogFileManager::appendUnrelayed(const QStringList& lines) {
    if (m_filePath.isEmpty())
        initPaths();
    if (m_filePath.isEmpty())
        return;
    QDir().mkpath(m_folder);
    QFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    Logging::OpEvent event(true);
    event.setLevel(Logging::Warning)
        .setComponent(QStringLiteral("LogFileManager"))
        .setEventName(QStringLiteral("logRelayUnfinished"))
        .addMetadata(QStringLiteral("count"), lines.size())
        .setLine(__LINE__);
    QByteArray bytes = event.format().toUtf8() + '\n';
    for (const QString& line : lines)
        bytes += line.toUtf8() + '\n';
    file.write(bytes);
}

void LogFileManager::startNewLogFile() {
    if (m_folder.isEmpty() || m_baseName.isEmpty() || m_filePath.isEmpty())
        initPaths();
    if (m_filePath.isEmpty())
        return;
    QDir().mkpath(m_folder);
    // An open file keeps its name; close it first so a new path (a new role suffix) takes effect.
    if (m_file.isOpen())
        m_file.close();
    m_file.setFileName(m_filePath);
    m_archiveFailed = !rollLogFile();
    writeHeader();
    writeBufferedLogs();
}

bool LogFileManager::rollLogFile() {
    // Held lines wait for the file opened next (none at exit).
    m_wantsLiveFile = false;
    m_retryHeld.stop();
    if (m_file.isOpen())
        m_file.close();
    if (!m_file.exists() || !m_rollEnabled)
        return true;

    // Two rolls in one second, or a stale archive, must not cost the live file: find a free name,
    // and keep the live file when none can be made.
    const QString stem = m_folder + QStringLiteral("%1-v%2-%3")
                                        .arg(archiveBaseName(), QLatin1String(kProgramVersion),
                                             m_nowUtc().toString(QStringLiteral("yyMMdd-hhmmss")));
    for (int attempt = 0; attempt < kArchivesPerSecond; ++attempt) {
        // "_01" ... "_99" sort after the plain name and in order, so names sort as they were made.
        const QString archive = attempt == 0 ? stem + QLatin1String(".log")
                                             : stem + QStringLiteral("_%1.log").arg(attempt, 2, 10, QLatin1Char('0'));
        if (QFile::exists(archive))
            continue;
        // Renaming keeps every line: a process of the same role still writing the file keeps
        // writing into the archive instead of an unlinked file.
        if (m_file.rename(archive)) {
            m_file.setFileName(m_filePath);
            pruneArchives(archive);
            emit logFileRolled();
            return true;
        }
        break;
    }
    m_file.setFileName(m_filePath);
    return false;
}

void LogFileManager::pruneArchives(const QString& newest) {
    // Only names this role makes: another role's archives, the live files and whatever else lies
    // in the folder are never touched. Versions do not order archives; the time in the name does.
    const QRegularExpression name(QStringLiteral("^%1-v[^-]+-(\\d{6}-\\d{6})(?:_(\\d{2}))?\\.log$")
                                      .arg(QRegularExpression::escape(archiveBaseName())));
    std::vector<std::pair<QString, QFileInfo>> archives;  // sort key, file
    const QFileInfoList files = QDir(m_folder).entryInfoList(QDir::Files);
    for (const QFileInfo& file : files) {
        const QRegularExpressionMatch match = name.match(file.fileName());
        if (match.hasMatch() && file.filePath() != newest)
            archives.emplace_back(match.captured(1) + QLatin1Char('_') + match.captured(2).rightJustified(2, QLatin1Char('0')),
                                  file);
    }
    std::sort(archives.begin(), archives.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    // The archive just made stays whatever its size, and whatever a clock set back names it; the
    // bound keeps a run of the newest besides it.
    size_t keep = 0;
    qint64 kept = QFileInfo(newest).size();
    while (keep < archives.size() && int(keep) + 1 < m_maxArchives && kept + archives[keep].second.size() <= m_maxArchiveBytes)
        kept += archives[keep++].second.size();
    for (size_t i = keep; i < archives.size(); ++i)
        QFile::remove(archives[i].second.filePath());
}

void LogFileManager::writeHeader() {
    // Compose first: the system facts log lines of their own, which must wait in the buffer and
    // follow the header rather than precede it.
    QString header;
    header += QLatin1String("[SystemInfo]\n");
    header += QLatin1String("OsType: ") + QString::fromStdString(Tarsek::SystemInfo::getOsType()) + QLatin1Char('\n');
    header += QLatin1String("OsVersion: ") + QString::fromStdString(Tarsek::SystemInfo::getOsVersion()) + QLatin1Char('\n');
    header += QLatin1String("NativeBuild: ") + QLatin1String(kProgramVersion) + QLatin1Char('\n');
    header += QLatin1String("CpuSpeed: ") + QString::number(Tarsek::SystemInfo::getCPUSpeedMHz()) + QLatin1Char('\n');
    header += QLatin1String("CpuType: ") + QString::fromStdString(Tarsek::SystemInfo::getCPUType()) + QLatin1Char('\n');
    header += QLatin1String("RAM: ") + QString::number(Tarsek::SystemInfo::getMBytesRAM()) + QLatin1Char('\n');
    header += QLatin1String("PrimaryDisk: ") + QString::number(Tarsek::SystemInfo::getPrimaryDiskSizeMB()) + QLatin1Char('\n');
    header += QLatin1String("DeviceId: ") + QString::fromStdString(Tarsek::SystemInfo::generateDeviceId()) + QLatin1Char('\n');
    header += QLatin1String("\n[Logs]\n");
    Logging::OpEvent started(true);
    started.setLevel(Logging::Info)
        .setEventName(QStringLiteral("LogFileStarted"))
        .setComponent(QStringLiteral("LogFileManager"))
        .setLine(__LINE__);
    header += started.format() + QLatin1Char('\n');

    // Before the lines held meanwhile; written with them, and like them tried again when the file
    // cannot be opened or the disk refuses it. Appending: a file kept because rolling is off (or an
    // archive failed) keeps its earlier lines.
    m_pending.prepend(header.toUtf8());
    openLiveFile();
}

}  // namespace Vorlyn
