#include "content/LyricsCache.h"

#include "Util/src/LogStream.h"

namespace Vorlyn {

void LyricsCache::shutdown() {
    VORLYN_LOG(Logging::Info, "LyricsCache").setEventName(QStringLiteral("lyricsCacheShutdown"));
}

}  // namespace Vorlyn
