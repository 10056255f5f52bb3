#pragma once
// Writes the process's log lines into its own file in the Logs folder, starts every file with a
// block of system facts, and archives the file under a versioned, timed name: at 10 MiB, on
// request, and at every start of logging. Each role keeps its newest archives only, within a count
// and a total size, so that a folder every start adds to cannot grow without end.
// Thread: the owner's thread (the main thread); lines from other threads arrive queued. File system
// failures are not reported: lines wait in a bounded buffer, in order, until a file can be opened
// and until a full disk takes them again (tried again every kRetryHeldMs, so that a process that
// logs nothing more still writes them once there is room); lines beyond the buffer are counted, and
// the file says how many were lost ("logLinesDropped") before the next line it takes.

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace Vorlyn {

class LogFileManager : public QObject {
    Q_OBJECT
public:
    // Sent by another process to ask the owner of the log file for a new file.
    static const QString kRollCommand;
    static constexpr uint kDefaultMaxLogSize = 0xA00000;
    // Lines kept while no file is open or the disk refuses them; later lines are counted and dropped.
    static constexpr int kMaxPendingBytes = 4 * 1024 * 1024;
    // How often lines the disk refused are offered to it again.
    static constexpr int kRetryHeldMs = 1000;
    // Archives one second can take: the plain name, then "_01" to "_99".
    static constexpr int kArchivesPerSecond = 100;
    // The archives a role keeps: enough starts and bytes for a support case to follow a fault
    // back over several sessions.
    static constexpr int kDefaultMaxArchives = 10;
    static constexpr qint64 kDefaultMaxArchiveBytes = 50 * 1024 * 1024;

    explicit LogFileManager(QObject* parent = nullptr);

    // Folder, base name and file path from the Logs folder, the application name and the suffix.
    // Without a Logs folder the paths stay empty and lines wait in the buffer.
    void initPaths();
    // Closes the file and, unless rolling is disabled, moves it to a free archive name: the
    // versioned, timed name, or when a file of the same second took it, that name with "_01" to
    // "_99" (so archives of one second sort in the order they were made), then deletes this role's
    // oldest archives beyond the bound. False when the live file had to be kept (it is then
    // appended to).
    bool rollLogFile();
    // Opens the file for appending and puts the system-facts header before the held lines (the
    // caller writes them).
    void writeHeader();

    // For a process that relayed its lines and could not hand the last of them to the owner:
    // appends one warning that counts them, then the lines, to the live file of its role, without
    // starting a new file (this runs at exit, too late to gather the header's system facts).
    void appendUnrelayed(const QStringList& lines);

    void setSuffix(const QString& suffix) { m_suffix = suffix; }
    void disableRoll() { m_rollEnabled = false; }
    bool rollEnabled() const { return m_rollEnabled; }
    uint maxLogSize() const { return m_maxSize; }
    QString filePath() const { return m_filePath; }
    QString folder() const { return m_folder; }
    bool isFileOpen() const { return m_file.isOpen(); }

    // The clock of archive names; tests pin it.
    void setClock(std::function<QDateTime()> nowUtc) { m_nowUtc = std::move(nowUtc); }
    // The archive just made is kept whatever its size; older ones while both bounds hold.
    void setArchiveBound(int maxArchives, qint64 maxBytes) {
        m_maxArchives = maxArchives;
        m_maxArchiveBytes = maxBytes;
    }

public slots:
    void log(const QString& message);
    void startNewLogFile();
    void writeBufferedLogs();
    void setMaxLogSize(uint maxSize);

signals:
    void logFileRolled();

private:
    QString archiveBaseName() const;
    // Adds a line to the buffer, after the count of the lines dropped before it; or counts it as
    // dropped when the buffer is full.
    void hold(const QByteArray& line);
    // The warning that counts the dropped lines; the count starts again.
    QByteArray droppedCountLine();
    // Writes `bytes` (whole lines) into the file; gives back how many bytes, from the start, the
    // file took as whole lines: the rest (a full disk) waits for the next try; the part of a line
    // the disk took is cut off the file again (or, when that fails, ended there).
    qint64 writeLines(const QByteArray& bytes);
    // Opens the live file for appending and takes its size; false when it cannot be opened (tried
    // again with the held lines).
    bool openLiveFile();
    // The buffer's next try: opens the live file it wants, then writes what waits.
    void retryHeld();
    // Whether the live file has reached the maximum size (see the .cpp for when it is asked).
    bool reachedMaxSize();
    // Archives the full file and starts a new one. After an archive failed (no free name), tries
    // again at a later line, at most once per second of the archive clock, and keeps appending to
    // the live file meanwhile.
    void rollAtMaxSize();
    // Deletes this role's archives beyond the bound, oldest first by the time in their names, but
    // never `newest`, the archive just made.
    void pruneArchives(const QString& newest);

    QString m_folder;
    QString m_baseName;
    QString m_filePath;
    QString m_suffixedName;
    QString m_suffix;
    QFile m_file;
    QByteArray m_pending;
    qint64 m_droppedLines = 0;
    QTimer m_retryHeld;
    // Set by an attempt to open the live file, cleared when it is closed to be archived.
    bool m_wantsLiveFile = false;
    // The last write ended within a line (the disk took only part of it).
    bool m_lineCut = false;
    bool m_rollEnabled = true;
    uint m_maxSize = kDefaultMaxLogSize;
    // Set when an archive could not be made; cleared by the next successful roll.
    bool m_archiveFailed = false;
    qint64 m_failedArchiveSecond = 0;  // of the archive clock, at the last failed try
    qint64 m_runningSize = 0;  // the live file's size as this process wrote it
    qint64 m_nextSizeCheck = 0;  // running size at which the real size is asked for next
    std::function<QDateTime()> m_nowUtc;
    int m_maxArchives = kDefaultMaxArchives;
    qint64 m_maxArchiveBytes = kDefaultMaxArchiveBytes;
};

}  // namespace Vorlyn
