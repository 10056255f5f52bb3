#pragma once
// The built-in plug-ins: loading one by its file name lets the process open the formats it
// decodes, as loading the add-on library would. Loaded plug-ins stay loaded for the process
// (Free keeps them), and loading one again answers the same handle.
// Thread: any.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "bass/bass.h"

namespace bass {

class Plugins {
public:
    static Plugins& instance();

    // A BASS_ERROR code; `handle` is set on success.
    int load(const char* name, uint32_t flags, HPLUGIN& handle);
    // Null for a handle that no load answered.
    const BASS_PLUGININFO* info(HPLUGIN handle) const;
    // The handle of a loaded plug-in, 0 when it is not loaded.
    HPLUGIN loaded(const char* name) const;
    // Forgets every load (the control header's reset); handles given out stay unknown afterwards.
    void unloadAll();

private:
    mutable std::mutex mutex_;
    std::map<std::string, HPLUGIN> loaded_;
};

}  // namespace bass
