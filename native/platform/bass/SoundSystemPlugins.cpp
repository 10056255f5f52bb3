#include "bass/SoundSystemPlugins.h"

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <link.h>

#include <cstring>
#endif

namespace bass {

#if defined(__SANITIZE_ADDRESS__)
namespace {

// ALSA's plugins are the modules of its plugin folder, whatever the architecture's library path.
int keepIfAlsaPlugin(dl_phdr_info* module, size_t, void*) {
    if (module->dlpi_name && std::strstr(module->dlpi_name, "/alsa-lib/libasound_module_"))
        // A module that is already loaded is only marked: it and what it brought are never unloaded.
        dlopen(module->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return 0;
}

}  // namespace

void keepSoundSystemPluginsUnderLeakCheck() { dl_iterate_phdr(&keepIfAlsaPlugin, nullptr); }
#else
void keepSoundSystemPluginsUnderLeakCheck() {}
#endif

}  // namespace bass
