#pragma once
// The lyrics cache's shutdown hook. The cache keeps no store yet, so there is nothing to let go of;
// the hook records that shutdown reached it, in its place in the shutdown order.
// Thread: the main thread, from the application's shutdown.

namespace Vorlyn {

class LyricsCache {
public:
    // Logs the INFO event "lyricsCacheShutdown". Cannot fail.
    static void shutdown();
};

}  // namespace Vorlyn
