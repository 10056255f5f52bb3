// The renderer role in WebKit's web process, from CefExecuteProcess until the browser has gone:
// the application's render-process handler and its start-up calls, the browsers the browser
// process made for this process's pages, and what travels on the channel (browsers, process
// messages and URL requests from the browser; everything the role sends to it).
// Frames from the browser run on TID_RENDERER in the order they came; a send from any thread
// leaves in the order of the send calls.
// Thread: TID_RENDERER, except send, sendPayload and current (any thread) and what runs on the
// channel's reader thread as said.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "cef/cef_app.h"
#include "cef/engine/renderer/RendererBrowser.h"
#include "cef/engine/wire/Messages.h"

namespace cef_engine {

class RendererProcess {
public:
    // How long the page's thread waits for the browser to name the browser of a page.
    static constexpr std::chrono::seconds kAttachDeadline{10};
    // How long a page's request waits for the browser's verdict.
    static constexpr std::chrono::seconds kAskDeadline{10};

    // CefExecuteProcess's renderer role, entered inside the web extension's start: runs
    // OnBeforeCommandLineProcessing("renderer"), OnRegisterCustomSchemes, GetRenderProcessHandler,
    // OnRenderThreadCreated and OnWebKitInitialized, takes over the process's page signals and
    // returns 0. 1 (logged) outside a web process or when called twice.
    static int start(CefRefPtr<CefApp> app);
    // The running role, or null.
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

    // A question only the browser can answer while the calling thread waits (a page's request
    // about to leave): sends `question` (a ResourceAsk or an AskEcho, whose askId comes from
    // newAskId()) and blocks until the browser's frame of the same askId (a ResourceVerdict or an
    // AskEcho) has come, and returns it. Nothing (logged) when the deadline passed or the browser
    // went first; an answer that comes later is dropped.
    template <class M>
    std::optional<wire::Frame> ask(const M& question, std::chrono::milliseconds deadline) {
        std::string payload;
        if (!wire::encodeMessage(question, payload)) return std::nullopt;
        return askPayload(question.askId, payload, deadline);
    }
    // Any thread.
    int newAskId();

    CefRefPtr<CefRenderProcessHandler> handler() const { return handler_; }
    // The settings the browser passed on to this renderer.
    const CefSettings& settings() const { return settings_; }

    // The browser the browser process made for WebKit's page `pageId`. When it has not said yet
    // and `wait` is set, the calling thread waits for its BrowserCreate until the deadline or the
    // channel's end (never for a page whose browser was destroyed); null when none came.
    CefRefPtr<RendererBrowser> browserOfPage(int64 pageId, bool wait);
    CefRefPtr<RendererBrowser> findBrowser(int id);
    // The browser goes: its frames' contexts are released (PageGlue), OnBrowserDestroyed runs and
    // its frames become invalid.
    void destroyBrowser(CefRefPtr<RendererBrowser> browser);

private:
    RendererProcess(CefRefPtr<CefApp> app, const CefSettings& settings);
    ~RendererProcess() = delete;

    std::optional<wire::Frame> askPayload(int askId, const std::string& payload, std::chrono::milliseconds deadline);
    // Reader thread: true when `frame` answers an ask (handed to its waiter, or dropped late).
    bool answerAsk(const wire::Frame& frame);
    // Reader thread: BrowserCreate is noted for a waiting page thread; every frame then runs in
    // order on TID_RENDERER.
    void onFrameFromBrowser(wire::Frame& frame);
    void onChannelClosed();
    // Renderer thread.
    void handleFrame(const wire::Frame& frame);
    // Makes the browser of a noted BrowserCreate for `pageId`, if one is waiting; then
    // OnBrowserCreated.
    CefRefPtr<RendererBrowser> adopt(int64 pageId);
    void onBrowserDestroy(const wire::BrowserDestroy& m);
    void onProcessMessage(const wire::ProcessMessage& m);
    // OnBeforeNavigation decides a navigation the browser holds; answered with its decision.
    void onBeforeNavigation(const wire::BeforeNavigation& m);
    // Script the browser's frame could not run: a child frame's.
    void onExecuteScript(const wire::ExecuteScript& m);
    // The browser has gone: every browser is destroyed.
    void end();

    CefRefPtr<CefApp> app_;
    const CefSettings settings_;
    CefRefPtr<CefRenderProcessHandler> handler_;

    // Renderer thread.
    std::map<int, CefRefPtr<RendererBrowser>> browsers_;
    std::map<int64, CefRefPtr<RendererBrowser>> byPage_;
    // Pages whose browser was destroyed while the page lived on.
    std::set<int64> pagesDone_;

    std::mutex mutex_;  // guards what follows
    std::condition_variable created_;
    // BrowserCreate frames not yet made into browsers, by page.
    std::map<int64, wire::BrowserCreate> pending_;
    bool channelClosed_ = false;
    // Asks waiting for their answer, by askId (null until it has come).
    std::map<int, std::optional<wire::Frame>> asks_;
    int nextAsk_ = 1;
    std::condition_variable answered_;
};

}  // namespace cef_engine
