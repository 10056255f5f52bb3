// Turns a view's load signals into the engine's load events for its main frame: a load started,
// committed (its URL), finished with the main resource's HTTP status (200 for content without
// one: LoadString, data: URLs), or failed with an engine error code and the URL the load started
// with, also when a redirect took it elsewhere (WebKit names the redirect's target, or nothing when
// the request handler cancelled it): the URL the client asked for is the one it knows. A failed
// load does not also finish, and WebKit's own error page is never shown: the client shows its own
// on the error. WebKit waits for a document for ever: a load not committed within the network's
// idle time-out (--net-idle-timeout-ms) is stopped and fails with ERR_TIMED_OUT.
// A server chooses the size of the main frame's document, which the web process keeps whole: an
// answer that declares more than kMaxDocumentBytes is refused before its body is read. What the
// page's world receives besides, in any frame or request, at any time, is bounded by WebKit's memory
// limits on the processes that hold it (MemoryLimits, MemoryCeiling), which end a web process
// that holds too much: the end of the web process cancels its loads in the network process at once.
// Past the limit under a main load that committed, the load fails with ERR_FILE_TOO_BIG, the end of
// its web process told to the view as the load's (endWebProcess(true)) before the failure, so that
// the client's next load starts a new one; after the load, or under one not committed (the process
// holds the document shown: a page may start and stop navigations of its own), the page's web
// process ends as past its limit (the client hears of it as TS_PROCESS_OOM). Either is logged once,
// with the page's URL.
// The program's own loads form a queue (engine/README.md, "The load queue", names its states and
// the way out of each). They are known by what the program asked for, not by the view's address
// (which an earlier load's start or commit may move back after the call): the load handed to WebKit
// is held until WebKit asks about its navigation (claim(); a document from a string is asked about
// by nobody) and has started it. A later load waits until then, as WebKit drops unsaid a load still
// asked about when the one before it commits: the handed one is refused at its question, or stopped
// as any load under way once it started. Of loads asked for in a row only the latest is carried out
// (the first too when it committed before the next was asked for), and each one dropped is told to
// `failed` as ERR_ABORTED with its own URL; so is one the person's "stay" at the page's beforeunload
// kept from starting. While the program's load holds the view (waits, or has not committed), the
// page's own navigations are refused unsaid: the program's wins. A load under way is stopped for the
// waiting one. The page whose document the view holds has kLetGoMs to let the program's load start
// where it stands in its way (a load of its own under way, navigations of its own, a web process
// that does not answer) and kHoldMs in any case, while no beforeunload question waits for the person;
// past that its web process is ended (the load under way told as ERR_ABORTED) and the load begins in
// a new one. So too, at once, when the page stops a load of the program's own page (a document from
// a string, a data: URL) before its commit. The end of the page's web process ends the load under way
// (told as ERR_ABORTED); a handed load that had not started went with it: once WebKit has told the
// end, it is handed to a new one, or the waiting load is, the handed one told as superseded; one lost
// a second time, or a document from a string lost with a crash, fails as ERR_FAILED.
// A load the new process starts that the program did not hand it is one WebKit kept from the ended
// process, told with that end: nothing more of it is told. Nor is a failure WebKit reports of a load
// told already, or of none under way: a load is told once.
// In the test configuration a main document the connect proxy answered itself, as it could not reach
// the host, fails with the error the proxy noted (ERR_CONNECTION_REFUSED, ...), not as an answer.
// Thread: TID_UI; events are called inside WebKit's signal emission.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cef/cef_types.h"
#include "cef/engine/network/ConnectFailures.h"

typedef struct _WebKitWebView WebKitWebView;

namespace cef_engine {

struct LoadEvents {
    std::function<void()> started;
    std::function<void(const std::string& url)> committed;
    std::function<void(int status)> finished;
    std::function<void(cef_errorcode_t error, const std::string& text, const std::string& url)> failed;
    // Every load ends here, after `finished` or `failed`.
    std::function<void()> stopped;
    // The pid of the page's web process, 0 while none is known.
    std::function<int()> webProcess;
    // The connect proxy's notes in the test configuration; null without it.
    std::shared_ptr<const ConnectFailures> unreached;
};

constexpr int64_t kMaxDocumentBytes = 64 * 1024 * 1024;
// How long the page shown has to let the program's load start where it stands in its way, and in
// any case.
constexpr unsigned kLetGoMs = 2000;
constexpr unsigned kHoldMs = 3 * kLetGoMs;

class LoadGlue {
public:
    // `endWebProcess` ends the view's web process; its end reaches the view as the engine's own,
    // told by a load's failure (`forLoad`) or as the end of the page's process.
    LoadGlue(WebKitWebView* view, LoadEvents events, std::function<void(bool forLoad)> endWebProcess);
    // Disconnects: no event after this.
    ~LoadGlue();
    LoadGlue(const LoadGlue&) = delete;
    LoadGlue& operator=(const LoadGlue&) = delete;

    // Starts a load the client asked for of `url` (`begin` tells WebKit; `decides`: WebKit asks about
    // its navigation, as it does for a URL and not for a document from a string), at once or, while
    // a main load is under way or the program's last load has not started, once that has let go; a
    // later one takes the place of one waiting, which is told as superseded.
    void startLoad(const std::string& url, bool decides, std::function<void()> begin);

    // WebKit asks about a navigation to `url` (`couldBeAsked`: one of the kind a load of the program
    // makes): the number of the program's load it is, 0 when it is the page's own.
    uint64_t claim(const std::string& url, bool couldBeAsked);
    // Whether the program's load `load` was superseded since it was claimed (or is gone): its
    // navigation is to be refused.
    bool superseded(uint64_t load) const;
    // WebKit was told whether the program's load `load` goes on (`used`); a refused one is told as
    // ERR_ABORTED, and the load waiting behind it is handed to WebKit.
    void decided(uint64_t load, bool used);
    // WebKit asks about a navigation of the page's own (no server's redirect): true when it is to be
    // refused, unsaid, as the program's load holds the view.
    bool refusesPageNavigation();
    // The page asks the person whether it may be left (its beforeunload), and the answer
    // (`stays`: the person stays, and the load that asked does not start).
    void unloadAsked();
    void unloadAnswered(bool stays);
    // The page's web process ended (WebKit tells it within the signal; `crashed`: WebKit did not ask
    // for it): the load under way ends with it, and the program's load WebKit had not started goes
    // to a new one.
    void webProcessEnded(bool crashed);

    // What WebKit's signals call.
    void onLoadChanged(int loadEvent);
    // True when the main frame's document is refused: it declares a length beyond the bound, or
    // it is the connect proxy's answer for a host it could not reach (`headerlessStatus`: the
    // status of an answer without a single header, 0 for any other).
    bool onMainResponse(int64_t contentLength, const std::string& url, int headerlessStatus);
    // The first request of the load's document, before any redirect.
    void onMainRequest(const char* url);
    // `cancelled`: WebKit itself stopped the load (a stop, the page's window.stop(), a navigation
    // that replaced it), not a handler of the engine's.
    void onFailed(cef_errorcode_t error, const std::string& text, const std::string& url, bool cancelled);
    // The page's web process ends past its bound (`why`; logged here, with the page's URL): WebKit
    // ended it past its memory limit, or the engine ends it. True when that ends the main load under
    // way, committed (or the one a load waits for), which then fails with ERR_FILE_TOO_BIG after
    // `endWebProcess(true)` was called for it; false after the load or before its commit.
    bool onPastMemoryLimit(const std::string& why = "its web process held more than its memory limit");
    // The main load's own document passed the bound on what a document decodes (`why`, logged here):
    // it fails with ERR_FILE_TOO_BIG, ended with its web process once committed (which holds the
    // document then), its transfer stopped before (the process holds the page shown). False when no
    // main load is under way.
    bool onDocumentPastBound(const std::string& why);

private:
    // A load the program asked for, from the call until WebKit starts it.
    struct Asked {
        uint64_t id = 0;
        // As the program asked for it, the URL its failure is told with; WebKit's spelling of it.
        std::string url;
        std::string spelled;
        // WebKit asks about its navigation (not about a document from a string).
        bool decides = true;
        // WebKit was told it goes on, or asks nothing about it: its start is on its way.
        bool decided = false;
        // Handed a second time, after the web process it was handed to ended.
        bool again = false;
        std::function<void()> begin;
    };

    void armDeadline();
    void disarmDeadline();
    static int onDeadline(void* self);

    // The program's load waits for the view or has not started: the page shown has to let it go.
    bool needsView() const { return waiting_ || handed_; }
    // ... or it has started and not committed: the page's own navigations are refused.
    bool holdsView() const { return needsView() || started_; }
    // Hands the waiting load to WebKit when nothing holds it any longer.
    void handNext();
    // Stops the load under way for the one waiting, which WebKit starts once the old one let go.
    void stopForWaiting();
    void hand(Asked load);
    // Tells of a load the program asked for that is not carried out.
    void dropped(const Asked& load, cef_errorcode_t error, const std::string& text);
    // Keeps the time the page has to let the program's load start, while the load needs the view,
    // the page's document holds it and no beforeunload question waits for the person.
    void watchView();
    static int onViewDeadline(void* self);
    // After the end of the page's web process: hands the load that waited for it.
    static int onAfterEnd(void* self);
    // The page shown kept the program's load from starting: its web process is ended (the load
    // under way told as aborted if it was not told yet), and the waiting load begins in a new one.
    void endForLoad();
    // How the engine halts a load it ends: not at all (WebKit abandons it anyway: a refused answer,
    // a refused port), with WebKit's stop (nothing committed yet), or with the web process.
    enum class Halt { None, Stop, EndWebProcess };
    // The engine ends the load under way: it fails with `error` at once, and what WebKit then
    // reports of its end is not told.
    void stop(cef_errorcode_t error, const std::string& text, Halt halt);
    void fail(cef_errorcode_t error, const std::string& text, const std::string& url);
    // The URL of the program's load that holds the view, for the log.
    std::string holdingUrl() const;

    WebKitWebView* const view_;
    const LoadEvents events_;
    const std::function<void(bool)> endWebProcess_;
    // A main load is under way (started, not finished).
    bool underWay_ = false;
    // The load under way failed: its finish is not reported.
    bool failed_ = false;
    // Loads started so far.
    uint64_t loads_ = 0;
    // The URL the load under way started with; the main frame's last committed one, and the
    // number of its load.
    std::string startUrl_;
    std::string committed_;
    uint64_t committedLoad_ = 0;
    // The GLib source of the time-out until the load commits; 0 when none runs.
    unsigned deadline_ = 0;
    // The load under way that WebKit kept from an ended web process and started in the next one
    // (its number), told with that end already; 0 for none.
    uint64_t carried_ = 0;
    // The load the engine stopped (its number in loads_), 0 for none: the cancel WebKit reports for
    // it is not told again, as the client shows its error page on any failure of its start page.
    uint64_t stopped_ = 0;
    // The load under way the engine stopped for the waiting one (its number), whose cancel is told,
    // until the waiting load no longer needs the view.
    uint64_t stoppedForWaiting_ = 0;
    // The program's load not handed to WebKit yet (while the document under way lets go, or the
    // handed one has not started), and the one handed, until it starts; the last number given.
    std::optional<Asked> waiting_;
    std::optional<Asked> handed_;
    uint64_t asked_ = 0;
    // The program's load WebKit started, until it commits or ends.
    std::optional<Asked> started_;
    // The view's web process holds a document of the page (from a commit until its end).
    bool pageHolds_ = false;
    // The page stood in the way of the program's load since it needed the view.
    bool inTheWay_ = false;
    // The page's beforeunload question waits for the person.
    bool unloadAsked_ = false;
    // The GLib source of the page's time to let the program's load start (0 when none runs), and
    // how often it passed meanwhile.
    unsigned viewDeadline_ = 0;
    unsigned viewWaits_ = 0;
    // The GLib source that hands the waiting load after a web process's end (0 when none is due).
    unsigned afterEnd_ = 0;
    // The engine asked for the end of the page's web process for the program's load, which has not
    // come yet: nothing is handed to the process that ends.
    bool ending_ = false;
};

}  // namespace cef_engine
