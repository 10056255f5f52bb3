/*
 * Holds the steps that the format parsers share around their own Parse. parseMediaFile writes the
 * file's basic keys, runs Parse and makes the sort keys; GetDataFromCurrentAlbum can later fill in
 * names from the album being scanned.
 */
#include "library/MediaParser.h"

#include <QFileInfo>

#include "Util/src/LogStream.h"
#include "library/CurrentAlbum.h"
#include "library/MediaUtil.h"

namespace Vorlyn {

namespace {

// The names an album completes, in the order they are filled.
const char* const kAlbumFields[] = {"title", "albumArtist", "artist", "album", "genre"};

}  // namespace

MediaParser::~MediaParser() = default;

void MediaParser::ProcessMediaFields(QVariantMap&, const QString&, const QStringList&) {}

bool MediaParser::GetDataFromCurrentAlbum(const QString& path, CurrentAlbum* album, QVariantMap& map, bool* deferred) {
    if (!album) {
        *deferred = false;
        return false;
    }
    if (!album->containsFile(path)) {
        *deferred = true;
        return false;
    }
    for (const char* field : kAlbumFields) {
        const QString key = QLatin1String(field);
        // A missing key reads as an empty string, so absent and empty names are treated alike, and
        // a name that the tags gave is kept.
        if (!map.value(key).toString().isEmpty())
            continue;
        // The title comes from "fileName", which parseMediaFile must have written before.
        // "01.Intro.mp3" gives "01", since baseName stops at the first dot.
        if (key == QLatin1String("title"))
            map.insert(key, QFileInfo(map.value(QStringLiteral("fileName")).toString()).baseName());
        else
            map.insert(key, album->value(key));
    }
    VORLYN_LOG(Logging::Trace, "MediaParser") << "Processing file with current album information. File: " << path;
    map.insert(QStringLiteral("usedCurrentAlbumDeduction"), true);
    populateMediaSortFields(map);
    return true;
}

bool MediaParser::fillFileInfoDefaults(QVariantMap&) { return false; }

bool MediaParser::parseMediaFile(const QString& path, CurrentAlbum* album, QVariantMap& map, bool* deferred) {
    const QFileInfo file(path);
    map.insert(QStringLiteral("path"), path);
    map.insert(QStringLiteral("extension"), file.suffix().toLower());
    map.insert(QStringLiteral("fileName"), file.fileName());
    map.insert(QStringLiteral("usedCurrentAlbumDeduction"), false);
    // The basic keys are in the map before this call, so a parser may read or overwrite them.
    const bool parsed = Parse(path, album, map, deferred);
    populateMediaSortFields(map);
    return parsed;
}

// With a null album nothing can be completed later, so the deferred flag is dropped.
bool MediaParser::parseFile(const std::wstring& path, QVariantMap& map) {
    bool deferred = false;
    return parseMediaFile(QString::fromStdWString(path), nullptr, map, &deferred);
}

bool MediaParser::applyFileDefaults(QVariantMap& map) {
    const bool filled = fillFileInfoDefaults(map);
    populateMediaSortFields(map);
    return filled;
}

}  // namespace Vorlyn
