#pragma once
// The page's core module: menus, dialogs, the native window and the desktop, "Core" on "Native".
// Its own services are not built yet: for now it gives every trusted context an empty object, so
// that the module table is complete.
// Thread: the renderer thread (TID_RENDERER).

#include "bridge/EmptyApiObject.h"

namespace Vorlyn {
namespace Api {

class Core : public EmptyApiObject {
public:
    // A new module, not yet referenced.
    static Core* create();

    Core();
};

}  // namespace Api
}  // namespace Vorlyn
