// A browser in the browser process: its host side (close sequence, file dialogs, window), its
// page (a WebView: loads, painting, the page's close), its frames, its renderer host, and the
// handling of what the page and its renderer report, turned into the client's handler callbacks
// on TID_UI.
// Thread: the CefBrowser getters and SendProcessMessage from any thread; everything else on
// TID_UI (calls from other threads are posted there).
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "cef/cef_client.h"
#include "cef/engine/browser/BrowserFrame.h"
#include "cef/engine/browser/CloseState.h"
#include "cef/engine/browser/RendererHost.h"
#include "cef/engine/browser/WebView.h"
#include "cef/engine/network/ServedLoads.h"

namespace cef_engine {

class BrowserImpl : public CefBrowser, public CefBrowserHost {
public:
    BrowserImpl(int id, int64 mainFrameId, CefRefPtr<CefClient> client, const CefWindowInfo& windowInfo);

    // CefBrowser
    CefRefPtr<CefBrowserHost> GetHost() override { return this; }
    int GetIdentifier() override { return id_; }
    bool IsSame(CefRefPtr<CefBrowser> that) override { return that && that->GetIdentifier() == id_; }
    bool IsPopup() override { return false; }
    bool HasDocument() override { return hasDocument_; }
    bool IsLoading() override { return loading_; }
    CefRefPtr<CefFrame> GetMainFrame() override;
    CefRefPtr<CefFrame> GetFocusedFrame() override { return GetMainFrame(); }
    CefRefPtr<CefFrame> GetFrame(int64 identifier) override;
    CefRefPtr<CefFrame> GetFrame(const CefString& name) override;
    size_t GetFrameCount() override;
    void GetFrameIdentifiers(std::vector<int64>& identifiers) override;
    bool SendProcessMessage(CefProcessId target_process, CefRefPtr<CefProcessMessage> message) override;

    // CefBrowserHost
    CefRefPtr<CefBrowser> GetBrowser() override { return this; }
    void CloseBrowser(bool force_close) override;
    CefWindowHandle GetWindowHandle() override { return window_; }
    CefRefPtr<CefClient> GetClient() override;
    void RunFileDialog(FileDialogMode mode, const CefString& title, const CefString& default_file_name,
                       const std::vector<CefString>& accept_types,
                       CefRefPtr<CefRunFileDialogCallback> callback) override;

    // TID_UI: the creation task (window and view, OnAfterCreated, first navigation).
    void created(const CefString& url);
    // Starts a load of the main frame; html is shown as the document of url when isString. Child
    // frames load what their parent document says.
    void navigate(int64 frameId, const CefString& url, bool isString, const CefString& html);
    void executeScript(int64 frameId, const CefString& code, const CefString& url, int line);
    // The page's beforeunload asks the person whether it may be left, and the answer came (`stays`:
    // it kept the page open, and a close or a load waiting for it is over).
    void unloadAsked();
    void unloadAnswered(bool stays);
    // CefShutdown with the browser still open: its window goes, OnBeforeClose is called, and its
    // frames and client are released, so a client that holds its browser until then is freed.
    void closeAtShutdown();
    // The web process the page is attached in now, or null.
    std::shared_ptr<RendererHost> host();
    // The page a load of frame `frameId` is for; nothing for a frame this browser does not have,
    // and nothing once it is closed. Any thread.
    std::optional<PageTarget> pageTarget(int64 frameId);
    // TID_UI: whether this browser's view shows WebKit's page `pageId`.
    bool showsPage(uint64_t pageId) const { return view_ && view_->pageId() == pageId; }
    // Sends to the web process of the page; false when it is not attached in one.
    template <class M>
    bool sendToRenderer(const M& message) {
        std::shared_ptr<RendererHost> h = host();
        return h && h->send(message);
    }
    // Sends to the web process of the page, or holds the message until the page first attaches,
    // as a process message is; false once the page's web process has gone.
    template <class M>
    bool sendToPage(const M& message) {
        std::string payload;
        return wire::encodeMessage(message, payload) && sendPayloadToPage(std::move(payload));
    }
    // The listener's thread: a web process said Hello; its frames are routed from here on.
    static void webProcessConnected(int fd, int pid);
    // The engine kills the page's web process (test hook): its end is told as a kill.
    bool killRenderer();

    // Test hooks (TID_UI); nothing happens once the browser's page has gone.
    bool dragEnter(const std::vector<CefString>& names);
    // What the view shows now; no picture once the browser is closed.
    void snapshot(WebView::SnapshotDone done);
    void contextMenu(int commandId);
    // The user closes the browser's top-level window; nothing once the browser is closed.
    void closeWindow();
    void activateLink(const CefString& url, const CefString& target);
    // Any thread: a web process's report of a new child frame, and all it sends after, is read
    // only once WebKit's view told a main frame's load end (CefTestHoldChildFrames).
    static void holdChildFrames();

private:
    bool sendPayloadToPage(std::string payload);
    // Reader thread: a frame of a web process, handed to the network, the page bindings or the
    // browser it names (which that process must have attached).
    static void routeRendererFrame(const std::shared_ptr<RendererHost>& host, wire::Frame& frame);
    // Reader thread: a web process asks what to do with a page's request: answered on TID_IO, on
    // the asking process's channel, never through TID_UI (which may be waiting for that page).
    static void askAboutRequest(const std::shared_ptr<RendererHost>& host, wire::Frame& frame);
    // Reader thread: a web process's connection ended.
    static void webProcessGone(const std::shared_ptr<RendererHost>& host);
    // TID_UI: a frame from the web process of this browser's page.
    void handleFrame(const std::shared_ptr<RendererHost>& host, const wire::Frame& frame);
    // The reader thread: a child frame made or gone. Handled there, before any later frame of the
    // web process is passed on, so a question about the child's request on TID_IO finds it.
    void handleFrameTree(const wire::Frame& frame);
    // TID_UI: web process `host` went (`attached`: with this browser's page); a close waiting for
    // it goes on, and so does the report of its end that waited for its last word.
    void rendererGone(const std::shared_ptr<RendererHost>& host, bool attached);
    // TID_UI: the page's view and what it reports, each event handled as a task of its own, out of
    // WebKit's signal emission, so a handler may close the browser.
    void makeView();
    void onViewEvent(std::function<void(BrowserImpl&)> event);
    void onLoadCommitted(const std::string& url);
    // The main frame's load end, held until the mark it puts on the page's web process channel
    // comes back: WebKit ends the main document's load after its child frames', whose loads the web
    // process tells on that channel, which may be behind WebKit's own. Told anyway when the web
    // process ends, before the next load starts, or after a deadline; a closed browser tells nothing.
    void onLoadFinished(int status);
    void onMarkReturned(int markId);
    void tellLoadEnd();
    // What the page asks of the client out of WebKit's signals (script dialogs, navigations,
    // popups): WebKit tells them after the load's end when the page made them after its load, so
    // they wait behind a held load end and keep that order.
    void behindLoadEnd(std::function<void()> task);
    void runBehindLoadEnd();
    void onLoadFailed(cef_errorcode_t error, const std::string& text, const std::string& url);
    void onViewClosing();
    // `status` as WebKit tells it; TS_PROCESS_CRASHED is any end WebKit did not ask for, told
    // apart by what the web process said last. `forLoad`: the engine ended it to end a load (past
    // its bound, or one that would not let go), which that load's failure tells the client instead.
    void onWebProcessTerminated(cef_termination_status_t status, bool forLoad);
    // Tells the client of its web process's end, then closeWithoutAnswer().
    void reportTermination(cef_termination_status_t status);
    // The page's web process ended: a close that awaited the page's answer goes on, since the
    // answer never comes.
    void closeWithoutAnswer();
    // The page's web process ended: the frames of its documents become invalid, and the main frame
    // goes on as a new one (its URL kept) for the client's next load.
    void renewFrames();
    void onTitle(const std::string& title);
    // TID_UI: a child frame's document committed (no status) or ended its load (with its status),
    // as its web process tells: WebKit's view tells only the main frame's loads.
    void onChildLoad(int64 frameId, const CefString& url, std::optional<int> status);

    // The main frame or a child frame; null for an id this browser does not have.
    CefRefPtr<BrowserFrame> findFrame(int64 id);
    // As findFrame, logging what is dropped for an unknown id.
    CefRefPtr<BrowserFrame> frameFor(wire::Kind kind, int64 id);
    void addChildFrame(int64 id, int64 parentId, const CefString& name);
    void removeChildFrame(int64 id);
    // The request of LoadString's document under `url` is not put to the request handler; empty:
    // no such document is on its way.
    void expectStringDocument(const std::string& url);
    // Loading while any frame has a navigation on its way.
    void updateLoading();
    void setLoading(bool loading);

    // The close sequence (CloseState.h).
    void doClose(bool force);
    void destroy();
    void finalClose();
    // TID_UI: whether a browser other than this one still has its view.
    bool otherViewOpen() const;
    // Drops the frames; with `client`, the client too.
    void release(bool client);

    // What the renderer reports.
    void onConsole(const wire::Console& m);

    const int id_;
    CefWindowInfo windowInfo_;
    CefWindowHandle window_ = nullptr;
    const int64 mainFrameId_;
    CloseState close_;

    mutable std::mutex mutex_;  // guards client_, mainFrame_ and children_
    CefRefPtr<CefClient> client_;
    CefRefPtr<BrowserFrame> mainFrame_;
    // The child frames of the current web process, in the order they were made.
    std::vector<CefRefPtr<BrowserFrame>> children_;

    std::atomic<bool> hasDocument_{false};
    std::atomic<bool> loading_{false};
    std::atomic<bool> killedRenderer_{false};
    // UI-thread state.
    // The page's web process whose connection ended before WebKit told of its end.
    std::shared_ptr<RendererHost> endedHost_;
    // The page's web process WebKit told had ended while its connection was still open: its end is
    // reported once the connection's end is read (its last frame says how it ended), or at a deadline.
    std::shared_ptr<RendererHost> awaitedHost_;
    // The held main frame's load end (its status) and the mark it waits for; marks_ numbers them.
    std::optional<int> heldLoadEnd_;
    int heldMark_ = 0;
    int marks_ = 0;
    // Tasks held behind heldLoadEnd_, in the order WebKit told them.
    std::deque<std::function<void()>> behindLoadEnd_;
    std::unique_ptr<WebView> view_;
    int committed_ = 0;
    IMPLEMENT_REFCOUNTING(BrowserImpl);
};

}  // namespace cef_engine
