// Reads arbitrary bytes as the earlier downloader's settings file. Whatever the bytes, the read
// ends, and every entry it keeps has a key (an element without one adds nothing).
#include <QByteArray>

#include <cstdint>
#include <cstdlib>

#include "library/QLRSettingsParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QVariantMap settings =
        Vorlyn::QLRSettingsParser::parseSettingsText(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)));
    if (settings.contains(QString()))
        std::abort();
    return 0;
}
