// URL parsing and building, and the MIME type table. Standard schemes (http, https, ws, wss, ftp,
// file) are canonicalised: scheme and host lower case, the default port dropped, an empty path
// made "/", dot segments resolved, spaces and non-ASCII bytes percent-encoded. Any other scheme
// keeps the text after "scheme:" exactly as written.
// Thread: any; stateless.
#pragma once

#include <vector>

#include "cef/cef_string.h"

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

// --- C forms: thin wrappers of the functions above -------------------------------------------

struct cef_urlparts_t {
    cef_string_t spec;
    cef_string_t scheme;
    cef_string_t username;
    cef_string_t password;
    cef_string_t host;
    cef_string_t port;
    cef_string_t path;
    cef_string_t query;
};

// 1 on success; the parts (zero-initialised or filled by the engine before) are filled, each freed
// with cef_string_clear; else left unchanged.
int cef_parse_url(const cef_string_t* url, cef_urlparts_t* parts);
// 1 on success with `url` filled (freed with cef_string_clear).
int cef_create_url(const cef_urlparts_t* parts, cef_string_t* url);
// Never null; an empty string when unknown. Freed with cef_string_userfree_free.
cef_string_userfree_t cef_get_mime_type(const cef_string_t* extension);
// Appends to `extensions`.
void cef_get_extensions_for_mime_type(const cef_string_t* mime_type, cef_string_list_t extensions);
