// The custom URL schemes a process declares, through the registrar handed to the application's
// OnRegisterCustomSchemes. Custom schemes are non-standard here: the text after "scheme:" is kept
// as written, so a declaration as standard is refused (false, logged).
// Thread: any (one lock).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cef/cef_scheme_registrar.h"

namespace cef_engine {

// Runs `call` with a registrar that is valid only during the call.
void registerCustomSchemes(const std::function<void(CefRefPtr<CefSchemeRegistrar>)>& call);
void clearCustomSchemes();
// The schemes declared in this process, in the order they were declared.
std::vector<std::string> customSchemes();

}  // namespace cef_engine
