#pragma once
// The page's logging module, "LoggerLib" on "Native": the web application writes text at three
// levels and events built from its own objects at three levels into the client's log, and steers
// the logging of the renderer it runs in (a new file, the minimum level, the size at which the
// file rolls). It keeps no state: every setting acts on this process's Logging. A call that cannot
// be used as it stands is logged and does what it can; nothing here fails towards the page.
// Thread: the renderer thread (TID_RENDERER), where the renderer's Logging lives.

#include <QObject>
#include <QString>
#include <QVariantMap>

#include "Util/src/OpEvent.h"
#include "binding/NativeQtApiObject.h"

namespace Vorlyn {
namespace Api {

class LoggerLib : public NativeQtApiObject {
    Q_OBJECT
public:
    // A new module, not yet referenced.
    static LoggerLib* create();

    LoggerLib();

    // The record of a page's event: "module" gives the component, "name" the event name,
    // "metadata" (a map) the fields and "comment" the text, at INFO until the caller sets the
    // level. A "metadata" that is no map is left out and logged ("InvalidJsObjectType"), any other
    // key is ignored and logged ("UnexpectedJsProperty"). The record carries no source line and no
    // "function": the page's record is the page's own.
    static Logging::OpEvent OpEventFromQVariantMap(const QVariantMap& map);

    Q_INVOKABLE void logTrace(QString message);
    Q_INVOKABLE void logDebug(QString message);
    Q_INVOKABLE void logInfo(QString message);
    // The map methods commit the page's event at their own level, whatever the map says.
    Q_INVOKABLE void logInfo(QVariantMap message);
    Q_INVOKABLE void logWarning(QVariantMap message);
    Q_INVOKABLE void logError(QVariantMap message);
    // Archives this process's file and starts a new one or, in a renderer that relays its lines,
    // asks the owner of the logging name for a new file.
    Q_INVOKABLE void startNewLogFile();
    // "trace", "debug", "info", "warning" or "error", trimmed, in any case; false (the level
    // unchanged) for anything else.
    Q_INVOKABLE bool setMinLogLevel(QString level);
    // Six records, one of each text level and one event at INFO, WARNING and ERROR, to show the
    // page's developer what passes the minimum level and how each kind of line looks.
    Q_INVOKABLE void testLogs();
    // The size in bytes at which this process's log file is rolled.
    Q_INVOKABLE void setMaxLogSize(uint maxSize);
    // Kept for pages that still call it: the roll goes by size alone, so this only says so.
    Q_INVOKABLE void setLogRolloverTimeout(uint minutes);

private:
    static void logMap(const QVariantMap& map, int level);
};

}  // namespace Api
}  // namespace Vorlyn
