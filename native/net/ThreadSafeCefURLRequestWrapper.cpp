/*
 * Keeps an engine URL request on one thread. create and cancel called elsewhere post themselves to
 * the bound thread and run their body there, so the fields need no lock.
 */
#include "net/ThreadSafeCefURLRequestWrapper.h"

#include "net/CefUpdateTask.h"

namespace Vorlyn {

ThreadSafeCefURLRequestWrapper::ThreadSafeCefURLRequestWrapper(cef_thread_id_t thread) : m_thread(thread) {}

ThreadSafeCefURLRequestWrapper::~ThreadSafeCefURLRequestWrapper() {
    m_cefRequest = nullptr;
    m_client = nullptr;
    m_request = nullptr;
}

void ThreadSafeCefURLRequestWrapper::create(CefRefPtr<CefRequest> request, CefRefPtr<CefURLRequestClient> client) {
    if (!CefCurrentlyOn(m_thread)) {
        // The captured reference keeps the wrapper alive until the posted task has run, even if
        // the caller drops its own.
        CefRefPtr<ThreadSafeCefURLRequestWrapper> self(this);
        CefPostTask(m_thread, new CefUpdateTask([self, request, client] { self->create(request, client); }));
        return;
    }
    m_request = request;
    m_client = client;
    m_cefRequest = CefURLRequest::Create(request, client);
    // A new transfer must be cancellable, or a cancel after a second create would not stop it.
    m_cancelled = false;
}

void ThreadSafeCefURLRequestWrapper::cancel() {
    if (!CefCurrentlyOn(m_thread)) {
        CefRefPtr<ThreadSafeCefURLRequestWrapper> self(this);
        CefPostTask(m_thread, new CefUpdateTask([self] { self->cancel(); }));
        return;
    }
    // A cancel that runs before any create finds no transfer and leaves m_cancelled false, so it
    // does not affect a later create.
    if (!m_cefRequest || m_cancelled)
        return;
    m_cefRequest->Cancel();
    m_cancelled = true;
}

}  // namespace Vorlyn
