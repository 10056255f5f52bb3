// One hop of a load answered by a CefResourceHandler (from the request handler or a scheme
// handler factory): ProcessRequest, then after its callback's Continue GetResponseHeaders, then
// ReadResponse one block per IO task until the end or the announced length, pausing while the
// load's sink is not ready. The handler's Cancel
// comes when the load is cancelled before it completed, never after.
// Thread: TID_IO; the callbacks handed to the handler may be called from any thread.
#pragma once

#include <memory>

#include "cef/cef_resource_handler.h"
#include "cef/engine/network/Load.h"

namespace cef_engine {

class HandlerJob : public Job, public std::enable_shared_from_this<HandlerJob> {
public:
    HandlerJob(Load* owner, CefRefPtr<CefResourceHandler> handler, CefRefPtr<CefRequest> request);
    void start() override;
    void cancel() override;
    void resume() override;

    // From the callbacks, on TID_IO.
    void continued(int phase);
    void cancelledByHandler();

private:
    void readNext();
    void end(int error);

    Load* owner_;
    CefRefPtr<CefResourceHandler> handler_;
    CefRefPtr<CefRequest> request_;
    bool done_ = false;
    int phase_ = 0;  // the read that waits for a Continue, or 0 while headers are awaited
    int64 length_ = -1;
    int64 read_ = 0;
    // A read waits for the sink to be ready.
    bool waitingForSink_ = false;
};

}  // namespace cef_engine
