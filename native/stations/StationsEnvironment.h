#pragma once
// What the stations objects take from outside the renderer's own state, so that tests can stand
// in for it: the clocks, delayed tasks and the client of the stations compartments.
// Thread: the renderer thread (TID_RENDERER).

#include <cstdint>
#include <functional>
#include <memory>

#include "net/TamrelResponseClient.h"
#include "stations/StationsClient.h"

namespace Vorlyn {
namespace Stations {

class StationsEnvironment {
public:
    virtual ~StationsEnvironment();

    // Nanoseconds of a monotonic clock.
    virtual int64_t now() = 0;
    // Whole seconds since 1970-01-01 UTC.
    virtual int64_t secondsSinceEpoch() = 0;
    // Runs `task` on the renderer thread `delayMs` milliseconds from now.
    virtual void postDelayed(std::function<void()> task, int64_t delayMs) = 0;
    // A client whose answers go to `answers`.
    virtual CefRefPtr<StationsClient> makeClient(CefRefPtr<TamrelResponseClient> answers) = 0;

    // The renderer's: the steady and system clocks, the engine's renderer thread, the service.
    static std::shared_ptr<StationsEnvironment> renderer();
};

}  // namespace Stations
}  // namespace Vorlyn
