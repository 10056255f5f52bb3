#include "upload/Coordinator.h"

namespace Vorlyn {
namespace Upload {

Coordinator& Coordinator::instance() {
    static Coordinator coordinator;
    return coordinator;
}

}  // namespace Upload
}  // namespace Vorlyn
