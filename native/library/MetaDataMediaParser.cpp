/*
 * Turns a media file into entries of a metadata map by opening it with TagLib and running a fixed
 * series of parse steps. Steps such as parseLength and parseDiscNumber ask a matching read
 * function for the value and decide what the map gets when there is none; the read functions here
 * are the defaults. Names still missing after the tags are sought in the album being scanned,
 * which may set the deferred flag. The object type reported by the audio or video parser also
 * decides whether a missing disc number gets a default.
 */
#include "library/MetaDataMediaParser.h"

#include <QFileInfo>

#include <algorithm>
#include <climits>

#include <taglib/tfile.h>
#include <taglib/tag.h>

#include "Util/src/LogStream.h"
#include "library/AudioMetadataUtil.h"
#include "library/TagLibCalls.h"

namespace Vorlyn {

namespace {

const QString kAudio = QStringLiteral("AUDIO");

// The names whose absence sends a file to the album being scanned, tested in this order.
const QString kRequiredNames[] = {QStringLiteral("title"), QStringLiteral("artist"), QStringLiteral("album"),
                                  QStringLiteral("genre"), QStringLiteral("albumArtist")};

QString extensionOf(const QVariantMap& map) { return map.value(QStringLiteral("extension")).toString(); }

// Tests for the key, not for its text: a name present but empty does not count as lacking.
bool lacksAName(const QVariantMap& map) {
    for (const QString& name : kRequiredNames) {
        if (!map.contains(name))
            return true;
    }
    return false;
}

// The first text of `field` among the tags, as a union of them reads it.
TagLib::String firstText(const FileTags& tags, TagLib::String (TagLib::Tag::*field)() const) {
    for (const TagLib::Tag* tag : tags) {
        if (!tag)
            continue;
        // Each field falls back by itself, so the title may come from the first tag and the artist
        // from the second.
        TagLib::String text = (tag->*field)();
        if (!text.isEmpty())
            return text;
    }
    return TagLib::String();
}

// The track number, 0 when no tag has one. TagLib reads its text ("3/12") as a signed number and
// answers it unsigned: "-3" comes as four billion. A number above INT_MAX was negative, and is none.
unsigned int trackNumberOf(const FileTags& tags) {
    for (const TagLib::Tag* tag : tags) {
        if (!tag)
            continue;
        // The first number that is not 0 decides, even a negative one: with "-3" in the first tag
        // and 5 in the second the answer is 0, not 5.
        if (const unsigned int track = tag->track(); track != 0)
            return track > static_cast<unsigned int>(INT_MAX) ? 0 : track;
    }
    return 0;
}

// Empty slots count as empty tags, so a file without a single tag gives true.
bool allEmpty(const FileTags& tags) {
    return std::all_of(tags.begin(), tags.end(), [](const TagLib::Tag* tag) { return !tag || tag->isEmpty(); });
}

// The parser's TRACE records tell which fields a file lacks. Most files of a scan lack one or two,
// and making records only for the logger to drop them cost a few hundredths of each parse.
bool tracing() { return Logging::instance().admits(Logging::Trace); }

// With all tags empty this returns before "trackNumber" is written, so the key stays as it was;
// tags that merely lack a number write 0.
void parseMediaTag(const FileTags& tags, QVariantMap& map) {
    if (allEmpty(tags)) {
        VORLYN_LOG(Logging::Warning, "MetaDataMediaParser")
            .setEventName(QStringLiteral("tagLibCreateTagFail"))
            .addMetadata(QStringLiteral("ext"), extensionOf(map));
        return;
    }
    const struct {
        TagLib::String (TagLib::Tag::*field)() const;
        QString key;
        const char* failure;
    } names[] = {
        {&TagLib::Tag::title, QStringLiteral("title"), "tagLibParseTitleFail"},
        {&TagLib::Tag::artist, QStringLiteral("artist"), "tagLibParseArtistFail"},
        {&TagLib::Tag::album, QStringLiteral("album"), "tagLibParseAlbumFail"},
        {&TagLib::Tag::genre, QStringLiteral("genre"), "tagLibParseGenreFail"},
    };
    for (const auto& name : names) {
        // An empty text leaves the key out, and that absence is what lacksAName looks for
        // afterwards.
        const QString text = fromTagLibString(firstText(tags, name.field));
        if (!text.isEmpty())
            map.insert(name.key, text);
        else if (tracing())
            VORLYN_LOG(Logging::Trace, "MetaDataMediaParser") << name.failure;
    }
    const unsigned int track = trackNumberOf(tags);
    map.insert(QStringLiteral("trackNumber"), track);
    if (track == 0 && tracing())
        VORLYN_LOG(Logging::Trace, "MetaDataMediaParser") << "tagLibParseTrackNumFail";
}

}  // namespace

// Fills the map and returns true when the file is done. False with *deferred unset means the file
// was turned down, for instance because it holds no audio. If the file cannot be opened, the
// result is whatever the album completion answers.
bool MetaDataMediaParser::Parse(const QString& path, CurrentAlbum* album, QVariantMap& map, bool* deferred) {
    *deferred = false;
    map.insert(QStringLiteral("objectType"), getObjectType());
    // Set before anything can fail, so that a file that does not open or has no audio properties
    // still has a duration; parseLength overwrites it.
    map.insert(QStringLiteral("duration"), 0);
    // The kind needs the path alone, so it is recorded even when the open below fails.
    parseKind(path, map);
    const std::unique_ptr<TagLib::File> file = openFile(path, map);
    if (!file)
        return GetDataFromCurrentAlbum(path, album, map, deferred);
    // Not completed from the album either: a text file named like a track is no track.
    if (!holdsAudio(file.get())) {
        VORLYN_LOG(Logging::Warning, "MetaDataMediaParser")
            .setEventName(QStringLiteral("mediaFileNotAudio"))
            .addMetadata(QStringLiteral("ext"), extensionOf(map));
        return false;
    }
    parseLength(file.get(), map);
    parseMediaTag(tagsOf(file.get()), map);
    parseAlbumArtist(file.get(), map);
    parseDiscNumber(file.get(), map);
    parseStoreTrackId(file.get(), map);
    // Has to follow parseMediaTag and parseAlbumArtist, which supply the five names. The return
    // value is ignored here because *deferred decides the result; the album art is read in either
    // case.
    if (lacksAName(map))
        GetDataFromCurrentAlbum(path, album, map, deferred);
    parseAlbumArt(file.get(), map);
    return !*deferred;
}

// Reads chosen fields again into an existing map. Names other than the two below are ignored, and
// an empty list returns before the cost of opening the file. If the open fails the map is
// unchanged.
void MetaDataMediaParser::ProcessMediaFields(QVariantMap& map, const QString& path, const QStringList& fields) {
    if (fields.isEmpty())
        return;
    const std::unique_ptr<TagLib::File> file = openFile(path, map);
    if (!file)
        return;
    for (const QString& field : fields) {
        if (field == QLatin1String("diskNumber"))
            parseDiscNumber(file.get(), map);
        else if (field == QLatin1String("albumArt"))
            parseAlbumArt(file.get(), map);
    }
}

// Fills gaps and keeps what is there, except that an empty title is replaced like a missing one.
// The base name ends at the first dot, so "song.live.mp3" gives "song". A file that does not exist
// gets size 0.
bool MetaDataMediaParser::fillFileInfoDefaults(QVariantMap& map) {
    const QFileInfo file(map.value(QStringLiteral("path")).toString());
    if (map.value(QStringLiteral("title")).toString().isEmpty())
        map.insert(QStringLiteral("title"), file.baseName());
    if (!map.contains(QStringLiteral("size")))
        map.insert(QStringLiteral("size"), static_cast<qlonglong>(file.size()));
    if (!map.contains(QStringLiteral("duration")))
        map.insert(QStringLiteral("duration"), 0);
    return true;
}

// The file's one tag takes the first slot; the functions that walk the tags skip the null ones.
// The tag belongs to the file object, which must stay alive while it is read.
FileTags MetaDataMediaParser::tagsOf(TagLib::File* file) { return {file->tag(), nullptr, nullptr}; }

bool MetaDataMediaParser::holdsAudio(TagLib::File*) { return true; }

bool MetaDataMediaParser::readLength(TagLib::File* file, int& seconds) {
    const TagLib::AudioProperties* properties = file->audioProperties();
    if (!properties)
        return false;
    seconds = TagLibCalls::lengthInSeconds(*properties);
    return true;
}

// These defaults answer that there is no value. With readAlbumArtist left so, "albumArtist" stays
// missing unless the map already had it, and Parse turns to the album.
bool MetaDataMediaParser::readAlbumArtist(TagLib::File*, QString&) { return false; }
bool MetaDataMediaParser::readDiscNumber(TagLib::File*, int&) { return false; }
bool MetaDataMediaParser::readStoreTrackId(TagLib::File*, QString&) { return false; }
bool MetaDataMediaParser::readKind(const QString&, QString&) { return false; }
bool MetaDataMediaParser::readAlbumArt(TagLib::File*, QByteArray&, QString&) { return false; }

void MetaDataMediaParser::parseLength(TagLib::File* file, QVariantMap& map) {
    int seconds = 0;
    if (!readLength(file, seconds)) {
        VORLYN_LOG(Logging::Warning, "MetaDataMediaParser")
            .setEventName(QStringLiteral("tagLibGetAudioPropertiesFail"))
            .addMetadata(QStringLiteral("ext"), extensionOf(map));
        return;
    }
    // The map holds milliseconds, always a multiple of 1000: 185 seconds become 185000. An int has
    // room for 2147483 seconds.
    const int duration = seconds * 1000;
    map.insert(QStringLiteral("duration"), duration);
    if (duration == 0 && tracing())
        VORLYN_LOG(Logging::Trace, "MetaDataMediaParser") << "tagLibGetTrackLengthFail";
}

void MetaDataMediaParser::parseAlbumArtist(TagLib::File* file, QVariantMap& map) {
    QString albumArtist;
    if (readAlbumArtist(file, albumArtist))
        map.insert(QStringLiteral("albumArtist"), albumArtist);
    else if (tracing())
        VORLYN_LOG(Logging::Trace, "MetaDataMediaParser") << "tagLibParseAlbumArtistFail";
}

void MetaDataMediaParser::parseDiscNumber(TagLib::File* file, QVariantMap& map) {
    int discNumber = 0;
    // An MP4 disc pair holds a signed number too.
    if (readDiscNumber(file, discNumber) && discNumber >= 0) {
        // A disc number of 0 read from the file is kept as 0; the default of 1 below is for a
        // missing or negative one.
        map.insert(QStringLiteral("diskNumber"), static_cast<unsigned int>(discNumber));
        return;
    }
    if (tracing())
        VORLYN_LOG(Logging::Trace, "MetaDataMediaParser") << "tagLibParseDiscNumFail";
    // Audio gets disc 1, replacing any earlier value; for other object types the key is left
    // alone.
    if (getObjectType() == kAudio)
        map.insert(QStringLiteral("diskNumber"), 1);
}

void MetaDataMediaParser::parseAlbumArt(TagLib::File* file, QVariantMap& map) {
    QByteArray bytes;
    QString type;
    // The bytes and their type are written together or not at all, so a failed read leaves an
    // earlier picture with its own type.
    if (readAlbumArt(file, bytes, type)) {
        map.insert(QStringLiteral("albumArt"), bytes);
        map.insert(QStringLiteral("albumArtType"), type);
    } else if (tracing()) {
        VORLYN_LOG(Logging::Trace, "MetaDataMediaParser") << "tagLibGetAlbumArtFail";
    }
}

void MetaDataMediaParser::parseStoreTrackId(TagLib::File* file, QVariantMap& map) {
    QString storeTrackId;
    if (readStoreTrackId(file, storeTrackId))
        map.insert(QStringLiteral("dmid"), storeTrackId);
}

void MetaDataMediaParser::parseKind(const QString& path, QVariantMap& map) {
    QString kind;
    if (readKind(path, kind))
        map.insert(QStringLiteral("kind"), kind);
}

// Hands the caller an owned file that is ready to read, or null. A file object that was created
// but is not valid or not open is destroyed on return. The map is used just for the extension in
// the log record.
std::unique_ptr<TagLib::File> MetaDataMediaParser::openFile(const QString& path, const QVariantMap& map) {
    std::unique_ptr<TagLib::File> file = createTagLibFile(path);
    if (file && file->isValid() && file->isOpen())
        return file;
    VORLYN_LOG(Logging::Warning, "MetaDataMediaParser")
        .setEventName(QStringLiteral("tagLibOpenFileFailed"))
        .addMetadata(QStringLiteral("ext"), extensionOf(map));
    return nullptr;
}

QString AudioMediaParser::getObjectType() { return kAudio; }

QString VideoMediaParser::getObjectType() { return QStringLiteral("VIDEO"); }

}  // namespace Vorlyn
