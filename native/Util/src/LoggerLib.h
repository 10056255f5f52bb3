#pragma once
// The page's logging module: the page's log records in the client's log, "LoggerLib" on "Native".
// Its own services are not built yet: for now it gives every trusted context an empty object, so
// that the module table is complete.
// Thread: the renderer thread (TID_RENDERER).

#include "bridge/EmptyApiObject.h"

namespace Vorlyn {
namespace Api {

class LoggerLib : public EmptyApiObject {
public:
    // A new module, not yet referenced.
    static LoggerLib* create();

    LoggerLib();
};

}  // namespace Api
}  // namespace Vorlyn
