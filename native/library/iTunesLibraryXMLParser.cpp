/*
 * Pulls the music folder and the application version out of an iTunes library file. The
 * constructor runs parseXMLFile, which opens the file and hands it to parseXML, where
 * readITunesXMLValues does the reading. Both fields are emptied before anything can fail, so a
 * missing, unopenable or malformed file leaves them empty and not with the values of an earlier
 * call.
 */
#include "library/iTunesLibraryXMLParser.h"

#include <QFile>
#include <QFileInfo>

#include "Util/src/LogStream.h"
#include "library/iTunesXMLValues.h"

namespace Vorlyn {

iTunesLibraryXMLParser::iTunesLibraryXMLParser(const QString& path) { parseXMLFile(path); }

void iTunesLibraryXMLParser::parseXMLFile(const QString& path) {
    m_musicFolder.clear();
    m_version.clear();
    VORLYN_LOG(Logging::Info, "iTunesLibraryXMLParser") << "iTunes Library XML filePath: " << QFileInfo(path).absoluteFilePath();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        VORLYN_LOG(Logging::Info, "iTunesLibraryXMLParser").setEventName(QStringLiteral("iTunesLibraryXMLOpenFailed"))
            << "Cannot open iTunes Library XML";
        return;
    }
    parseXML(file);
}

void iTunesLibraryXMLParser::parseXML(QIODevice& file) {
    // Cleared here too, because parseXML can be called on its own with a device.
    m_musicFolder.clear();
    m_version.clear();
    const iTunesXMLValues read = readITunesXMLValues(file, {QStringLiteral("Music Folder"), QStringLiteral("Application Version")});
    if (read.parseError) {
        VORLYN_LOG(Logging::Error, "iTunesLibraryXMLParser")
            .setEventName(QStringLiteral("iTunesExportPathXMLParseError"))
            .addMetadata(QStringLiteral("lineNumber"), read.lineNumber)
            .addMetadata(QStringLiteral("errorCode"), read.errorCode)
            << "iTunes Export Path parse error";
        return;
    }
    // A file that could not be read to its end is as untrustworthy as one that does not parse.
    if (read.readError) {
        VORLYN_LOG(Logging::Error, "iTunesLibraryXMLParser").setEventName(QStringLiteral("iTunesLibraryXMLReadFailed"));
        return;
    }
    // The positions follow the key list passed above: 0 is "Music Folder", 1 is "Application
    // Version".
    m_musicFolder = read.values.value(0);
    m_version = read.values.value(1);
}

}  // namespace Vorlyn
