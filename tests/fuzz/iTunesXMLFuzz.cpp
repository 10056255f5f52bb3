// Reads arbitrary bytes as iTunes' preferences file and as an iTunes library file, in the pieces
// the readers feed the XML parser. Whatever the bytes, both reads end without a fault the
// sanitizers see.
#include <QBuffer>
#include <QByteArray>

#include <cstdint>

#include "library/iTunesLibraryXMLParser.h"
#include "library/iTunesPrefsXMLParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    QBuffer prefsFile(&bytes);
    prefsFile.open(QIODevice::ReadOnly);
    Vorlyn::iTunesPrefsXMLParser prefs{QString()};
    prefs.parseXML(prefsFile);

    QBuffer libraryFile(&bytes);
    libraryFile.open(QIODevice::ReadOnly);
    Vorlyn::iTunesLibraryXMLParser library{QString()};
    library.parseXML(libraryFile);
    return 0;
}
