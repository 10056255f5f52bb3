/*
 * Backs CefResponse with one class and converts it to and from the engine's ResponseData.
 * makeResponse builds an object from engine data and sets its read-only flag, and responseData
 * copies the fields back out as UTF-8. Once that flag is set, the setters return without changing
 * anything and without telling the caller.
 */
#include "platform/cef/cef_response.h"

#include <vector>

#include "platform/cef/engine/NetRequest.h"

namespace {

// The map keeps received order inside one name only, so the lines are also kept in a list.
class ResponseImpl : public CefResponse {
public:
    bool IsReadOnly() override { return readOnly_; }
    int GetStatus() override { return status_; }
    void SetStatus(int status) override {
        if (!readOnly_) status_ = status;
    }
    CefString GetStatusText() override { return statusText_; }
    void SetStatusText(const CefString& statusText) override {
        if (!readOnly_) statusText_ = statusText;
    }
    CefString GetMimeType() override { return mimeType_; }
    void SetMimeType(const CefString& mimeType) override {
        if (!readOnly_) mimeType_ = mimeType;
    }
    CefString GetHeader(const CefString& name) override {
        for (const auto& h : lines_)
            if (h.first == name) return h.second;
        return CefString();
    }
    void GetHeaderMap(HeaderMap& headerMap) override {
        headerMap.clear();
        // Insertion at equal keys goes last, so repeated names keep their received order within
        // the map.
        for (const auto& h : lines_) headerMap.emplace(h.first, h.second);
    }
    void SetHeaderMap(const HeaderMap& headerMap) override {
        if (readOnly_) return;
        // The map iterates sorted by name, so the list takes that order, whatever order the caller
        // inserted different names in.
        lines_.assign(headerMap.begin(), headerMap.end());
    }

    bool readOnly_ = false;
    // An object from Create reports 0 until SetStatus is called.
    int status_ = 0;
    CefString statusText_;
    CefString mimeType_;
    std::vector<std::pair<CefString, CefString>> lines_;

private:
    IMPLEMENT_REFCOUNTING(ResponseImpl);
};

}  // namespace

CefRefPtr<CefResponse> CefResponse::Create() { return new ResponseImpl; }

namespace cef_engine {

CefRefPtr<CefResponse> makeResponse(const ResponseData& data, bool readOnly) {
    CefRefPtr<ResponseImpl> r = new ResponseImpl;
    r->status_ = data.status;
    r->statusText_ = data.statusText;
    r->mimeType_ = data.mimeType;
    // Appended straight to the list, because going through SetHeaderMap would sort the lines by
    // name.
    for (const auto& h : data.headers) r->lines_.emplace_back(CefString(h.first), CefString(h.second));
    r->readOnly_ = readOnly;
    return r.get();
}

ResponseData responseData(CefRefPtr<CefResponse> response) {
    ResponseData d;
    d.status = response->GetStatus();
    d.statusText = response->GetStatusText().ToString();
    d.mimeType = response->GetMimeType().ToString();
    // This class hands over its list as stored. Any other CefResponse can only be read through its
    // map, so lines B, A, B come out as A, B, B.
    if (ResponseImpl* impl = dynamic_cast<ResponseImpl*>(response.get())) {
        for (const auto& h : impl->lines_) d.headers.emplace_back(h.first.ToString(), h.second.ToString());
    } else {
        CefResponse::HeaderMap map;
        response->GetHeaderMap(map);
        for (const auto& h : map) d.headers.emplace_back(h.first.ToString(), h.second.ToString());
    }
    return d;
}

}  // namespace cef_engine
