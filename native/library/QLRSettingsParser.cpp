#include "library/QLRSettingsParser.h"

#include <QDir>
#include <QFile>

#include "Util/src/LogStream.h"
#include "Util/src/XmlKeyedTexts.h"

namespace Vorlyn {

namespace {

// Below the home folder, in the order tried: the layout of Windows Vista and later, then XP's.
const char* const kSettingsPaths[] = {
    "/AppData/Roaming/Tarsek/Quillon/Settings.xml",
    "/Application Data/Tarsek/Quillon/Settings.xml",
};

}  // namespace

QLRSettingsParser::QLRSettingsParser() { parseQLRSettings(); }

void QLRSettingsParser::parseQLRSettings() { m_settings = parseSettingsText(readSettingsFile()); }

QByteArray QLRSettingsParser::readSettingsFile() {
    for (const char* relative : kSettingsPaths) {
        QFile file(QDir::homePath() + QLatin1String(relative));
        if (!file.exists())
            continue;
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray();
        const QByteArray bytes = file.readAll();
        // The earlier product wrote a C string; anything past its end is not part of the document.
        const int end = bytes.indexOf('\0');
        return end < 0 ? bytes : bytes.left(end);
    }
    return QByteArray();
}

QVariantMap QLRSettingsParser::parseSettingsText(const QByteArray& text) {
    QVariantMap settings;
    if (text.isEmpty()) {
        VORLYN_LOG(Logging::Info, "QLRSettingsParser").setEventName(QStringLiteral("noQLRSettingFound"));
        return settings;
    }
    const XmlKeyedTexts read = readXmlKeyedTexts(text, QStringLiteral("setting"), QStringLiteral("key"));
    if (read.errorCode != 0) {
        VORLYN_LOG(Logging::Warning, "QLRSettingsParser")
            .setEventName(QStringLiteral("QLRSettingsParseError"))
            .addMetadata(QStringLiteral("errorCode"), read.errorCode);
    }
    for (auto it = read.texts.constBegin(); it != read.texts.constEnd(); ++it)
        settings.insert(it.key(), it.value());
    return settings;
}

}  // namespace Vorlyn
