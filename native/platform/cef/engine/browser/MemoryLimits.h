// How much WebKit's processes may hold before WebKit ends them: the page's web processes and the
// network process, which reads and expands every body for every page. WebKit measures what a
// process holds now (its private dirty anonymous memory, read from /proc/self/smaps at every poll:
// not what it once held, nor the shared libraries it maps), and past the limit it first releases
// what it can (its caches, a full garbage collection, freed memory given back to the system) and
// ends the process only if that is not enough. It says so: a web process's end comes with
// WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT, and the network process is started again by the next
// request that needs it. The limits hold the same for a page's whole life, measured from nothing
// the page can move.
// The limits follow the machine's physical memory (a fraction of it, at most kMaxWebMiB and
// kMaxNetworkMiB), and the switches --web-process-memory-limit-mb and
// --network-process-memory-limit-mb may lower them (a test does, to reach them quickly); a larger
// value is logged and not taken.
// Thread: TID_UI, before the web context and its data manager are made.
#pragma once

#include <cstdint>

typedef struct _WebKitMemoryPressureSettings WebKitMemoryPressureSettings;

namespace cef_engine {

// What the page's web process may hold: its page's own growth of at least a GiB over what a loaded
// page holds, and still below 2.5 GB of resident memory at the end, shared libraries, a reading's
// growth and the ceiling of a process WebKit cannot judge in time (MemoryCeiling, an eighth more)
// included.
constexpr uint64_t kMaxWebMiB = 1536;
// What WebKit's network process may hold: it keeps what it expands until the web process takes it,
// and far less is ever needed; below 1.5 GB resident at its end.
constexpr uint64_t kMaxNetworkMiB = 1024;

// The fastest growth the bound answers for in time: a process watched from outside (MemoryCeiling)
// is read again before it could reach its ceiling growing this fast. A page filling fresh memory
// from script, or the network process expanding a compressed body, grows about this fast on a
// desktop's core; faster growth passes the ceiling by what it adds before the next reading.
constexpr int64_t kMaxGrowthBytesPerSecond = int64_t(1) << 30;

// How often WebKit measures each process itself: its own pace, for which its own fractions (below)
// are meant. Each measure reads the process's /proc/self/smaps, a few milliseconds of a web process
// that holds a page: at once a second it was half of what an idle client spent. Growth faster than
// WebKit's pace is the engine's watch's to catch (MemoryCeiling), which reads far less.
constexpr double kWebKitPollSeconds = 30;

struct MemoryLimits {
    uint64_t webMiB = kMaxWebMiB;
    uint64_t networkMiB = kMaxNetworkMiB;
    // What a process may hold before the engine ends it where WebKit has not (MemoryCeiling).
    int64_t webCeilingBytes() const { return ceilingOf(webMiB); }
    int64_t networkCeilingBytes() const { return ceilingOf(networkMiB); }

private:
    static int64_t ceilingOf(uint64_t limitMiB) { return static_cast<int64_t>(limitMiB + limitMiB / 8) << 20; }
};

// The limits on a machine of `physicalMiB`: 40% of it for a web process, 20% for the network
// process, at most the constants above.
MemoryLimits memoryLimitsFor(uint64_t physicalMiB);
// This machine's, as the switches of the global command line lower them.
MemoryLimits memoryLimitsFromCommandLine();

// WebKit's settings for a process that may hold `limitMiB`, measured every kWebKitPollSeconds; the
// caller frees them (webkit_memory_pressure_settings_free).
WebKitMemoryPressureSettings* memoryPressureSettings(uint64_t limitMiB);

}  // namespace cef_engine
