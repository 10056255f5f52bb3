/*
 * Routes traffic between browsers and the web processes that hold their pages. A browser is
 * registered with its page id, a web process with its send function; the process's PageAttach
 * joins the two, and from then on send() and handle() go by the connection number kept in the
 * browser's Binding. That number is also the state: 0 queues what is sent, a positive one sends at
 * once, -1 refuses. One mutex guards all of it and is held while sending, but released before a
 * client is called.
 */
#include "cef/engine/browser/PageBindings.h"

#include "cef/cef_display_handler.h"
#include "cef/engine/runtime/EngineLog.h"
#include "cef/engine/runtime/GuardedCall.h"
#include "cef/engine/values/ProcessMessageImpl.h"

namespace cef_engine {

void PageBindings::addPage(int64 pageId, Page page) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A new browser starts with connection 0, so messages sent before its page attaches are
    // queued.
    Binding& b = browsers_[page.browserId];
    b.pageId = pageId;
    b.page = std::move(page);
}

void PageBindings::removePage(int browserId) {
    // Declared before the inner block so that it outlives the lock: dropping the last reference to
    // a client runs its destructor, which could call back into this class and block on mutex_.
    Binding gone;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = browsers_.find(browserId);
        if (it == browsers_.end()) return;
        gone = std::move(it->second);
        browsers_.erase(it);
    }
    // The client's objects are let go outside the lock.
}

int PageBindings::connect(Send send) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Numbers start at 1, which keeps 0 and -1 free as states of a Binding.
    const int id = nextConnection_++;
    connections_[id] = std::move(send);
    return id;
}

std::vector<int> PageBindings::closed(int connection) {
    std::vector<int> attached;
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.erase(connection);
    // Only browsers still on this connection change. If browser 7 has moved from connection 1 to
    // 2, a late end of 1 leaves it on 2 and out of the result.
    for (auto& b : browsers_)
        if (b.second.connection == connection) {
            b.second.connection = -1;
            attached.push_back(b.first);
        }
    return attached;
}

void PageBindings::detach(int browserId) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = browsers_.find(browserId);
    if (it == browsers_.end()) return;
    it->second.connection = -1;
    // A browser that never attached may still hold queued messages here, and with -1 later ones
    // are refused rather than queued.
    it->second.waiting.clear();
}

bool PageBindings::sendProcessMessage(int browserId, CefRefPtr<CefProcessMessage> message) {
    if (!message || !message->IsValid()) return false;
    std::string payload;
    if (!wire::encodeMessage(wire::ProcessMessage{browserId, message->GetName(), message->GetArgumentList()}, payload))
        return false;
    return send(browserId, std::move(payload));
}

bool PageBindings::send(int browserId, std::string payload) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = browsers_.find(browserId);
    if (it == browsers_.end() || it->second.connection < 0) return false;
    if (it->second.connection == 0) {
        it->second.waiting.push_back(std::move(payload));
        return true;
    }
    auto c = connections_.find(it->second.connection);
    // The Send runs with mutex_ held, so it must not call back into this class.
    return c != connections_.end() && c->second(payload);
}

bool PageBindings::isAttached(int browserId) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = browsers_.find(browserId);
    return it != browsers_.end() && it->second.connection > 0;
}

int PageBindings::connectionOf(int browserId) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = browsers_.find(browserId);
    // Not yet attached (0) and process gone (-1) both come back as 0.
    return it != browsers_.end() && it->second.connection > 0 ? it->second.connection : 0;
}

bool PageBindings::hasOtherPages(int connection, int browserId) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& b : browsers_)
        if (b.first != browserId && b.second.connection == connection) return true;
    return false;
}

bool PageBindings::speaksFor(int connection, int browserId, wire::Kind kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    return boundTo(connection, browserId, kind) != nullptr;
}

bool PageBindings::attach(int connection, const wire::Frame& frame) {
    wire::PageAttach attach;
    if (!wire::decodeMessage(frame, attach)) return false;
    onPageAttach(connection, attach);
    // True says only that the frame was a PageAttach, even if no browser shows that page.
    return true;
}

bool PageBindings::handle(int connection, const wire::Frame& frame) {
    wire::Console console;
    wire::ProcessMessage message;
    if (wire::decodeMessage(frame, console)) {
        // The page is copied under the lock and its client called after it, so a handler may send
        // messages or remove the browser without deadlock, and the copied references keep both
        // objects alive during the call.
        Page page;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            Binding* b = boundTo(connection, console.browserId, frame.kind);
            // The frame is dropped but was of a kind known here, so the caller must not try it
            // elsewhere.
            if (!b) return true;
            page = b->page;
        }
        CefRefPtr<CefDisplayHandler> display = page.client ? page.client->GetDisplayHandler() : nullptr;
        if (display) {
            guardedCall("OnConsoleMessage",
                        [&] { display->OnConsoleMessage(page.browser, console.message, console.source, console.line); });
        }
        return true;
    }
    if (wire::decodeMessage(frame, message)) {
        Page page;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            Binding* b = boundTo(connection, message.browserId, frame.kind);
            if (!b) return true;
            page = b->page;
        }
        CefRefPtr<CefProcessMessage> received = receivedProcessMessage(message.name, message.args);
        if (page.client) {
            guardedCall("OnProcessMessageReceived",
                        [&] { page.client->OnProcessMessageReceived(page.browser, PID_RENDERER, received); });
        }
        return true;
    }
    return false;
}

void PageBindings::onPageAttach(int connection, const wire::PageAttach& m) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto c = connections_.find(connection);
    if (c == connections_.end()) return;
    for (auto& entry : browsers_) {
        Binding& b = entry.second;
        // The map is keyed by browser id, so the page id takes a walk through it.
        if (b.pageId != m.pageId) continue;
        std::string payload;
        wire::encodeMessage(wire::BrowserCreate{b.page.browserId, b.page.mainFrameId, m.pageId}, payload);
        // Replaces any earlier connection, which is how a browser moves to another process. If the
        // send fails, the state becomes -1, and the queue is skipped and cleared below.
        b.connection = c->second(payload) ? connection : -1;
        // What waited goes right after the browser exists there, before anything sent later.
        for (const std::string& waiting : b.waiting)
            if (b.connection > 0) c->second(waiting);
        b.waiting.clear();
        return;
    }
    log(LOGSEVERITY_WARNING, "web process attached page " + std::to_string(m.pageId) + ", which no browser shows");
}

// The caller must hold mutex_ and use the pointer only while it does, since removePage() may erase
// the Binding afterwards.
PageBindings::Binding* PageBindings::boundTo(int connection, int browserId, wire::Kind kind) {
    auto it = browsers_.find(browserId);
    if (it == browsers_.end() || it->second.connection != connection) {
        log(LOGSEVERITY_ERROR, std::string(wire::kindName(kind)) + " from a web process about browser " +
                                   std::to_string(browserId) + ", whose page it did not attach; dropped");
        return nullptr;
    }
    return &it->second;
}

}  // namespace cef_engine
