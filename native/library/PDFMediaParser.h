#pragma once
// The parser of booklets (PDF files): a booklet is an "objectType" BOOKLET whose names all come
// from the album being scanned, its title from its file name. Its contents are never read.
// Thread: see MediaParser.h.

#include "library/MediaParser.h"

namespace Vorlyn {

class PDFMediaParser : public MediaParser {
public:
    // "objectType" BOOKLET, then what the album answers: without an album nothing more and false.
    bool Parse(const QString& path, CurrentAlbum* album, QVariantMap& map, bool* deferred) override;
};

}  // namespace Vorlyn
