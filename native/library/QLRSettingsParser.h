#pragma once
// The settings of the maker's earlier downloader product, read once from its "Settings.xml" in the
// user's roaming application data so the client can take over choices made there (its music
// folder above all). Each `<setting key="Name">value</setting>` becomes the entry Name -> value.
// A missing or empty file gives an empty map ("noQLRSettingFound"); a malformed one keeps the
// entries read before the fault ("QLRSettingsParseError"). Nothing is ever written back.
// Thread: any; the object is a value.

#include <QByteArray>
#include <QVariantMap>

namespace Vorlyn {

class QLRSettingsParser {
public:
    // Reads the settings file (parseQLRSettings).
    QLRSettingsParser();

    // Fills the map from the first settings file found below the home folder: the Vista-and-later
    // layout, then the XP one.
    void parseQLRSettings();
    // A copy of the settings, setting key to text.
    QVariantMap getSettings() const { return m_settings; }

    // The settings a file's text holds, read as parseQLRSettings reads the file's (logged alike).
    static QVariantMap parseSettingsText(const QByteArray& text);

private:
    // The bytes of the first file that exists, up to its first zero byte; empty when none does.
    static QByteArray readSettingsFile();

    QVariantMap m_settings;
};

}  // namespace Vorlyn
