// CefResponse: the answer to a load as the requester sees it: the URL that answered (after
// redirects), status, status text (the reason phrase as received), mime type (the Content-Type
// media type, lower case, without parameters), and every header line of the final response in
// received order, names in received case, duplicates kept. Responses the engine hands out for reading are read-only; the one a resource
// handler fills is writable.
// Thread: any, one thread at a time.
#pragma once

#include <map>

#include "cef/cef_base.h"
#include "cef/cef_string.h"

class CefResponse : public virtual CefBase {
public:
    typedef std::multimap<CefString, CefString> HeaderMap;

    static CefRefPtr<CefResponse> Create();

    virtual bool IsReadOnly() = 0;
    // The URL of the final response, after any redirects; "" for a response no load has answered.
    virtual CefString GetURL() = 0;
    virtual void SetURL(const CefString& url) = 0;
    virtual int GetStatus() = 0;
    virtual void SetStatus(int status) = 0;
    virtual CefString GetStatusText() = 0;
    virtual void SetStatusText(const CefString& statusText) = 0;
    virtual CefString GetMimeType() = 0;
    virtual void SetMimeType(const CefString& mimeType) = 0;
    // The first entry of exactly that name (exact case); "" when there is none.
    virtual CefString GetHeader(const CefString& name) = 0;
    virtual void GetHeaderMap(HeaderMap& headerMap) = 0;
    virtual void SetHeaderMap(const HeaderMap& headerMap) = 0;
};
