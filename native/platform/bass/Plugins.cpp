/*
 * Answers plug-in requests from a fixed table rather than by opening library files: a name found
 * in the table gets a handle, and the table's entry is what later describes that handle. The only
 * changing state is the map from name to handle, under one mutex. A handle leads back to its
 * description through the name, so the map must hold table names only; load() checks the name
 * before it inserts.
 */
#include "bass/Plugins.h"

#include <cstring>

#include "bass/Handles.h"

namespace bass {
namespace {

// Plug-in versions and filters are ours; the filters cover what each plug-in decodes.
constexpr DWORD kVersion = 0x02040000;

const BASS_PLUGINFORM kFlacForms[] = {{BASS_CTYPE_STREAM_FLAC, "FLAC", "*.flac;*.oga"}};
const BASS_PLUGINFORM kWmaForms[] = {{BASS_CTYPE_STREAM_WMA, "WMA", "*.wma;*.asf"},
                                     {BASS_CTYPE_STREAM_WMA_MP3, "MP3 in ASF", "*.wma;*.asf"}};
const BASS_PLUGINFORM kAacForms[] = {{BASS_CTYPE_STREAM_AAC, "AAC", "*.aac;*.adts"},
                                     {BASS_CTYPE_STREAM_MP4, "AAC in MP4", "*.m4a;*.m4b;*.mp4"}};
const BASS_PLUGINFORM kAlacForms[] = {{BASS_CTYPE_STREAM_ALAC, "ALAC", "*.m4a;*.m4b;*.mp4"}};
const BASS_PLUGINFORM kOpusForms[] = {{BASS_CTYPE_STREAM_OPUS, "Opus", "*.opus"}};

struct Builtin {
    const char* name;
    BASS_PLUGININFO info;
};

// The number after the version is the length of the form array beside it, so the two change
// together: basswma.dll says 2 for the two rows of kWmaForms.
const Builtin kBuiltins[] = {
    {"bassflac.dll", {kVersion, 1, kFlacForms}},
    {"basswma.dll", {kVersion, 2, kWmaForms}},
    {"bass_aac.dll", {kVersion, 2, kAacForms}},
    {"bass_alac.dll", {kVersion, 1, kAlacForms}},
    {"bassopus.dll", {kVersion, 1, kOpusForms}},
};

const Builtin* builtin(const std::string& name) {
    for (const Builtin& b : kBuiltins)
        if (name == b.name) return &b;
    return nullptr;
}

}  // namespace

Plugins& Plugins::instance() {
    static Plugins plugins;
    return plugins;
}

int Plugins::load(const char* name, uint32_t flags, HPLUGIN& handle) {
    if (!name || flags) return BASS_ERROR_ILLPARAM;
    if (!builtin(name)) return BASS_ERROR_FILEOPEN;
    std::lock_guard<std::mutex> lock(mutex_);
    // A new name is inserted with handle 0, which the next line takes as not yet loaded; a
    // repeated load finds the stored handle.
    HPLUGIN& h = loaded_[name];
    if (!h) h = newHandle();
    handle = h;
    return BASS_OK;
}

const BASS_PLUGININFO* Plugins::info(HPLUGIN handle) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The answer points into the constant table, so it stays valid after the lock is released and
    // after unloadAll().
    for (const auto& entry : loaded_)
        if (entry.second == handle) return &builtin(entry.first)->info;
    return nullptr;
}

HPLUGIN Plugins::loaded(const char* name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = loaded_.find(name);
    return it == loaded_.end() ? 0 : it->second;
}

void Plugins::unloadAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    loaded_.clear();
}

}  // namespace bass
