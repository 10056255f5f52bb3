#pragma once
// Failures injected through the control header, so that the client's failure paths can be tested:
// each answers the code the call is to fail with, 0 when the call is to run normally.
// Thread: any.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace bass {

class Faults {
public:
    static Faults& instance();

    void setInit(int code);
    void setPlugin(const std::string& name, int code);
    void setPluginInfo(int code);
    void setConfig35(std::optional<uint32_t> answer);
    void setNextPlay(int code);
    void setSync(uint32_t type, int code);
    void setStreamCreate(int code);
    void setBytes2Seconds(int code);
    void setStreamFree(int code);
    void clear();

    int init() const;
    int plugin(const std::string& name) const;
    int pluginInfo() const;
    std::optional<uint32_t> config35() const;
    // One-shot: the first call after setNextPlay answers the code, later calls 0.
    int takeNextPlay();
    int sync(uint32_t type) const;
    int streamCreate() const;
    int bytes2Seconds() const;
    int streamFree() const;

private:
    mutable std::mutex mutex_;
    int init_ = 0;
    std::map<std::string, int> plugins_;
    int pluginInfo_ = 0;
    std::optional<uint32_t> config35_;
    int nextPlay_ = 0;
    std::map<uint32_t, int> syncs_;
    int streamCreate_ = 0;
    int bytes2Seconds_ = 0;
    int streamFree_ = 0;
};

}  // namespace bass
