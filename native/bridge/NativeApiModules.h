#pragma once
// The fixed list of the page's native API modules. Its order is the order in which the modules are
// made and initialised, the order of their properties on "Native" and the order in which they
// hear of a released context: "Player", "LoggerLib", "MediaLib", "NetworkLib", "Core",
// "LyricsAPI", "Stations", "Nuvex", "SystemLib", "Wendax", "FileSystem", "Upload".
// Thread: any; the factories' modules are used on the renderer thread.

#include <functional>
#include <vector>

#include "binding/NativeApiObject.h"
#include "desktop/ExternalDesktopServices.h"

namespace Vorlyn {
namespace Api {

// Makes one new module, not yet referenced; the caller takes the first reference.
typedef std::function<NativeApiObject*()> NativeApiModuleFactory;

// The twelve factories, in table order; "Core" finds the renderer's desktop services through
// `desktopServices`.
std::vector<NativeApiModuleFactory> nativeApiModules(ExternalDesktopServicesSource desktopServices);

}  // namespace Api
}  // namespace Vorlyn
