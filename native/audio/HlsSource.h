#pragma once
// What an HLS source is and where its playlist comes from. A source names an HLS stream when it
// begins with the scheme "tavik:" or "fenx:", in any letter case, as schemes are read. A "tavik:"
// source is the playlist's https URL under another scheme; a "fenx:" source is answered by the
// browser's own scheme handler and is its own URL.
// Thread: any; no state.

#include <QString>

namespace Vorlyn {
namespace Audio {

bool isHlsSource(const QString& source);

// The URL the source's playlist is fetched from: a leading "tavik:" becomes "https:", and nothing
// else of the source changes.
QString hlsPlaylistUrl(const QString& source);

}  // namespace Audio
}  // namespace Vorlyn
