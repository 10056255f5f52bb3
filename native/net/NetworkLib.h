#pragma once
// The page's network module: HTTP requests, downloads and device authorisation, "NetworkLib" on
// "Native". Its own services are not built yet: for now it gives every trusted context an empty
// object, so that the module table is complete.
// Thread: the renderer thread (TID_RENDERER).

#include "bridge/EmptyApiObject.h"

namespace Vorlyn {
namespace Api {

class NetworkLib : public EmptyApiObject {
public:
    NetworkLib();
};

// A new module, not yet referenced.
NetworkLib* createNetworkLib();

}  // namespace Api
}  // namespace Vorlyn
