#pragma once
// The handler of one "reqsign" request: the page's request, to be sent signed with the scheme
// replaced. Until signed sending exists it answers 501 Not Implemented at once and sends nothing.

#include <string>

#include "app/FixedStatusResourceHandler.h"

namespace Vorlyn {

class RequestSigningSchemeHandler : public FixedStatusResourceHandler {
public:
    // The scheme to replace ("reqsign") and the one to put in its place ("https").
    RequestSigningSchemeHandler(const std::string& customScheme, const std::string& replacementScheme);

    const std::string& customScheme() const { return m_customScheme; }
    const std::string& replacementScheme() const { return m_replacementScheme; }

private:
    const std::string m_customScheme;
    const std::string m_replacementScheme;
};

}  // namespace Vorlyn
