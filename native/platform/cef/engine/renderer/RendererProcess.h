// The renderer process: CefExecuteProcess's renderer role from start to end, its browsers and
// frames, what the browser sends it (navigations, documents, answers, process messages), the
// navigations of its frames (OnBeforeNavigation, beforeunload, the document from the browser,
// the commit) and the questions it waits on the browser for.
// Thread: TID_RENDERER (the thread that entered CefExecuteProcess), except send, sendPayload and
// current (any thread) and what runs on the channel's reader thread as said.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "cef/cef_app.h"
#include "cef/engine/renderer/PageHooks.h"
#include "cef/engine/renderer/RendererBrowser.h"
#include "cef/engine/runtime/Channel.h"
#include "cef/engine/runtime/TaskQueue.h"
#include "cef/engine/wire/Messages.h"

namespace cef_engine {

class RendererProcess {
public:
    // Runs a renderer on the calling thread until the browser goes away or tells it to exit;
    // its exit code (1 when started without a channel to the browser). Once the browser has gone
    // (its end of the channel closed, whatever ended it) the process ends within a grace period
    // (10 s, or the switch --renderer-orphan-grace-ms), also when its main thread never returns.
    static int run(CefRefPtr<CefApp> app);
    // The running renderer, or null.
    static RendererProcess* current();

    RendererProcess(const RendererProcess&) = delete;
    RendererProcess& operator=(const RendererProcess&) = delete;

    // Sends a message to the browser; false when the browser is gone or the message nests too deep.
    template <class M>
    bool send(const M& message) {
        std::string payload;
        return wire::encodeMessage(message, payload) && sendPayload(payload);
    }
    bool sendPayload(const std::string& payload);
    // Sends a question (a Dialog, BeforeUnload or CookieRequest of `requestId`) and blocks the
    // renderer thread until the browser's Answer; false (and `text` empty) when the browser is gone.
    template <class M>
    bool ask(const M& question, int requestId, CefString* text) {
        std::string payload;
        if (!wire::encodeMessage(question, payload)) return false;
        return askPayload(payload, requestId, text);
    }
    int newRequestId();

    CefRefPtr<CefRenderProcessHandler> handler() const { return handler_; }
    // The settings the browser passed on to this renderer.
    const CefSettings& settings() const { return settings_; }
    // The page side (made on first use).
    std::shared_ptr<PageHooks> page();

    // Navigations of a frame: a URL (renderer-initiated), a string document, a child frame's first
    // document (`settled` runs once it loaded, failed or was cancelled).
    void navigate(RendererFrame* frame, const CefString& url, NavigationType type);
    void loadString(RendererFrame* frame, const CefString& html, const CefString& url);
    void loadChildFrame(RendererFrame* frame, const CefString& url, std::function<void()> settled);
    void executeScript(RendererFrame* frame, const CefString& code, const CefString& url, int line);
    // A storage quota request; `done` runs later with the browser's answer.
    void requestQuota(RendererFrame* frame, int64 size, std::function<void(bool)> done);
    // A child frame's id: renderer frame ids count from 2^40, above every id the browser gives.
    int64 newChildFrameId() { return nextChildFrame_++; }

private:
    RendererProcess(CefRefPtr<CefApp> app, int channelFd, const CefSettings& settings, int orphanGraceMs);
    ~RendererProcess();
    int runLoop();

    bool askPayload(const std::string& payload, int requestId, CefString* text);
    // Reader thread: answers wake the waiting renderer thread directly; the rest runs in order on it.
    void onFrameFromBrowser(wire::Frame& frame);
    void onBrowserGone();
    // Renderer thread: one frame from the browser.
    void handleFrame(const wire::Frame& frame);
    void onInit(const wire::Init& m);
    void onBrowserCreate(const wire::BrowserCreate& m);
    void onBrowserDestroy(const wire::BrowserDestroy& m);
    void onDocument(const wire::Document& m);
    void onNavigateFailed(const wire::NavigateFailed& m);
    void onQuotaAnswer(const wire::QuotaAnswer& m);
    void onUnload(const wire::Unload& m);
    void onTestLink(const wire::TestLink& m);
    void onProcessMessage(const wire::ProcessMessage& m);

    void startNavigation(RendererFrame* frame, int navId, const CefString& url, bool isString, const CefString& html,
                         NavigationType type);
    void commit(RendererFrame* frame, int navId, const CefString& url, int status, const std::string& contentType,
                const std::string& body);
    // The page's beforeunload (asking the browser when it has a message), then its unload when it
    // may be left. False when the user chose to stay.
    bool leavePage(RendererFrame* frame, bool isReload);
    void destroyBrowser(CefRefPtr<RendererBrowser> browser);
    CefRefPtr<RendererBrowser> findBrowser(int id);
    // The frame a message names; null (logged) for a browser or frame this renderer does not have.
    RendererFrame* frameOf(int browserId, int64 frameId, wire::Kind kind);
    // The frame of any browser waiting for the document of navigation `navId`.
    RendererFrame* frameAwaiting(int navId);

    // A question waiting for the browser's answer.
    struct Waiter {
        bool done = false;
        bool success = false;
        CefString text;
    };

    CefRefPtr<CefApp> app_;
    const CefSettings settings_;
    const int orphanGraceMs_;
    CefRefPtr<CefRenderProcessHandler> handler_;
    std::shared_ptr<TaskQueue> queue_;
    std::unique_ptr<Channel> channel_;

    // Renderer thread.
    std::map<int, CefRefPtr<RendererBrowser>> browsers_;
    std::map<int, std::function<void(bool)>> quotaWaits_;
    std::shared_ptr<PageHooks> page_;
    // Renderer-initiated navigations count from 2^30, far above the browser's, so the ids of the
    // two never meet.
    int nextNav_ = 1 << 30;
    int64 nextChildFrame_ = int64(1) << 40;

    std::mutex mutex_;  // guards what follows
    std::condition_variable answered_;
    std::map<int, Waiter*> waiters_;
    bool channelClosed_ = false;
    int nextRequest_ = 1;
};

}  // namespace cef_engine
