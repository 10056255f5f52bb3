#include "catalogue/Catalog.h"

namespace Vorlyn {
namespace Nuvex {

Catalog& Catalog::instance() {
    static Catalog catalog;
    return catalog;
}

}  // namespace Nuvex
}  // namespace Vorlyn
