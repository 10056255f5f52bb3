#pragma once
// The settings of the maker's former downloader product. Until its settings file is read, the map
// is empty: the former product's music folder reads as unknown.
// Thread: any; the object is a value.

#include <QVariantMap>

namespace Vorlyn {

class QLRSettingsParser {
public:
    QLRSettingsParser();

    // A copy of the settings, setting key to text.
    QVariantMap getSettings() const { return m_settings; }

private:
    QVariantMap m_settings;
};

}  // namespace Vorlyn
