#include "net/RequestSigningSchemeHandler.h"

namespace Vorlyn {

RequestSigningSchemeHandler::RequestSigningSchemeHandler(const std::string& customScheme,
                                                         const std::string& replacementScheme)
    : FixedStatusResourceHandler(501, "Not Implemented"), m_customScheme(customScheme),
      m_replacementScheme(replacementScheme) {}

}  // namespace Vorlyn
