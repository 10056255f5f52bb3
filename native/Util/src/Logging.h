#pragma once
// The process-wide logger: filters finished records by level, formats them into one line and emits
// the line on its `log` signal. `init` decides where the lines go: to the process that owns the
// logging name (the background helper), one frame per line, or into this process's own file.
// Thread: records may be committed on any thread; the object itself belongs to the thread that
// used it first (the main thread), so a receiver living there gets lines from other threads queued.
// `init` and the other set-up and shutdown calls run on that thread. Nothing here reports failure.

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>

#include "Util/src/LogFileManager.h"

class QtLocalPeer;

namespace Vorlyn {

class Logging : public QObject {
    Q_OBJECT
public:
    class OpEvent;
    class LogStream;

    enum Level { Trace = 0, Debug = 1, Info = 2, Warning = 3, Error = 4 };

    // Constructed on first use, destroyed at process exit.
    static Logging& instance();

    // Drops the record when it is below the minimum level (unless forced), else formats and emits it.
    void logEvent(const OpEvent& event);

    // Accepts "trace", "debug", "info", "warning", "error" (trimmed, any case); false leaves the level.
    bool setMinLogLevel(const QString& level);
    int minLogLevel() const { return m_minLevel.load(std::memory_order_relaxed); }
    // Whether a record of `level` would be kept: hot paths build their texts only then.
    bool admits(int level) const { return level >= minLogLevel(); }

    // The tag becomes the name with its first letter upper-cased; the name itself is the log file's
    // suffix ("browser" writes TarsekMusic-browser.log).
    void setProcessName(const QString& name);
    static void setProcessTag(const QString& tag);
    static QString processTag();

    LogFileManager& logFileManager() { return m_logFileManager; }

    // The smallest file worth rolling at.
    static constexpr uint kMinLogSize = 64 * 1024;

    // The name whose owner takes the log lines of every other process.
    static const QString kLoggingServiceId;

    // Relays to the owner of the logging name when another process holds it; otherwise starts this
    // process's own file (archiving the previous run's) and, with `dropPeer` false, keeps the name
    // and writes the lines other processes relay. With `dropPeer` true the name is free again when
    // this returns. Calling it again decides anew. The lines of records committed before the first
    // call (folder set-up, the store's opening, a first run's choice of locale and domain) are held
    // until then and go first to wherever it sends lines.
    void init(bool dropPeer);
    // Own file: archives it and starts a new one. Relaying: asks the owner for a new file. Nothing
    // once rolling is disabled.
    void startNewLogFile();
    // Stops writing and closes (and, unless rolling is disabled, archives) the own file; a relaying
    // process keeps relaying.
    void shutdown();
    // Gives up the logging name or, when relaying, the connection to its owner: the lines still
    // queued for the owner get up to a second to leave, and what cannot go is appended to this
    // process's own file. Also runs at exit in a process that relayed.
    void deletePeer();
    // For the rest of the process's life: no file is archived and no roll is asked for.
    void disableLogFileRoll() { m_logFileManager.disableRoll(); }
    // The size at which the own file rolls. A size below kMinLogSize is raised to it, since a page's
    // tiny size would make a file per line; the raise is logged once, not again while sizes below
    // the minimum follow one another.
    void setMaxLogSize(uint maxSize);
    bool isRelaying() const { return m_mode == Mode::Relaying && m_peer != nullptr; }

public slots:
    // Sends one line to the owner of the logging name without waiting for an acknowledgement.
    void relayLogMessage(const QString& message);

signals:
    void log(const QString& message);
    // The record behind each emitted line, with its fields as typed values, for receivers that read
    // records rather than lines. Emitted on the thread that committed the record; connect directly.
    void eventLogged(const Vorlyn::Logging::OpEvent& event);
    void logFileRolled();

private:
    enum class Mode { NotInitialised, Relaying, OwnFile, ShutDown };

    Logging();
    void enterOwnFileMode();
    // The owner of the logging name went away and this process claimed it: it writes its own file
    // from here on, starting with `pending`, instead of dropping every later line.
    void switchToOwnFile(const QStringList& pending);
    void disconnectReceivers();
    // Until the first `init`, each line is also kept (up to the file manager's pending bound; later
    // ones are counted), since nothing but a test's tap receives it yet.
    void holdEarlyLine(const QString& line);
    // Emits the held lines to the receivers `init` has just connected; nothing is held afterwards.
    void handOverEarlyLines();

    std::atomic<int> m_minLevel{Info};
    LogFileManager m_logFileManager;
    QtLocalPeer* m_peer = nullptr;
    Mode m_mode = Mode::NotInitialised;
    bool m_dropPeer = true;
    // Records logged while a line is being relayed (the peer's own) wait here instead of re-entering.
    bool m_relayBusy = false;
    bool m_sizeRaised = false;  // the size in force is a raised one
    QStringList m_relayBacklog;
    QMetaObject::Connection m_relayConnection;
    QMetaObject::Connection m_fileConnection;
    QMetaObject::Connection m_rolledConnection;
    // A record committed on another thread while `init` hands over must be neither lost nor handed
    // over twice, so holding a line and emitting it happen under one lock until the hand-over; the
    // lock is recursive because a receiver may log.
    std::atomic<bool> m_holdingEarly{true};
    std::recursive_mutex m_earlyMutex;
    QStringList m_earlyLines;
    qsizetype m_earlyBytes = 0;
    int m_earlyDropped = 0;

    static std::mutex s_tagMutex;
    static QString s_processTag;
};

// The fully qualified name of a function ("Vorlyn::Storage::InitStorageLocations") out of the
// compiler's pretty function text, for the "function" field every call site adds.
QString qualifiedFunctionName(const char* prettyFunction);

}  // namespace Vorlyn
