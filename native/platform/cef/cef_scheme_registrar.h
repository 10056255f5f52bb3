// Declares custom URL schemes; valid only during CefApp::OnRegisterCustomSchemes.
#pragma once

#include "cef/cef_base.h"
#include "cef/cef_string.h"

class CefSchemeRegistrar : public virtual CefBase {
public:
    // False outside OnRegisterCustomSchemes, for a built-in scheme (http, https, file, data, about,
    // javascript, blob), for a scheme already declared, and (logged) with `is_standard`: custom
    // schemes are non-standard here, their text after "scheme:" kept as written, with no host,
    // port or origin of their own.
    virtual bool AddCustomScheme(const CefString& scheme_name, bool is_standard, bool is_local,
                                 bool is_display_isolated) = 0;
};
