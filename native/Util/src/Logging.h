#pragma once
// The process-wide logger: filters finished records by level, formats them into one line and emits
// the line on its `log` signal. Where the line goes (the process's own file or another process) is
// decided by whoever connects to that signal.
// Thread: records may be committed on any thread; the object itself belongs to the thread that
// used it first (the main thread), so a receiver living there gets lines from other threads queued.

#include <QObject>
#include <QString>

#include <atomic>
#include <mutex>

#include "Util/src/LogFileManager.h"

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

    // The tag becomes the name with its first letter upper-cased; the name itself is the log file's
    // suffix ("browser" writes TarsekMusic-browser.log).
    void setProcessName(const QString& name);
    static void setProcessTag(const QString& tag);
    static QString processTag();

    LogFileManager& logFileManager() { return m_logFileManager; }

signals:
    void log(const QString& message);

private:
    Logging();

    std::atomic<int> m_minLevel{Info};
    LogFileManager m_logFileManager;

    static std::mutex s_tagMutex;
    static QString s_processTag;
};

// The fully qualified name of a function ("Vorlyn::Storage::InitStorageLocations") out of the
// compiler's pretty function text, for the "function" field every call site adds.
QString qualifiedFunctionName(const char* prettyFunction);

}  // namespace Vorlyn
