// The registered scheme handler factories of the browser process, looked up by the loads on TID_IO.
// Thread: any.
#pragma once

#include <string>

#include "cef/cef_scheme.h"

namespace cef_engine {

// Registers `factory` for a scheme and domain (empty: every host), replacing an earlier one; a
// null factory removes the registration. False for an empty scheme name.
bool registerSchemeFactory(const std::string& scheme, const std::string& domain,
                           CefRefPtr<CefSchemeHandlerFactory> factory);
// The factory for a scheme and host: one registered for that host first, then one for every
// host; null when none. Names compare without regard to case.
CefRefPtr<CefSchemeHandlerFactory> findSchemeFactory(const std::string& scheme, const std::string& host);
void clearSchemeFactories();

}  // namespace cef_engine
