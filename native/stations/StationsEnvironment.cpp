/*
 * Connects the stations objects to the real clocks, the renderer thread's task queue and the
 * service client. The environment holds no state, so callers of renderer() can share one instance,
 * made at the first call.
 */
#include "stations/StationsEnvironment.h"

#include <chrono>

#include "platform/cef/cef_runnable.h"
#include "platform/cef/cef_task.h"
#include "stations/MusicStationsTamrel.h"

namespace Vorlyn {
namespace Stations {

namespace {

class RendererEnvironment : public StationsEnvironment {
public:
    int64_t now() override {
        // The steady clock is unaffected by changes to the system time, which suits measuring
        // intervals; its value says nothing about the date.
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    int64_t secondsSinceEpoch() override {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
    void postDelayed(std::function<void()> task, int64_t delayMs) override {
        // The task travels as the runnable's argument, so it is kept alive until it runs.
        CefPostDelayedTask(TID_RENDERER, NewCefRunnableFunction([](std::function<void()> run) { run(); }, std::move(task)),
                           delayMs);
    }
    CefRefPtr<StationsClient> makeClient(CefRefPtr<TamrelResponseClient> answers) override {
        return new MusicStationsTamrel(answers);
    }
};

}  // namespace

StationsEnvironment::~StationsEnvironment() = default;

std::shared_ptr<StationsEnvironment> StationsEnvironment::renderer() {
    static const std::shared_ptr<StationsEnvironment> environment = std::make_shared<RendererEnvironment>();
    return environment;
}

}  // namespace Stations
}  // namespace Vorlyn
