#pragma once
// The page's media-library module: scans, tags and exports of local music, "MediaLib" on "Native".
// Its own services are not built yet: for now it gives every trusted context an empty object, so
// that the module table is complete.
// Thread: the renderer thread (TID_RENDERER).

#include "bridge/EmptyApiObject.h"

namespace Vorlyn {
namespace Api {

class MediaLib : public EmptyApiObject {
public:
    // A new module, not yet referenced.
    static MediaLib* create();

    MediaLib();
};

}  // namespace Api
}  // namespace Vorlyn
