/*
 * Drives a CefResourceHandler through a request as a chain of tasks on the IO thread. start() asks
 * the handler to accept, continued() fetches the headers, and readNext() then pulls one block at a
 * time and posts the next continued(). The shared phase_ tells a current Continue from an outdated
 * one, and done_ makes whichever ending comes first the only one. Because calls to the handler or
 * the owner may end the job, done_ is tested again before going on.
 */
#include "cef/engine/network/HandlerJob.h"

#include <atomic>
#include <vector>

#include "cef/engine/network/ResponseImpl.h"
#include "cef/engine/runtime/EngineLog.h"
#include "cef/engine/runtime/GuardedCall.h"
#include "cef/engine/runtime/Tasks.h"

namespace cef_engine {
namespace {

constexpr int kReadBlock = 64 * 1024;

// Continue or Cancel, once, from any thread; the job hears it on TID_IO.
class CallbackImpl : public CefCallback {
public:
    CallbackImpl(std::weak_ptr<HandlerJob> job, int phase) : job_(std::move(job)), phase_(phase) {}
    void Continue() override {
        // Continue and Cancel share this flag, so the first call wins and later ones of either
        // kind do nothing. The job is held weakly: a callback the handler keeps does not keep the
        // job alive.
        if (used_.exchange(true)) return;
        std::weak_ptr<HandlerJob> job = job_;
        int phase = phase_;
        postFunction(TID_IO, [job, phase] {
            if (auto j = job.lock()) j->continued(phase);
        });
    }
    void Cancel() override {
        if (used_.exchange(true)) return;
        std::weak_ptr<HandlerJob> job = job_;
        postFunction(TID_IO, [job] {
            if (auto j = job.lock()) j->cancelledByHandler();
        });
    }

private:
    std::weak_ptr<HandlerJob> job_;
    const int phase_;
    std::atomic<bool> used_{false};
    IMPLEMENT_REFCOUNTING(CallbackImpl);
};

}  // namespace

HandlerJob::HandlerJob(Load* owner, CefRefPtr<CefResourceHandler> handler, CefRefPtr<CefRequest> request)
    : owner_(owner), handler_(handler), request_(request) {}

void HandlerJob::start() {
    CefRefPtr<CefCallback> cb = new CallbackImpl(shared_from_this(), 0);
    bool accepted = false;
    guardedCall("ProcessRequest", [&] { accepted = handler_->ProcessRequest(request_, cb); });
    // A refusal ends the load only if the job did not already end during the call.
    if (!accepted && !done_) {
        log(LOGSEVERITY_INFO, "resource handler refused " + request_->GetURL().ToString());
        end(ERR_FAILED);
    }
}

void HandlerJob::cancel() {
    if (done_) return;
    // Set before the handler's Cancel runs, so anything that triggers on this job returns early.
    // The local reference keeps the handler alive through the call.
    done_ = true;
    CefRefPtr<CefResourceHandler> handler = handler_;
    guardedCall("CefResourceHandler::Cancel", [&] { handler->Cancel(); });
    handler_ = nullptr;
}

void HandlerJob::resume() {
    if (done_ || !waitingForSink_) return;
    waitingForSink_ = false;
    readNext();
}

void HandlerJob::continued(int phase) {
    if (done_ || phase != phase_) return;
    if (phase == 0) {
        CefRefPtr<CefResponse> response = CefResponse::Create();
        response->SetStatus(200);
        int64 length = -1;
        CefString redirect;
        guardedCall("GetResponseHeaders", [&] { handler_->GetResponseHeaders(response, length, redirect); });
        if (done_) return;
        if (!redirect.empty()) {
            done_ = true;
            handler_ = nullptr;
            owner_->jobRedirect(response->GetStatus(), redirect.ToString(), false);
            return;
        }
        length_ = length;
        owner_->jobResponse(responseData(response), length);
        if (done_) return;
    }
    readNext();
}

void HandlerJob::cancelledByHandler() {
    if (done_) return;
    log(LOGSEVERITY_INFO, "resource handler cancelled " + request_->GetURL().ToString());
    end(ERR_FAILED);
}

void HandlerJob::readNext() {
    // An unknown length is -1 and skips this test; an announced 0 completes here without a read.
    if (length_ >= 0 && read_ >= length_) {
        end(ERR_NONE);
        return;
    }
    if (!owner_->sinkReady()) {
        waitingForSink_ = true;
        return;
    }
    int want = kReadBlock;
    // With 100000 bytes announced and 65536 read, the last block asks for 34464.
    if (length_ >= 0 && length_ - read_ < want) want = static_cast<int>(length_ - read_);
    std::vector<char> buffer(static_cast<size_t>(want));
    int got = 0;
    bool more = false;
    // Each read gets a new number: if it returns no bytes, only its own Continue can start the
    // next read.
    ++phase_;
    CefRefPtr<CefCallback> cb = new CallbackImpl(shared_from_this(), phase_);
    guardedCall("ReadResponse", [&] { more = handler_->ReadResponse(buffer.data(), want, got, cb); });
    if (done_) return;
    if (!more) {
        end(ERR_NONE);
        return;
    }
    if (got <= 0) return;  // the handler calls Continue when it has more
    if (got > want) {
        log(LOGSEVERITY_ERROR, "resource handler claimed more bytes than asked for; the load fails");
        end(ERR_FAILED);
        return;
    }
    read_ += got;
    owner_->jobData(buffer.data(), static_cast<size_t>(got));
    if (done_) return;
    // One block per task, so a cancel or other loads get their turn.
    std::weak_ptr<HandlerJob> weak = shared_from_this();
    int phase = ++phase_;  // the read's own callback is spent
    postFunction(TID_IO, [weak, phase] {
        if (auto j = weak.lock()) j->continued(phase);
    });
}

void HandlerJob::end(int error) {
    if (done_) return;
    done_ = true;
    handler_ = nullptr;
    owner_->jobComplete(error);
}

}  // namespace cef_engine
