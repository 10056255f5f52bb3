#pragma once
// The page's catalogue module: the subscription catalogue's objects, "Nuvex" on "Native". Its own
// services are not built yet: for now it gives every trusted context an empty object, so that the
// module table is complete.
// Thread: the renderer thread (TID_RENDERER).

#include "bridge/EmptyApiObject.h"

namespace Vorlyn {
namespace Nuvex {

class ApiObject : public Api::EmptyApiObject {
public:
    // A new module, not yet referenced.
    static ApiObject* create();

    ApiObject();
};

}  // namespace Nuvex
}  // namespace Vorlyn
