// CefRequest: what a navigation or resource load asks for (URL, method, headers, flags).
// Requests handed to the client for a load may be changed in place where the callback says so;
// others are read-only and their setters do nothing. Thread: any, one thread at a time.
#pragma once

#include <map>

#include "platform/cef/cef_base.h"
#include "platform/cef/cef_string.h"

class CefRequest : public virtual CefBase {
public:
    typedef std::multimap<CefString, CefString> HeaderMap;

    static CefRefPtr<CefRequest> Create();

    virtual bool IsReadOnly() = 0;
    virtual CefString GetURL() = 0;
    virtual void SetURL(const CefString& url) = 0;
    // "GET" unless set.
    virtual CefString GetMethod() = 0;
    virtual void SetMethod(const CefString& method) = 0;
    virtual void GetHeaderMap(HeaderMap& headerMap) = 0;
    // Replaces the whole map.
    virtual void SetHeaderMap(const HeaderMap& headerMap) = 0;
    virtual int GetFlags() = 0;
    virtual void SetFlags(int flags) = 0;
    virtual CefString GetFirstPartyForCookies() = 0;
    virtual void SetFirstPartyForCookies(const CefString& url) = 0;
};
