// The one table from a failed WebKit load to the engine's error code, beside NetErrors' table for
// libcurl. WebKit hands a page load's failure over as a GError of its own domains (network, policy,
// download), or passes GIO's, the resolver's, TLS's or libsoup's error through unchanged; a
// certificate the TLS errors policy refused comes with its GTlsCertificateFlags instead. The
// client's error pages and retry rules read the exact codes, so every such failure goes through here.
// Thread: any; stateless.
#pragma once

#include <gio/gio.h>

namespace cef_engine {

// A cef_errorcode_t for `error` (ERR_FAILED for a domain or code not listed); ERR_NONE for null.
int engineErrorForGError(const GError* error);
// The same for the failure of a load at `failedUrl` (as WebKit names it, where it failed). WebKit's
// one "blocked" error is its restricted-port error, which it also gives a main frame's redirect to a
// URL no server may send a page to (data:): a port refusal (ERR_UNSAFE_PORT) only for a web URL
// with a port of its own, else the refused redirect (ERR_UNSAFE_REDIRECT).
int engineErrorForFailedLoad(const GError* error, const char* failedUrl);
// A cef_errorcode_t for the problems WebKit found with a server's certificate: the most telling
// one when several are set; ERR_NONE for none.
int engineErrorForCertificate(GTlsCertificateFlags flags);

}  // namespace cef_engine
