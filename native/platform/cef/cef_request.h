// CefRequest: what a navigation, a resource load or a URL request asks for (URL, method, headers,
// body, flags), with its body as CefPostData of CefPostDataElements. Requests handed to the
// client for a load may be changed in place where the callback says so; others are read-only and
// their setters do nothing (AddElement then returns false).
// Thread: any, one thread at a time.
#pragma once

#include <map>
#include <vector>

#include "cef/cef_base.h"
#include "cef/cef_string.h"

enum cef_urlrequest_flags_t {
    UR_FLAG_NONE = 0,
    UR_FLAG_SKIP_CACHE = 1 << 0,
    UR_FLAG_ALLOW_CACHED_CREDENTIALS = 1 << 1,
    UR_FLAG_ALLOW_COOKIES = 1 << 2,
    UR_FLAG_REPORT_UPLOAD_PROGRESS = 1 << 3,
    UR_FLAG_REPORT_LOAD_TIMING = 1 << 4,
    UR_FLAG_REPORT_RAW_HEADERS = 1 << 5,
    UR_FLAG_NO_DOWNLOAD_DATA = 1 << 6,
    UR_FLAG_NO_RETRY_ON_5XX = 1 << 7,
};

enum cef_postdataelement_type_t {
    PDE_TYPE_EMPTY = 0,
    PDE_TYPE_BYTES = 1,
    PDE_TYPE_FILE = 2,
};

enum cef_resource_type_t {
    RT_MAIN_FRAME = 0,
    RT_SUB_FRAME,
    RT_STYLESHEET,
    RT_SCRIPT,
    RT_IMAGE,
    RT_FONT_RESOURCE,
    RT_SUB_RESOURCE,
    RT_OBJECT,
    RT_MEDIA,
    RT_WORKER,
    RT_SHARED_WORKER,
    RT_PREFETCH,
    RT_FAVICON,
    RT_XHR,
};

enum cef_transition_type_t {
    TT_LINK = 0,
    TT_EXPLICIT = 1,
    TT_AUTO_SUBFRAME = 3,
    TT_MANUAL_SUBFRAME = 4,
    TT_FORM_SUBMIT = 7,
    TT_RELOAD = 8,
};

// One piece of a request body: nothing, bytes, or a file streamed from disk when sent.
class CefPostDataElement : public virtual CefBase {
public:
    typedef cef_postdataelement_type_t Type;

    static CefRefPtr<CefPostDataElement> Create();

    virtual bool IsReadOnly() = 0;
    virtual void SetToEmpty() = 0;
    virtual void SetToFile(const CefString& fileName) = 0;
    virtual void SetToBytes(size_t size, const void* bytes) = 0;
    virtual Type GetType() = 0;
    virtual CefString GetFile() = 0;
    virtual size_t GetBytesCount() = 0;
    // Copies at most `size` bytes into `bytes`; the number copied.
    virtual size_t GetBytes(size_t size, void* bytes) = 0;
};

// A request body: its elements, sent concatenated in order.
class CefPostData : public virtual CefBase {
public:
    typedef std::vector<CefRefPtr<CefPostDataElement>> ElementVector;

    static CefRefPtr<CefPostData> Create();

    virtual bool IsReadOnly() = 0;
    virtual size_t GetElementCount() = 0;
    virtual void GetElements(ElementVector& elements) = 0;
    virtual bool RemoveElement(CefRefPtr<CefPostDataElement> element) = 0;
    virtual bool AddElement(CefRefPtr<CefPostDataElement> element) = 0;
    virtual void RemoveElements() = 0;
};

class CefRequest : public virtual CefBase {
public:
    typedef std::multimap<CefString, CefString> HeaderMap;
    typedef cef_resource_type_t ResourceType;
    typedef cef_transition_type_t TransitionType;

    static CefRefPtr<CefRequest> Create();

    virtual bool IsReadOnly() = 0;
    virtual CefString GetURL() = 0;
    virtual void SetURL(const CefString& url) = 0;
    // "GET" unless set; setting a body does not change it.
    virtual CefString GetMethod() = 0;
    virtual void SetMethod(const CefString& method) = 0;
    virtual CefRefPtr<CefPostData> GetPostData() = 0;
    virtual void SetPostData(CefRefPtr<CefPostData> postData) = 0;
    // Exact-case names, duplicates kept, in map order.
    virtual void GetHeaderMap(HeaderMap& headerMap) = 0;
    // Replaces the whole map.
    virtual void SetHeaderMap(const HeaderMap& headerMap) = 0;
    virtual void Set(const CefString& url, const CefString& method, CefRefPtr<CefPostData> postData,
                     const HeaderMap& headerMap) = 0;
    // A combination of cef_urlrequest_flags_t.
    virtual int GetFlags() = 0;
    virtual void SetFlags(int flags) = 0;
    virtual CefString GetFirstPartyForCookies() = 0;
    virtual void SetFirstPartyForCookies(const CefString& url) = 0;
    virtual ResourceType GetResourceType() = 0;
    virtual TransitionType GetTransitionType() = 0;
};
