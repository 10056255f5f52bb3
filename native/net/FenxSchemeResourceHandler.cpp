#include "net/FenxSchemeResourceHandler.h"

namespace Vorlyn {

FenxSchemeResourceHandler::FenxSchemeResourceHandler() : FixedStatusResourceHandler(501, "Not Implemented") {}

}  // namespace Vorlyn
