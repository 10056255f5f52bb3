#pragma once
// The page's upload queue module, "Upload" on "Native". Its own services are not built yet: for now
// it gives every trusted context an empty object, so that the module table is complete.
// Thread: the renderer thread (TID_RENDERER).

#include "bridge/EmptyApiObject.h"

namespace Vorlyn {
namespace Upload {

class ApiObject : public Api::EmptyApiObject {
public:
    // A new module, not yet referenced.
    static ApiObject* create();

    ApiObject();
};

}  // namespace Upload
}  // namespace Vorlyn
