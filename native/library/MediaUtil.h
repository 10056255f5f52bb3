#pragma once
// Sort keys of the media metadata map: a name in upper case, with ASCII punctuation turned into
// blanks and the articles of the interface language taken out ("The Quillmakers" sorts as QUILLMAKERS
// under an English interface). The album-art staging names its files with the same normalisation.
// Thread: any; the tables are built once and never change. The interface locale is read at each
// call, so a change of language affects the names normalised after it.

#include <QString>
#include <QVariantMap>

#include <cstdint>

namespace Vorlyn {

// The sort key of `text` under the process's current interface locale; may be empty.
QString makeSortName(const QString& text);
// The same under `locale` (a Globalization::Locale value); English, Spanish, Italian, French and
// German have articles, every other value (Japanese, the unknown locale) none.
QString makeSortName(const QString& text, int32_t locale);

// Writes "sortTitle", "sortAlbumName", "sortArtistName" and "sortAlbumArtistName" from "title",
// "album", "artist" and "albumArtist". A name whose key normalises to nothing sorts as itself; a
// missing name is logged (TRACE) and written as the empty text, with an empty sort key.
void populateMediaSortFields(QVariantMap& map);

}  // namespace Vorlyn
