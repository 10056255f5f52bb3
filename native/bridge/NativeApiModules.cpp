/*
 * Lists how to make the page's API modules without making them: a module comes into being when its
 * factory is called, and calling one twice asks for a second module.
 */
#include "bridge/NativeApiModules.h"

#include "Util/src/LoggerLib.h"
#include "audio/Player.h"
#include "bridge/Core.h"
#include "bridge/FsApiObject.h"
#include "bridge/SystemLib.h"
#include "catalogue/renderer/NuvexApiObject.h"
#include "cloud/WendaxApiObject.h"
#include "content/Lyrics.h"
#include "library/MediaLib.h"
#include "net/NetworkLib.h"
#include "stations/StationsApiObject.h"
#include "upload/UploadApiObject.h"

namespace Vorlyn {
namespace Api {

// The "Core" factory captures its own copy of desktopServices, so the list may outlive the
// argument. Moving an entry changes the order of creation, initialisation and release notices.
std::vector<NativeApiModuleFactory> nativeApiModules(ExternalDesktopServicesSource desktopServices) {
    return {
        [] { return Player::create(); },
        [] { return LoggerLib::create(); },
        [] { return MediaLib::create(); },
        [] { return createNetworkLib(); },
        [desktopServices] { return Core::create(desktopServices); },
        [] { return Lyrics::create(); },
        [] { return Stations::ApiObject::create(); },
        [] { return Nuvex::ApiObject::create(); },
        [] { return SystemLib::create(); },
        [] { return Wendax::createApiObject(); },
        [] { return Fs::ApiObject::create(); },
        [] { return Upload::ApiObject::create(); },
    };
}

}  // namespace Api
}  // namespace Vorlyn
