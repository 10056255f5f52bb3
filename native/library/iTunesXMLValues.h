#pragma once
// The values that follow chosen `key` elements in an iTunes XML file (a property list: a `key`
// element, then the `string` or `data` element holding its value). Both iTunes readers, of the
// preferences file and of the library file, read this way.
// A value is the trimmed text of the element after its key; each piece of text the XML parser
// delivers is trimmed on its own (Base64 data is split over lines), so white space inside a value
// that falls at a piece's edge is lost. The file is fed to the parser in pieces of 1024 bytes and
// read to its end: there is no early stop.
// Thread: any; no state.

#include <QIODevice>
#include <QString>
#include <QStringList>

namespace Vorlyn {

struct iTunesXMLValues {
    QStringList values;  // one per key asked for, in the same order; empty when not found
    bool parseError = false;
    int errorCode = 0;   // the XML parser's error number, with parseError
    int lineNumber = 0;  // where the parser stopped, with parseError
    bool readError = false;  // the device failed before its end
};

iTunesXMLValues readITunesXMLValues(QIODevice& file, const QStringList& keys);

}  // namespace Vorlyn
