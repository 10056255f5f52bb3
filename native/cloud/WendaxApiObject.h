#pragma once
// The page's cloud library module: matching, upload and repair of the user's tracks, "Wendax" on
// "Native". Its own services are not built yet: for now it gives every trusted context an empty
// object, so that the module table is complete.
// Thread: the renderer thread (TID_RENDERER).

#include "bridge/EmptyApiObject.h"

namespace Vorlyn {
namespace Wendax {

class ApiObject : public Api::EmptyApiObject {
public:
    ApiObject();
};

// A new module, not yet referenced.
ApiObject* createApiObject();

}  // namespace Wendax
}  // namespace Vorlyn
