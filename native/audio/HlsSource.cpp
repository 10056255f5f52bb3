/*
 * Matches a source's scheme as a plain text prefix and swaps it the same way, without parsing or
 * validating the rest.
 */
#include "audio/HlsSource.h"

namespace Vorlyn {
namespace Audio {

namespace {

const QLatin1String kTavik("tavik:");
const QLatin1String kFenx("fenx:");

}  // namespace

bool isHlsSource(const QString& source) {
    return source.startsWith(kTavik, Qt::CaseInsensitive) || source.startsWith(kFenx, Qt::CaseInsensitive);
}

QString hlsPlaylistUrl(const QString& source) {
    if (!source.startsWith(kTavik, Qt::CaseInsensitive)) return source;
    return QStringLiteral("https:") + source.midRef(kTavik.size());
}

}  // namespace Audio
}  // namespace Vorlyn
