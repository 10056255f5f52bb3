// A browser's page: a WebKitWebView of the engine's web context, filling the container the
// program's window host gives it (cef_integration.h) or else a top-level window of its own,
// with its load signals turned into engine events (LoadGlue), and what its page shows or opens
// handed to the browser's client: script dialogs (DialogGlue), the context menu and drags
// (MenuGlue), navigations, new windows and the answers its frames receive (PolicyGlue); what
// WebKit would hand the desktop itself is decided by the engine (DesktopGlue). It reports the page
// asking to close (after try_close() ran its beforeunload, or the page's window.close()) and the
// end of its web process, with the engine's termination status (and whether the engine ended it
// to end a load, which that load's failure tells), and its document's title. A web process that
// holds more than its memory limit (MemoryLimits; MemoryCeiling where WebKit cannot judge it in time),
// or whose frame's document decoded past its bound (DocumentBound), ends as TS_PROCESS_OOM, or, under
// a main load, with that load (LoadGlue); one that stops answering ends as a hang (HangWatch), told
// as TS_PROCESS_WAS_KILLED, an end the engine chose, or under a main load that committed, with that
// load. Its page may read what the cross-origin
// whitelist lets the origin of the view's address reach.
// Thread: TID_UI. Events come inside WebKit's signal emission, never after destruction.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cef/cef_types.h"
#include "cef/engine/browser/DocumentBound.h"
#include "cef/engine/browser/HangWatch.h"
#include "cef/engine/browser/LoadGlue.h"
#include "cef/engine/browser/MemoryCeiling.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _GCancellable GCancellable;
typedef struct _GtkWidget GtkWidget;

namespace cef_engine {

class BrowserImpl;
class DesktopGlue;
class DialogGlue;
class MenuGlue;
class PolicyGlue;
class TopWindow;
class WebContext;

class WebView {
public:
    struct Events {
        LoadEvents load;
        std::function<void()> closeRequested;  // the page agreed to close, or asked to
        std::function<void()> windowClosed;    // the user closed the window
        // `forLoad`: the engine ended the process to end a load (past its bound, or one that would not
        // let go of its document), whose failure tells it.
        std::function<void(cef_termination_status_t, bool forLoad)> terminated;
        std::function<void(const std::string&)> titleChanged;  // the document's title, not empty
        // Runs a task on TID_UI out of WebKit's signal; dropped (released) when the page has gone.
        std::function<void(std::function<void()>)> later;
        // Asks the page's web process question `round` of the hang watch (HangWatch); false while
        // the page has none.
        std::function<bool(int round)> askLiveness;
    };
    // (width, height, pixels): rows top to bottom, 0xAARRGGBB each, alpha premultiplied; 0, 0 and
    // nothing when no picture could be taken.
    typedef std::function<void(int, int, std::vector<uint32_t>)> SnapshotDone;

    // `browser` shows the page and outlives the view. `host`: the container the view fills, null
    // for a top-level window of the view's own.
    WebView(const WebContext& context, const CefWindowInfo& info, GtkWidget* host, Events events, BrowserImpl* browser);
    // The view leaves its host, or its own window goes; a snapshot under way ends with no picture.
    ~WebView();
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    void loadUrl(const std::string& url);
    // `html` shown as the document of `url` (about:blank when empty).
    void loadHtml(const std::string& html, const std::string& url);
    void executeScript(const std::string& code, const std::string& url);
    // Runs the page's beforeunload; closeRequested follows when the page lets it close.
    void tryClose();
    // What the view shows now, or once it shows (a view in a window not yet shown); `done` runs
    // later on TID_UI.
    void snapshot(SnapshotDone done);
    // The user closes the view's top-level window (its own, or the one its host is in).
    void closeWindow();
    // The view's widget, inside the window that holds it.
    GtkWidget* widget() const;
    // WebKit's id of the view's page, which its web process attaches under.
    uint64_t pageId() const;
    // The renderer decided about a navigation the view holds.
    void navigationDecided(int navId, bool cancel);
    // The page's web process went.
    void rendererGone();
    // The page asks the person whether it may be left (its beforeunload), and the answer came
    // (`stays`: the person stays on it).
    void unloadAsked();
    void unloadAnswered(bool stays);
    // The page's web process answered the hang watch's question `round`.
    void answered(int round);

    // Test hooks: a context menu asked for (and `commandId` chosen when >= 0); files dragged into
    // the view (true when refused); the user activating a link to `url` with that target.
    void testContextMenu(int commandId);
    bool testDragFiles(const std::vector<CefString>& names);
    void testActivateLink(const CefString& url, const CefString& target);

    // What WebKit's signals call.
    void onClose();
    void onWindowClosed();
    void onTerminated(int reason);
    void onTitle(const std::string& title);
    void onMapped();

private:
    // What the page holds cannot be ended otherwise: its web process goes, told by a load's failure
    // (`forLoad`) or as an end the engine asked for.
    void endWebProcess(bool forLoad);
    // The page's web process holds more than it may (`why`): it ends as past WebKit's limit, told by
    // the main load's failure under a committed main load.
    void onPastBound(const std::string& why);
    // A frame's document decoded `ahead` bytes more than its web process took, past its bound.
    void onDocumentPastBound(const std::string& url, bool mainFrame, int64_t ahead);

    const Events events_;
    WebKitWebView* view_ = nullptr;
    std::unique_ptr<DocumentBound> documents_;
    std::unique_ptr<LoadGlue> load_;
    std::unique_ptr<MemoryCeiling> ceiling_;
    std::unique_ptr<HangWatch> hangs_;
    std::unique_ptr<DialogGlue> dialogs_;
    std::unique_ptr<MenuGlue> menus_;
    std::unique_ptr<PolicyGlue> policy_;
    std::unique_ptr<DesktopGlue> desktop_;
    std::unique_ptr<TopWindow> window_;  // null in a host
    GCancellable* cancellable_ = nullptr;
    // Snapshots asked for before the view showed.
    std::vector<SnapshotDone> waitingSnapshots_;
    // Within endWebProcess().
    bool endingForLoad_ = false;
    // Within onTerminated() for WebKit's end of the process past its memory limit: the process has
    // ended already.
    bool processGone_ = false;
    // Within onPastBound(): the engine's end is told as past the memory limit.
    bool endingPastCeiling_ = false;
    // Ends of the page's web processes WebKit told.
    unsigned ends_ = 0;
};

}  // namespace cef_engine
