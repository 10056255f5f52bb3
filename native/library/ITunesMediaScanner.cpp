/*
 * Streams an iTunes library XML through expat and routes finished elements to the reader for their
 * section. The expat handlers call startElement, characterData and endElement, which keep the path
 * of the open elements and the text gathered so far; endElement passes both to handleElement.
 * There the top-level keys Tracks and Playlists choose the current reader. Tracks has to come
 * first, because the playlist reader looks up its track ids in m_scannedSongs, the map both
 * readers share. At the end of the input the readers' counters are copied into the scanner's
 * fields for logStatistics.
 */
#include "library/ITunesMediaScanner.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <expat.h>

#include <algorithm>
#include <memory>
#include <type_traits>

#include "Util/src/LogStream.h"
#include "library/MediaProcessor.h"

namespace Vorlyn {

namespace {

constexpr qint64 kPieceSize = 1024;

// Whatever the file's encoding, expat on this platform reports names and text as UTF-8.
QString fromXml(const XML_Char* text, int length = -1) { return QString::fromUtf8(text, length); }

}  // namespace

// The expat handlers, which reach the scanner's protected callbacks.
struct ITunesXMLCallbacks {
    static void XMLCALL start(void* data, const XML_Char* name, const XML_Char** attributes) {
        QStringList pairs;
        // Expat lists names and values in turn and closes the list with a null, so a version
        // attribute of 1.0 adds two strings, "version" and "1.0".
        for (int i = 0; attributes && attributes[i]; ++i)
            pairs.append(fromXml(attributes[i]));
        static_cast<ITunesMediaScanner*>(data)->startElement(fromXml(name), pairs);
    }
    static void XMLCALL end(void* data, const XML_Char* name) {
        static_cast<ITunesMediaScanner*>(data)->endElement(fromXml(name));
    }
    static void XMLCALL text(void* data, const XML_Char* text, int length) {
        static_cast<ITunesMediaScanner*>(data)->characterData(fromXml(text, length));
    }
};

// m_scannedSongs is declared before the two readers, so it exists when they bind their references
// to it and is destroyed after them. Moving it below them in the class would break that.
ITunesMediaScanner::ITunesMediaScanner(MediaProcessor& processor, MediaParserManager& parserManager,
                                       MediaScanTimestampDatabase& database, const QString& libraryFolder,
                                       ScanClock clock)
    : MediaScanner(processor, parserManager, database, std::move(clock)),
      m_libraryFilePath(libraryFolder + QStringLiteral("/iTunes Music Library.xml")),
      m_trackParser(processor, m_scannedSongs, database, parserManager),
      m_playlistParser(processor, m_scannedSongs, database, parserManager) {
    if (!QFileInfo::exists(m_libraryFilePath)) {
        VORLYN_LOG(Logging::Warning, "ITunesMediaScanner")
            .setEventName(QStringLiteral("itunesLibraryXMLNotFoundAtScannerCreate"));
        VORLYN_LOG(Logging::Debug, "ITunesMediaScanner") << "Could not find itunes xml at path: " << m_libraryFilePath;
        // The empty path makes scanMediaLibrary skip the file, even if it appears after
        // construction.
        m_libraryFilePath.clear();
    }
}

void ITunesMediaScanner::scanMediaLibrary() {
    mark(m_overallScanStartTime);
    // The second existence check covers a file removed between construction and the scan.
    if (!m_libraryFilePath.isEmpty() && QFileInfo::exists(m_libraryFilePath)) {
        QFile file(m_libraryFilePath);
        if (!file.open(QIODevice::ReadOnly) || m_mediaProcessor.isAborted())
            VORLYN_LOG(Logging::Error, "ITunesMediaScanner").setEventName(QStringLiteral("openItunesLibraryXMLFailed"))
                << "Aborting itunes media scan.";
        else
            parseITunesLibrary(&file);
    } else {
        VORLYN_LOG(Logging::Warning, "ITunesMediaScanner").setEventName(QStringLiteral("itunesLibraryXMLNotFoundAtScan"))
            << "No scan done.";
    }
    mark(m_overallScanEndTime);
}

bool ITunesMediaScanner::parseITunesLibrary(QIODevice* device) {
    // The deleter frees the parser on both returns after this point. The null encoding leaves
    // expat to take it from the document itself.
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, void (*)(XML_Parser)> parser(XML_ParserCreate(nullptr),
                                                                                     XML_ParserFree);
    if (!parser)
        return false;
    XML_SetUserData(parser.get(), this);
    XML_SetElementHandler(parser.get(), ITunesXMLCallbacks::start, ITunesXMLCallbacks::end);
    XML_SetCharacterDataHandler(parser.get(), ITunesXMLCallbacks::text);
    char piece[kPieceSize];
    bool last = device->atEnd();
    // An abort takes effect between pieces, not within one. An aborted or empty input still goes
    // on to collectStatistics and returns true.
    while (!last && !m_mediaProcessor.isAborted()) {
        const qint64 got = device->read(piece, kPieceSize);
        // A failed read, or a device that gives nothing before its end, ends the input here.
        last = got <= 0 || device->atEnd();
        // Expat keeps its state between calls, so a piece may end inside a tag or a multi-byte
        // character. The final flag makes it report a document that stops too early. After a
        // failed read got is -1, which is raised to 0 because the length must not be negative.
        if (XML_Parse(parser.get(), piece, int(std::max<qint64>(got, 0)), last ? XML_TRUE : XML_FALSE) ==
            XML_STATUS_ERROR) {
            const XML_Error error = XML_GetErrorCode(parser.get());
            const auto line = XML_GetCurrentLineNumber(parser.get());
            VORLYN_LOG(Logging::Error, "ITunesMediaScanner")
                    .setEventName(QStringLiteral("iTunesLibraryXMLParseError"))
                    .addMetadata(QStringLiteral("errorCode"), int(error))
                    .addMetadata(QStringLiteral("lineNumber"), qulonglong(line))
                << "iTunes parse error";
            emit signalSendMediaScannerErrorResponse(QStringLiteral("ITunesMediaScan parse error ") +
                                                     QString::fromUtf8(XML_ErrorString(error)) +
                                                     QStringLiteral(" at line ") + QString::number(line));
            return false;
        }
    }
    collectStatistics();
    return true;
}

void ITunesMediaScanner::startElement(const QString& name, const QStringList&) {
    // The path grows here and shrinks in endElement, so it names the element being read, such as
    // "/plist/dict/key".
    m_elementPath += QLatin1Char('/') + name;
}

// Expat may report one text in several calls, for instance when it crosses a piece boundary, so
// the parts are joined.
void ITunesMediaScanner::characterData(const QString& text) { m_elementText += text; }

void ITunesMediaScanner::endElement(const QString& name) {
    // Indentation before the element is still in the buffer, since startElement doesn't clear it;
    // trimming removes it.
    handleElement(m_elementPath, name, m_elementText.trimmed());
    m_elementText.clear();
    // The extra character is the slash: ending "key" chops 4 from "/plist/dict/key" and leaves
    // "/plist/dict".
    m_elementPath.chop(name.size() + 1);
}

void ITunesMediaScanner::handleElement(const QString& path, const QString& name, const QString& text) {
    // Comparing the whole path keeps a playlist or song that is named "Tracks" from switching
    // readers, as its name lies deeper in the tree.
    if (path == QLatin1String("/plist/dict/key") && text == QLatin1String("Tracks")) {
        mark(m_scanTracksStartTime);
        m_currentParser = &m_trackParser;
    } else if (path == QLatin1String("/plist/dict/key") && text == QLatin1String("Playlists")) {
        // The Playlists key also closes the timing of the tracks section.
        mark(m_scanTracksEndTime);
        m_currentParser = &m_playlistParser;
    } else if (path == QLatin1String("/plist/dict/dict")) {
        // The tracks dictionary has ended. Without a reader, the top-level entries that follow are
        // dropped until the Playlists key; a single track's dictionary lies one level deeper and
        // still reaches the reader.
        m_currentParser = nullptr;
    } else if (m_currentParser) {
        m_currentParser->parseElement(path, name, text);
    }
}

void ITunesMediaScanner::collectStatistics() {
    QVariantMap statistics;
    m_trackParser.addStatistics(statistics);
    m_playlistParser.addStatistics(statistics);
    // A counter that neither reader has set reads as 0.
    auto count = [&statistics](const char* key) { return statistics.value(QLatin1String(key)).toUInt(); };
    m_filesItemsScanned = count("TotalItemsScanned");
    m_totalFilesParsed = count("TotalItemsParsed");
    m_totalDuplicateFilesSkipped = count("TotalDuplicateItems");
    m_totalUnchangedFilesSkipped = count("TotalUnchangedItems");
    m_totalUnsupportedFilesSkipped = count("TotalUnsupportedItems");
    m_totalEmptyFilesSkipped = count("TotalEmptyItems");
    m_totalNotFoundFilesSkipped = count("TotalNotFoundItems");
    // Read as 64 bits, because a library's size can pass the 32-bit limit of 4294967295.
    m_totalAmountOfDataParsed = statistics.value(QStringLiteral("TotalSize")).toULongLong();
    m_totalNumberOfPlaylistsParsed = count("TotalPlayListParsed");
    m_totalNumberOfPlaylistItemsParsed = count("TotalPlaylistItemsParsed");
    m_totalNumberOfPlaylistsItemsIgnored = count("TotalPlaylistItemsIgnored");
    m_tracksWithoutLocalFile = count("TotaliCloudItems");
    const QVariantMap suffixes = statistics.value(QStringLiteral("TotalItemsScannedOfType")).toMap();
    // Counts are assigned, not added, so collecting again would not double them.
    for (auto it = suffixes.cbegin(); it != suffixes.cend(); ++it)
        m_itemsScannedOfType[it.key()] = it.value().toUInt();
}

// Logs the fields that collectStatistics fills, so it has to run after the parse to show its
// counts.
void ITunesMediaScanner::logStatistics() {
    VORLYN_LOG(Logging::Info, "ITunesMediaScanner") << "============== iTunes Media Scanner Stats ==============";
    logCommonScannerStatistics(QStringLiteral("iTunes"));
    VORLYN_LOG(Logging::Info, "ITunesMediaScanner")
        .setEventName(QStringLiteral("iTunesScanTotaliCloudItemsIgnored"))
        .addMetadata(QStringLiteral("count"), m_tracksWithoutLocalFile);
    VORLYN_LOG(Logging::Info, "ITunesMediaScanner") << "============ End iTunes Media Scanner Stats ============";
}

}  // namespace Vorlyn
