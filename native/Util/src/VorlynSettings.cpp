#include "Util/src/VorlynSettings.h"

#include <QStringList>

#include "Util/src/LogStream.h"
#include "Util/src/WindowsRegistry.h"
#include "platform/win32/registry/RegistrySettingsFormat.h"

namespace Vorlyn {

VorlynSettings::VorlynSettings() : QSettings(Win32::userRegistrySettingsFile(), Win32::userRegistrySettingsFormat()) {
    if (status() != QSettings::NoError) {
        VORLYN_LOG(Logging::Error, "VorlynSettings")
            .setEventName(QStringLiteral("settingsStoreUnreadable"))
            .addMetadata(QStringLiteral("status"), static_cast<int>(status()))
            .addMetadata(QStringLiteral("file"), fileName())
            .setComment(QStringLiteral("a damaged store is kept beside it with the suffix .bad"));
    }
    // The registry ignores the case of key names, the toolkit's settings do not: enter the key as
    // it is spelt in the store, whoever created it.
    for (const QString& part : kRegistryRoot.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        QString spelt = part;
        for (const QString& group : childGroups()) {
            if (group.compare(part, Qt::CaseInsensitive) == 0) {
                spelt = group;
                break;
            }
        }
        beginGroup(spelt);
    }
}

VorlynSettings::~VorlynSettings() = default;

}  // namespace Vorlyn
