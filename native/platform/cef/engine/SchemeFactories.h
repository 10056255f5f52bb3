// The registered scheme handler factories, looked up by the loads on TID_IO.
// Thread: any.
#pragma once

#include <string>

#include "platform/cef/cef_scheme.h"

namespace cef_engine {

// The factory for a scheme (lower case) and host: one registered for that host first, then one
// for every host; null when none.
CefRefPtr<CefSchemeHandlerFactory> findSchemeFactory(const std::string& scheme, const std::string& host);
void clearSchemeFactories();

}  // namespace cef_engine
