/*
 * Hands a ready document to the owning load in one synchronous pass: response, then body, then
 * completion, with an error skipping straight to completion.
 */
#include "cef/engine/network/FixedJob.h"

namespace cef_engine {

void FixedJob::start() {
    const DocumentResult& r = result_;
    if (r.error) {
        owner_->jobComplete(r.error);
        return;
    }
    ResponseData response;
    response.status = r.status;
    response.statusText = r.status == 200 ? "OK" : std::string();
    response.mimeType = r.mimeType;
    if (!r.charset.empty()) response.headers.emplace_back("Content-Type", r.contentType());
    owner_->jobResponse(response, static_cast<int64>(r.body.size()));
    // An empty body makes no data call.
    if (!r.body.empty()) owner_->jobData(r.body.data(), r.body.size());
    owner_->jobComplete(ERR_NONE);
}

}  // namespace cef_engine
