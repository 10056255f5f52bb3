// The cross-origin whitelist: pages of `source_origin` ("scheme://host[:port]") may make requests
// to `target_protocol`://`target_domain` (and its subdomains when allowed). Changes apply to the
// renderers running now and to later ones. Thread: any; effective after CefInitialize.
#pragma once

#include "cef/cef_string.h"

bool CefAddCrossOriginWhitelistEntry(const CefString& source_origin, const CefString& target_protocol,
                                     const CefString& target_domain, bool allow_target_subdomains);
bool CefRemoveCrossOriginWhitelistEntry(const CefString& source_origin, const CefString& target_protocol,
                                        const CefString& target_domain, bool allow_target_subdomains);
bool CefClearCrossOriginWhitelist();
