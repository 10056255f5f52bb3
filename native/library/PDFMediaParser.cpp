/*
 * Sets the fixed object type, then returns the current album's answer, deferral included, as its
 * own.
 */
#include "library/PDFMediaParser.h"

namespace Vorlyn {

bool PDFMediaParser::Parse(const QString& path, CurrentAlbum* album, QVariantMap& map, bool* deferred) {
    map.insert(QStringLiteral("objectType"), QStringLiteral("BOOKLET"));
    return GetDataFromCurrentAlbum(path, album, map, deferred);
}

}  // namespace Vorlyn
