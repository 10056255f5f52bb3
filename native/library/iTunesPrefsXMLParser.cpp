/*
 * Finds the library file's location in iTunes' preferences file. The constructor runs
 * parseXMLFile, which opens the file and passes it to parseXML; that reads the one key, decodes it
 * through decodeLocation and keeps the path only when a file exists there. Any other outcome
 * leaves the path empty, which the caller takes as a sign to look elsewhere.
 */
#include "library/iTunesPrefsXMLParser.h"

#include <QFile>
#include <QFileInfo>

#include "Util/src/LogStream.h"
#include "library/iTunesXMLValues.h"

namespace Vorlyn {

iTunesPrefsXMLParser::iTunesPrefsXMLParser(const QString& path) { parseXMLFile(path); }

void iTunesPrefsXMLParser::parseXMLFile(const QString& path) {
    m_libraryXMLPath.clear();
    QFile file(path);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        VORLYN_LOG(Logging::Error, "iTunesPrefsXMLParser").setEventName(QStringLiteral("iTunesPrefsFileOpenFailed"));
        return;
    }
    parseXML(file);
}

void iTunesPrefsXMLParser::parseXML(QIODevice& file) {
    m_libraryXMLPath.clear();
    const iTunesXMLValues read = readITunesXMLValues(file, {QStringLiteral("iTunes Library XML Location:1")});
    if (read.parseError) {
        VORLYN_LOG(Logging::Error, "iTunesPrefsXMLParser")
            .setEventName(QStringLiteral("iTunesPrefsXMLParseError"))
            .addMetadata(QStringLiteral("lineNumber"), read.lineNumber)
            .addMetadata(QStringLiteral("errorCode"), read.errorCode)
            << "iTunes Library XML parse error";
    }
    // Neither error returns here: a location read in full before the failure is still usable, and
    // the existence test below rejects a path that leads nowhere.
    if (read.readError)
        VORLYN_LOG(Logging::Error, "iTunesPrefsXMLParser").setEventName(QStringLiteral("iTunesPrefsFileReadFailed"));
    // The value is Base64, so only its 8-bit form matters.
    const QByteArray location = read.values.value(0).toLatin1();
    if (location.isEmpty()) {
        VORLYN_LOG(Logging::Info, "iTunesPrefsXMLParser")
            .setEventName(QStringLiteral("iTunesLibraryXMLLocationNotFoundInPrefsFile"));
        return;
    }
    VORLYN_LOG(Logging::Info, "iTunesPrefsXMLParser").setEventName(QStringLiteral("iTunesLibraryXMLLocationFoundInPrefsFile"));
    VORLYN_LOG(Logging::Trace, "iTunesPrefsXMLParser")
        << "iTunes Library XML filePath from prefs (Base64): " << QString::fromLatin1(location);
    const QString path = decodeLocation(location);
    VORLYN_LOG(Logging::Debug, "iTunesPrefsXMLParser")
        << "Final iTunes Library XML filePath from prefs (Base64 decoded): " << path;
    const QFileInfo library(path);
    if (!path.isEmpty() && library.exists()) {
        m_libraryXMLPath = library.absoluteFilePath();
        return;
    }
    VORLYN_LOG(Logging::Info, "iTunesPrefsXMLParser").setEventName(QStringLiteral("iTunesLibraryXMLLocationFromPrefsFileNotFound"));
}

// Joins each pair of bytes, low byte first, into one code unit. "QwA6AA==" decodes to the bytes 43
// 00 3A 00, which give 0x0043 and 0x003A, the text "C:".
QString iTunesPrefsXMLParser::decodeLocation(const QByteArray& base64) {
    const QByteArray bytes = QByteArray::fromBase64(base64);
    QString text;
    text.reserve(bytes.size() / 2);
    // The uchar casts matter where char is signed: without them the byte 0xE9 would be
    // sign-extended and turn the unit 0x00E9 into 0xFFE9.
    for (int i = 0; i + 1 < bytes.size(); i += 2)
        text.append(QChar(ushort(uchar(bytes[i]) | (uchar(bytes[i + 1]) << 8))));
    return text;
}

}  // namespace Vorlyn
