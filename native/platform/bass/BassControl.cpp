/*
 * Passes settings and injected failures on to the shared Overrides and Faults objects and to the
 * log, and puts them all back in reset().
 */
#include "bass/BassControl.h"

#include "bass/Config.h"
#include "bass/Faults.h"
#include "bass/Log.h"
#include "bass/Plugins.h"

namespace bass::control {

void forceNullOutput(bool force) { Overrides::instance().setForceNullOutput(force); }
void useOutput(OutputFactory open) { Overrides::instance().setOutput(std::move(open)); }
void setMixerClock(std::shared_ptr<MixerClock> clock) { Overrides::instance().setMixerClock(std::move(clock)); }
void setClockScale(double scale) { Overrides::instance().setClockScale(scale); }
void setTap(SampleTap tap) { Overrides::instance().setTap(std::move(tap)); }
void setNetConfig(const NetConfig& config) { Overrides::instance().setNetConfig(config); }
// The bass:: prefix picks the log's own function; without it the name would find this one, which
// would call itself.
void setLogSink(std::function<void(const std::string&)> sink) { bass::setLogSink(std::move(sink)); }
void setDebugLogSink(std::function<void(const std::string&)> sink) { bass::setDebugLogSink(std::move(sink)); }

void failInit(int code) { Faults::instance().setInit(code); }
void failPluginLoad(const std::string& name, int code) { Faults::instance().setPlugin(name, code); }
void failPluginInfo(int code) { Faults::instance().setPluginInfo(code); }
void answerConfig35(std::optional<uint32_t> value) { Faults::instance().setConfig35(value); }
void failNextPlay(int code) { Faults::instance().setNextPlay(code); }
void failSync(DWORD type, int code) { Faults::instance().setSync(type, code); }
void failStreamCreate(int code) { Faults::instance().setStreamCreate(code); }
void failBytes2Seconds(int code) { Faults::instance().setBytes2Seconds(code); }
void failStreamFree(int code) { Faults::instance().setStreamFree(code); }

void reset() {
    // Injected failures go first, so that none is left to answer the calls that follow.
    Faults::instance().clear();
    // The library is freed while plug-ins, configuration and overrides are still in place, since
    // what is being shut down may use them.
    BASS_Free();
    Plugins::instance().unloadAll();
    Config::instance().reset();
    Overrides::instance().reset();
    // The sinks go last, so lines logged by the steps above still reach them.
    bass::setLogSink(nullptr);
    bass::setDebugLogSink(nullptr);
}

}  // namespace bass::control
