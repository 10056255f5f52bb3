/*
 * Runs one parser operation per call for the scanners. createParser picks a new parser from the
 * registry by the file's name and path, the parser works directly on the caller's map, and
 * stageAlbumArt then moves the picture from the map to the art cache. Parse and ProcessMediaFields
 * turn an exception into a log record, so that one bad file does not end the scan.
 */
#include "library/MediaParserManager.h"

#include <QFileInfo>

#include <exception>

#include "Util/src/LogStream.h"
#include "library/MediaParserRegistry.h"

namespace Vorlyn {

namespace {

// The extension as the parser registry takes it: from the last dot of the name, dot included;
// empty for a name without a dot and for "." and "..".
std::wstring extensionOf(const QFileInfo& file) {
    // "song.live.mp3" gives ".mp3" and "README" gives an empty string, for which the registry has
    // no parser.
    const QString name = file.fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || name == QLatin1String(".") || name == QLatin1String(".."))
        return std::wstring();
    return name.mid(dot).toStdWString();
}

// A null failure stands for an exception that is not a std::exception and so has no text to log.
void logParseFailure(const QFileInfo& file, const std::exception* failure) {
    if (failure)
        VORLYN_LOG(Logging::Error, "MediaParserManager")
            .setEventName(QStringLiteral("caughtStandardExceptionParsingFile"))
            .addMetadata(QStringLiteral("ext"), file.suffix())
            .addMetadata(QStringLiteral("exception"), QString::fromLocal8Bit(failure->what()));
    else
        VORLYN_LOG(Logging::Error, "MediaParserManager")
            .setEventName(QStringLiteral("caughtAnExceptionParsingFile"))
            .addMetadata(QStringLiteral("ext"), file.suffix());
}

}  // namespace

boost::shared_ptr<MediaParser> MediaParserManager::createParser(const QFileInfo& file) {
    // The path goes along because the registry may have to look into the file to choose between
    // two formats.
    boost::shared_ptr<MediaParser> parser = createMediaParser(extensionOf(file), file.filePath());
    if (!parser)
        VORLYN_LOG(Logging::Error, "MediaParserManager")
            .setEventName(QStringLiteral("mediaParserNotFound"))
            .addMetadata(QStringLiteral("ext"), file.suffix());
    return parser;
}

bool MediaParserManager::Parse(const QString& path, CurrentAlbum* album, QVariantMap& map, bool* deferred) {
    const QFileInfo file(path);
    try {
        boost::shared_ptr<MediaParser> parser = createParser(file);
        if (!parser) {
            *deferred = false;
            return false;
        }
        // The deferred flag stays as the parser set it, so the caller can tell a file that waits
        // for its album from one that failed.
        if (!parser->parseMediaFile(path, album, map, deferred))
            return false;
        stageAlbumArt(map);
        return true;
    } catch (const std::exception& failure) {
        logParseFailure(file, &failure);
    } catch (...) {
        logParseFailure(file, nullptr);
    }
    *deferred = false;
    return false;
}

// The parser is chosen by the map's "path", while the path argument is the one tested against the
// album's folder. Without a parser the answer is false and the flag is left untouched.
bool MediaParserManager::GetDataFromCurrentAlbum(const QString& path, CurrentAlbum* album, QVariantMap& map,
                                                 bool* deferred) {
    boost::shared_ptr<MediaParser> parser = createParser(QFileInfo(map.value(QStringLiteral("path")).toString()));
    return parser && parser->GetDataFromCurrentAlbum(path, album, map, deferred);
}

// True only when the parser overrides fillFileInfoDefaults, as the base version fills nothing and
// answers false.
bool MediaParserManager::ParseWithUknownMetaData(QVariantMap& map) {
    boost::shared_ptr<MediaParser> parser = createParser(QFileInfo(map.value(QStringLiteral("path")).toString()));
    return parser && parser->applyFileDefaults(map);
}

void MediaParserManager::ProcessMediaFields(QVariantMap& map, const QString& path, const QStringList& fields) {
    const QFileInfo file(map.value(QStringLiteral("path")).toString());
    try {
        boost::shared_ptr<MediaParser> parser = createParser(file);
        if (!parser)
            return;
        parser->ProcessMediaFields(map, path, fields);
        stageAlbumArt(map);
    } catch (const std::exception& failure) {
        logParseFailure(file, &failure);
    } catch (...) {
        logParseFailure(file, nullptr);
    }
}

// The art is cached only when both the picture and its type are present, but both keys are removed
// in either case, so a picture without a type is dropped.
void MediaParserManager::stageAlbumArt(QVariantMap& map) {
    if (map.contains(QStringLiteral("albumArt")) && map.contains(QStringLiteral("albumArtType")))
        m_albumArt.addArtToCache(map);
    map.remove(QStringLiteral("albumArt"));
    map.remove(QStringLiteral("albumArtType"));
}

}  // namespace Vorlyn
