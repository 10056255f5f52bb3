// Feeds arbitrary bytes, as a list in the value encoding, to the reading of the request a
// renderer hands the browser to carry out and of the response the browser reports back. What
// was read, carried across again, arrives unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cef/engine/network/RequestImpl.h"
#include "cef/engine/network/ResponseImpl.h"
#include "cef/engine/wire/Messages.h"

using namespace cef_engine;

namespace {

template <class S>
bool readAs(CefRefPtr<CefListValue> list, S& out) {
    wire::FieldReader reader(list);
    out.fields(reader);
    return reader.ok();
}

template <class S>
std::string bytesOf(const S& value) {
    std::string out;
    wire::FieldWriter writer(out);
    const_cast<S&>(value).fields(writer);
    if (!writer.ok()) abort();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CefRefPtr<CefListValue> list = decodeList(data, size, nullptr);
    if (!list) return 0;
    wire::RequestData request;
    if (readAs(list, request)) {
        const wire::RequestData once = requestData(requestFrom(request, RT_XHR));
        const wire::RequestData twice = requestData(requestFrom(once, RT_XHR));
        if (bytesOf(once) != bytesOf(twice)) abort();
    }
    wire::ResponseLines response;
    if (readAs(list, response)) {
        // Text that is not UTF-16 (a lone surrogate) is mended on the first way across, not after.
        const wire::ResponseLines once = responseLines(responseFrom(response));
        if (bytesOf(responseLines(responseFrom(once))) != bytesOf(once)) abort();
        ResponseImpl::of(responseFrom(once), true)->GetMimeType();
    }
    return 0;
}
