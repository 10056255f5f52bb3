// URL parsing and building, and the MIME type table. Standard schemes (http, https, ws, wss, ftp,
// file) are canonicalised: scheme and host lower case, the default port dropped, an empty path
// made "/", dot segments resolved, spaces and non-ASCII bytes percent-encoded. Any other scheme
// keeps the text after "scheme:" exactly as written.
// Thread: any; stateless.
#pragma once

#include <vector>

#include "platform/cef/cef_string.h"

struct CefURLParts {
    CefString spec;
    CefString scheme;
    CefString username;
    CefString password;
    CefString host;
    CefString port;
    // For a non-standard scheme: everything after "scheme:".
    CefString path;
    // Without the "?".
    CefString query;
};

// False for text that is not a valid URL.
bool CefParseURL(const CefString& url, CefURLParts& parts);
// Uses `spec` when not empty, else builds from the parts; the result is canonical. False for an
// invalid result.
bool CefCreateURL(const CefURLParts& parts, CefString& url);
// "jpg" -> "image/jpeg"; "" when unknown. A leading "." is allowed.
CefString CefGetMimeType(const CefString& extension);
// Appends the extensions of `mime_type` ("image/jpeg" -> "jpeg", "jpg"); nothing when unknown.
void CefGetExtensionsForMimeType(const CefString& mime_type, std::vector<CefString>& extensions);
