#pragma once
// The page's system facts module, "SystemLib" on "Native": the machine and the client as the page
// may know them, and a copy to the clipboard. Bound by its meta-object; every call answers at
// once from the machine's own facts and keeps nothing. A fact that cannot be read is -1 (the
// system facts log why); no call fails.
// Thread: the renderer thread (TID_RENDERER).

#include <QObject>
#include <QString>
#include <QVariantMap>

#include "binding/NativeQtApiObject.h"

namespace Vorlyn {
namespace Api {

class SystemLib : public NativeQtApiObject {
    Q_OBJECT
public:
    // A new module, not yet referenced.
    static SystemLib* create();

    SystemLib();

    // Built anew on each call: "osType" ("win"), "osVersion" (the Windows version's name),
    // "cpuType", "cpuSpeed" (MHz), "cpuCores" (logical processors), "systemRamMB", "diskSizeMB"
    // (not measured: -1).
    Q_INVOKABLE QVariantMap systemInfo();
    // This machine's device id, the same for the whole process.
    Q_INVOKABLE QString deviceId();
    // The client's version text and its short form, which is the same text.
    Q_INVOKABLE QString vorlynVersion();
    Q_INVOKABLE QString vorlynShortVersion();
    // Puts `data` on the clipboard as its plain text (an empty text empties it) and gives it back.
    Q_INVOKABLE QString copyToClipboard(QString data);
    // No feature is overridden from here: always empty.
    Q_INVOKABLE QVariantMap appFeatureOverrides();
};

}  // namespace Api
}  // namespace Vorlyn
