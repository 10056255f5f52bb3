#pragma once
// Starts and stops one engine URL request from any thread: the engine wants a transfer created
// and cancelled on one thread, and reports it there, so every create and cancel is moved onto
// the thread the wrapper is bound to. The engine's callbacks go straight to the caller's client,
// on that thread. No request id, retry or statistics: see URLRequest for those.
// Thread: create and cancel from any thread; the fields are touched on the bound thread only.
// Calls posted from one thread run in the order they were made.

#include "platform/cef/cef_urlrequest.h"

namespace Vorlyn {

class ThreadSafeCefURLRequestWrapper : public virtual CefBase {
public:
    explicit ThreadSafeCefURLRequestWrapper(cef_thread_id_t thread);
    virtual ~ThreadSafeCefURLRequestWrapper();

    // Starts a transfer of `request` reporting to `client`, in place of any earlier one; on the
    // bound thread before it returns, from elsewhere when the posted call runs. A new transfer can
    // be cancelled again.
    void create(CefRefPtr<CefRequest> request, CefRefPtr<CefURLRequestClient> client);
    // Cancels the current transfer once; without a transfer, or a second time, nothing happens.
    void cancel();

private:
    CefRefPtr<CefRequest> m_request;
    CefRefPtr<CefURLRequestClient> m_client;
    CefRefPtr<CefURLRequest> m_cefRequest;
    bool m_cancelled = false;
    const cef_thread_id_t m_thread;

    IMPLEMENT_REFCOUNTING(ThreadSafeCefURLRequestWrapper);
};

}  // namespace Vorlyn
