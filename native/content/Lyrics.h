#pragma once
// The page's lyrics module, "LyricsAPI" on "Native". Its own services are not built yet: for now it
// gives every trusted context an empty object, so that the module table is complete.
// Thread: the renderer thread (TID_RENDERER).

#include "bridge/EmptyApiObject.h"

namespace Vorlyn {
namespace Api {

class Lyrics : public EmptyApiObject {
public:
    // A new module, not yet referenced.
    static Lyrics* create();

    Lyrics();
};

}  // namespace Api
}  // namespace Vorlyn
