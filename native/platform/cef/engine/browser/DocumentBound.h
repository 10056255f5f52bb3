// The bound on what a frame's document decodes (kMaxDocumentBytes), for a document whose answer
// does not say how large it is: one sent without a length, or compressed (its length is what it
// takes on the wire; 2 MB of gzip may expand to 2 GB). WebKit tells nobody the bytes a document
// decodes: its network process expands the body and hands it to the web process, whose main thread
// takes it as fast as its parser gets on, which for such a document is far slower than the
// expansion. What was decoded and not yet taken waits in the network process: while a document of
// any frame arrives, what the network process holds above what it held when that answer came is
// its decoded bytes the web process has not taken yet, and never more than it decoded. Past the
// bound the document is told (`passed`, with the URL of its answer, whether it is the main frame's
// and the bytes it decoded ahead), once, and its owner ends it; what the web process did take is its own memory limit's
// to bound. Read from this process every few milliseconds while such a document arrives (however
// busy the page's thread is), and not at all otherwise. A child frame's document that declares more
// than the bound is refused at its answer, as the main frame's is (LoadGlue).
// Thread: TID_UI; `passed` is called from WebKit's signal or the main loop's timer, never after
// destruction.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebResource WebKitWebResource;
typedef struct _WebKitResponsePolicyDecision WebKitResponsePolicyDecision;

namespace cef_engine {

class DocumentBound {
public:
    // `networkProcess`: the pid of WebKit's network process, 0 while none runs. Connects to the
    // view's signals: made before any other handler of the view's answers, which it leaves to them.
    DocumentBound(WebKitWebView* view, std::function<long()> networkProcess,
                  std::function<void(const std::string& url, bool mainFrame, int64_t ahead)> passed);
    // Disconnects: nothing is told after this.
    ~DocumentBound();
    DocumentBound(const DocumentBound&) = delete;
    DocumentBound& operator=(const DocumentBound&) = delete;

    // No document arrives any more: the page's web process ended, or the view's next main load
    // began (the old page's frames go with it).
    void forget();

    // What WebKit's signals call. True when the answer is refused here.
    bool onAnswer(WebKitResponsePolicyDecision* decision);
    void onResourceStarted(WebKitWebResource* resource);
    void onResourceDone(WebKitWebResource* resource);

private:
    // A document on its way, from its answer until its resource is done.
    struct Arrival {
        WebKitWebResource* resource = nullptr;
        std::string url;
        bool mainFrame = false;
        // What the network process held when the answer came.
        int64_t networkAtAnswer = 0;
    };
    static int onPoll(void* self);
    void poll();
    void schedule(int64_t ms);
    void stopPolling();

    WebKitWebView* const view_;
    const std::function<long()> networkProcess_;
    const std::function<void(const std::string&, bool, int64_t)> passed_;
    std::vector<Arrival> arriving_;
    // The page's resources WebKit has not finished, whose documents may still be answered.
    std::vector<WebKitWebResource*> loading_;
    unsigned source_ = 0;
};

}  // namespace cef_engine
