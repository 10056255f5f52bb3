// One hop of a load over HTTP/1.1 through libcurl: the request's headers sent verbatim (the
// engine adds only Host, User-Agent, Accept, Content-Length and, for page loads, Cookie, Referer
// and Origin), the body streamed from its elements (files read as they go out), TLS always
// verified with the extra certificate authority trusted, the host resolver rules applied, the
// inactivity time-out watched, and the response reported header block first, then block by block.
// Redirect answers are not followed here: the load makes the next hop. The idle time is measured
// on the engine clock.
// Thread: TID_IO.
#pragma once

#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cef/engine/network/HttpResponseHead.h"
#include "cef/engine/network/Load.h"
#include "cef/engine/runtime/EngineClock.h"
#include "cef/engine/runtime/TaskQueue.h"

namespace cef_engine {

class HttpJob : public Job, public std::enable_shared_from_this<HttpJob> {
public:
    HttpJob(Load* owner, CefRefPtr<CefRequest> request);
    ~HttpJob() override;
    HttpJob(const HttpJob&) = delete;
    HttpJob& operator=(const HttpJob&) = delete;
    void start() override;
    void cancel() override;

private:
    struct BodyPart {
        std::string bytes;
        std::string file;
        int64 size = 0;
    };

    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static size_t onWrite(char* data, size_t size, size_t count, void* self);
    static size_t onRead(char* data, size_t size, size_t count, void* self);
    static int onSeek(void* self, curl_off_t offset, int origin);
    static int onProgress(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow);

    // Checks and prepares the handle; a cef_errorcode_t when the request cannot be sent.
    int prepare();
    bool prepareBody(int* error);
    void headerBlockEnded();
    void finished(CURLcode code);
    void end(int error);
    void scheduleIdleCheck();
    // Takes the pending idle check off the IO queue: a job that ended wakes nobody a minute later.
    void withdrawIdleCheck();
    void touch() { lastActivity_ = clock_->now(); }

    Load* owner_;
    CefRefPtr<CefRequest> request_;
    std::string url_;
    CURL* easy_ = nullptr;
    curl_slist* headers_ = nullptr;
    curl_slist* connectTo_ = nullptr;
    char errorText_[CURL_ERROR_SIZE] = {};
    bool running_ = false;
    bool ended_ = false;

    // The body.
    std::vector<BodyPart> body_;
    int64 bodySize_ = 0;
    bool hasBody_ = false;
    size_t part_ = 0;
    int64 partOffset_ = 0;
    FILE* file_ = nullptr;
    int ownError_ = 0;
    int64 lastUpload_ = -1;

    // The response of this hop.
    HttpResponseHead head_;
    size_t headerBytes_ = 0;
    bool responseReported_ = false;

    const std::shared_ptr<EngineClock> clock_ = engineClock();
    EngineClock::TimePoint lastActivity_;
    TaskQueue::Key idleCheck_;
    bool idleCheckQueued_ = false;
};

}  // namespace cef_engine
