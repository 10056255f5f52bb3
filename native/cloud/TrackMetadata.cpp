/*
 * Builds the tag map that describes one local file to the cloud service. The constructor copies
 * from the scanned map, renames keys through small tables and leaves out what is absent, so a
 * missing tag and an empty one stay distinct. The helpers turn loosely typed QVariant values into
 * text or a number.
 */
#include "cloud/TrackMetadata.h"

namespace Vorlyn {
namespace Wendax {

namespace {

// Text tags and the scanned keys they come from.
const struct {
    const char* tag;
    const char* scanned;
} kTextTags[] = {
    {"title", "title"},
    {"sortTitle", "sortTitle"},
    {"artistName", "artist"},
    {"sortArtistName", "sortArtistName"},
    {"albumArtistName", "albumArtist"},
    {"sortAlbumArtistName", "sortAlbumArtistName"},
    {"albumName", "album"},
    {"sortAlbumName", "sortAlbumName"},
    {"primaryGenre", "genre"},
};

Foundation::WString textOf(const QVariant& value) { return Foundation::WString(value.toString().toStdWString()); }

// The value as an integer, 0 when it is not a number.
qlonglong integerOf(const QVariant& value) {
    // toLongLong reports failure through ok; text such as "3/12" is no number and becomes 0, which
    // the position loop then drops.
    bool ok = false;
    const qlonglong number = value.toLongLong(&ok);
    return ok ? number : 0;
}

}  // namespace

TrackMetadata::TrackMetadata(const Foundation::WString& filePath, const QVariantMap& scanned) {
    m_tags["localFilePath"] = filePath;
    for (const auto& text : kTextTags) {
        const auto found = scanned.constFind(QLatin1String(text.scanned));
        if (found != scanned.constEnd())
            m_tags[text.tag] = textOf(found.value());
    }
    const struct {
        const char* tag;
        const char* scanned;
    } positions[] = {{"discNum", "diskNumber"}, {"trackNum", "trackNumber"}};
    for (const auto& position : positions) {
        const auto found = scanned.constFind(QLatin1String(position.scanned));
        if (found == scanned.constEnd())
            continue;
        // Zero and negative positions give no tag, while "07" is sent as "7".
        const qlonglong number = integerOf(found.value());
        if (number > 0)
            m_tags[position.tag] = Foundation::WString(std::to_wstring(number));
    }
    const auto duration = scanned.constFind(QStringLiteral("duration"));
    // Integer division drops the remainder: 215999 ms becomes "215". An unreadable duration still
    // sets the tag, as "0".
    if (duration != scanned.constEnd())
        m_tags["duration"] = Foundation::WString(std::to_wstring(integerOf(duration.value()) / 1000));
    const auto dmid = scanned.constFind(QStringLiteral("dmid"));
    if (dmid != scanned.constEnd())
        m_dmid = textOf(dmid.value());
}

}  // namespace Wendax
}  // namespace Vorlyn
