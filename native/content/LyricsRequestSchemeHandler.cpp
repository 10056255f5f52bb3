#include "content/LyricsRequestSchemeHandler.h"

namespace Vorlyn {

LyricsRequestSchemeHandler::LyricsRequestSchemeHandler() : FixedStatusResourceHandler(501, "Not Implemented") {}

}  // namespace Vorlyn
