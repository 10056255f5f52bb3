/*
 * Turns calls from the page into log records and settings of this process's Logging singleton.
 * Text calls stream their message into a temporary LogStream, while map calls first build an
 * OpEvent from the map and then hand it to a LogStream. Either way the stream's destructor commits
 * the record, and the minimum level is applied there, after the record has been built. The
 * remaining calls forward to Logging, which holds the state they change.
 */
#include "Util/src/LoggerLib.h"

#include "Util/src/LogStream.h"
#include "ipc/ProcessType.h"

namespace Vorlyn {
namespace Api {

LoggerLib* LoggerLib::create() { return new LoggerLib; }

LoggerLib::LoggerLib() : NativeQtApiObject(QStringLiteral("LoggerLib")) {}

Logging::OpEvent LoggerLib::OpEventFromQVariantMap(const QVariantMap& map) {
    Logging::OpEvent event(false);
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const QString& key = it.key();
        const QVariant& value = it.value();
        if (key == QLatin1String("module")) {
            event.setComponent(value.toString());
        } else if (key == QLatin1String("name")) {
            event.setEventName(value.toString());
        } else if (key == QLatin1String("metadata")) {
            // The type is tested first because toMap() gives an empty map for a string or a
            // number, and the fields would then vanish without a trace in the log.
            if (value.type() == QVariant::Map) {
                const QVariantMap metadata = value.toMap();
                for (auto field = metadata.constBegin(); field != metadata.constEnd(); ++field)
                    event.addMetadata(field.key(), field.value());
            } else {
                VORLYN_LOG(Logging::Error, "LoggerLib")
                        .setEventName(QStringLiteral("InvalidJsObjectType"))
                        .addMetadata(QStringLiteral("property"), QStringLiteral("metadata"))
                        .addMetadata(QStringLiteral("type"), QString::fromLatin1(value.typeName()))
                    << "Metadata is not a map: " << value.toString();
            }
        } else if (key == QLatin1String("comment")) {
            event.setComment(value.toString());
        } else {
            VORLYN_LOG(Logging::Warning, "LoggerLib")
                .setEventName(QStringLiteral("UnexpectedJsProperty"))
                .addMetadata(QStringLiteral("name"), key);
        }
    }
    return event;
}

// Complaints about the map's keys are committed during the conversion, so they precede the event's
// own line and can outlive it: with the minimum at warning, logInfo({"foo": 1}) still logs
// "UnexpectedJsProperty" while the info event is dropped.
void LoggerLib::logMap(const QVariantMap& map, int level) {
    Logging::OpEvent event = OpEventFromQVariantMap(map);
    event.setLevel(level);
    // No streamed text: the line's text is the map's "comment".
    Logging::LogStream commit(std::move(event));
}

// An empty message still commits a record, just without a comment.
void LoggerLib::logTrace(QString message) { VORLYN_LOG(Logging::Trace, "LoggerLib") << message; }

void LoggerLib::logDebug(QString message) { VORLYN_LOG(Logging::Debug, "LoggerLib") << message; }

void LoggerLib::logInfo(QString message) { VORLYN_LOG(Logging::Info, "LoggerLib") << message; }

void LoggerLib::logInfo(QVariantMap message) { logMap(message, Logging::Info); }

void LoggerLib::logWarning(QVariantMap message) { logMap(message, Logging::Warning); }

void LoggerLib::logError(QVariantMap message) { logMap(message, Logging::Error); }

// The name goes first, so the process tag and file suffix are set even when rolling is disabled
// and the second call returns at once.
void LoggerLib::startNewLogFile() {
    Logging& logging = Logging::instance();
    logging.setProcessName(QString::fromStdWString(getProcessTypeName()));
    logging.startNewLogFile();
}

bool LoggerLib::setMinLogLevel(QString level) { return Logging::instance().setMinLogLevel(level); }

// At the initial minimum, info, the trace and debug records are dropped and four remain.
void LoggerLib::testLogs() {
    VORLYN_LOG(Logging::Trace, "LoggerLib") << "traceLog\nthese\nwill\nappear\non\ndifferent\nlines";
    VORLYN_LOG(Logging::Debug, "LoggerLib") << "debugLog\nthese\nwill\nappear\non\ndifferent\nlines";
    VORLYN_LOG(Logging::Info, "LoggerLib") << "infoLog\nthese\nwill\nappear\non\ndifferent\nlines";
    VORLYN_LOG(Logging::Info, "LoggerLib")
            .setEventName(QStringLiteral("TestLog"))
            .addMetadata(QStringLiteral("test1"), 2)
            .addMetadata(QStringLiteral("test2"), QStringLiteral("testString"))
        << "infoLog\nthese\nwill\nappear\non\nthe\nsame\nline";
    VORLYN_LOG(Logging::Warning, "LoggerLib")
            .setEventName(QStringLiteral("TestLog"))
            .addMetadata(QStringLiteral("test1"), 2)
            .addMetadata(QStringLiteral("test2"), QStringLiteral("testString"))
        << "warningLog\nthese\nwill\nappear\non\nthe\nsame\nline";
    VORLYN_LOG(Logging::Error, "LoggerLib").setEventName(QStringLiteral("TestLog")).addMetadata(QStringLiteral("test1"), 1)
        << "errorLog\nthese\nwill\nappear\non\nthe\nsame\nline";
}

// Logging raises sizes below 64 KiB, so 1000 becomes 65536.
void LoggerLib::setMaxLogSize(uint maxSize) { Logging::instance().setMaxLogSize(maxSize); }

// The argument is ignored, and every call logs the warning again.
void LoggerLib::setLogRolloverTimeout(uint) {
    VORLYN_LOG(Logging::Warning, "LoggerLib").setEventName(QStringLiteral("deprecated"));
}

}  // namespace Api
}  // namespace Vorlyn
