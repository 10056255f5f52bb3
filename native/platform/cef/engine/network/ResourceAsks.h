// The browser's answers to a web process that asks, before a page's request leaves, what to do
// with it (wire::ResourceAsk): on a redirect the request handler's OnResourceRedirect (an emptied
// URL cancels), then OnBeforeResourceLoad (true cancels), GetResourceHandler, and the factory of a
// registered scheme handler. A handler found answers the request itself: it is kept in
// ServedLoads and the verdict is Serve with the URL to load instead. Otherwise the verdict is
// Proceed with the request as the handler left it: its URL and its complete set of headers, given
// once the pages' jar holds the cookies the store changed before (afterCookiesMirrored). On a
// redirect, headers the engine's verdict added to the previous hop do not go along unless the
// handler adds them again. A page's WebSocket (a question of a ws: or wss: URL) is put to
// OnBeforeResourceLoad alone and answered Cancel whatever it says: the engine opens no WebSocket.
//
// In the test configuration (an ExtraCaTrust given), the first https request to a host the host
// rules map is answered only after that host's certificate was checked and, when it verified,
// allowed in WebKit on the thread of GLib's default context: the one case where an answer waits for
// that thread. It waits for the thread's loop, not for a UI task, so a UI task that runs a loop of
// its own (a pop-up menu) does not hold it up. The answer waits further until the allower confirms
// that WebKit's network process has the allowance, or kAllowanceWaitMs at most: the page's request
// goes to that process from the web process, on another connection than the allowance, and could
// otherwise reach it first. Requests to the host that come meanwhile are answered with the first,
// never before. Hosts the rules do not map are never checked.
//
// Pages are not trusted: a URL longer than kMaxUrlUnits, more than kMaxHeaders headers or more than
// kMaxHeaderUnits of header text, a body (a request with one is never asked), an unknown browser
// or a malformed question is answered Cancel, and logged.
// Thread: TID_IO (ask, askFrame, and every answer); made and destroyed on any thread while no ask
// runs.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cef/engine/network/ExtraCaTrust.h"
#include "cef/engine/network/ServedLoads.h"
#include "cef/engine/wire/Messages.h"

namespace cef_engine {

constexpr size_t kMaxUrlUnits = 2 * 1024 * 1024;
constexpr size_t kMaxHeaders = 256;
constexpr size_t kMaxHeaderUnits = 256 * 1024;

// The verdict that blocks ask `askId`.
wire::ResourceVerdict cancelVerdict(int askId);

// True (with `why`) for a page's request beyond the limits above.
bool pageRequestTooLarge(const wire::RequestData& request, std::string* why);

class ResourceAsks {
public:
    // The page a question names, or nothing for a browser or frame the browser process does not
    // know. Called on TID_IO.
    typedef std::function<std::optional<PageTarget>(int browserId, int64 frameId)> FindPage;
    // Lets WebKit accept `certificate` for `host` (webkit_web_context_allow_tls_certificate_for_host),
    // and calls `applied` (on any thread, at most once, possibly late or after the destructor) once
    // WebKit certainly applies it to every request that reaches it afterwards. Called on the thread
    // of GLib's default context (TID_UI's), from its loop, never after the destructor returned.
    typedef std::function<void(const std::string& host, GTlsCertificate* certificate, std::function<void()> applied)>
        AllowCertificate;
    // Sends the verdict to the web process that asked. Called once per question, on TID_IO.
    typedef std::function<void(const wire::ResourceVerdict& verdict)> Answer;

    // `trust` null outside the test configuration.
    ResourceAsks(FindPage findPage, std::shared_ptr<ServedLoads> served, std::unique_ptr<ExtraCaTrust> trust,
                 AllowCertificate allow);
    ~ResourceAsks();
    ResourceAsks(const ResourceAsks&) = delete;
    ResourceAsks& operator=(const ResourceAsks&) = delete;

    void ask(const wire::ResourceAsk& question, Answer answer);
    // LoadString gave browser `browserId` a document under `url`: WebKit shows that document's
    // request like any other, though its content is the client's own. The browser's next question
    // about `url` that is no redirect is that document's, which comes before any of its own
    // requests: it is let through unasked, once (a request of the page shown to that very URL,
    // made after LoadString and before WebKit asks for the document, would go in its place). A
    // later call for the browser replaces it.
    void expectStringDocument(int browserId, const std::string& url);
    // The browser's document came or it loads something else: no question is let through.
    void forgetStringDocument(int browserId);
    // A ResourceAsk frame as it came: a malformed one is answered Cancel when its ask id can be
    // read, and dropped otherwise.
    void askFrame(const wire::Frame& frame, Answer answer);

    static constexpr size_t kRememberedHops = 1024;
    // How long a mapped host's requests wait for the confirmation of its allowance before they are
    // answered without it: well within the ten seconds a web process waits for an answer.
    static constexpr int64 kAllowanceWaitMs = 4000;

private:
    // Headers a Proceed verdict added, by browser and the URL it went to, so that a redirect
    // from there leaves them behind.
    struct Hop {
        int browserId;
        std::string url;
        bool operator<(const Hop& o) const { return browserId != o.browserId ? browserId < o.browserId : url < o.url; }
    };
    void remember(const Hop& hop, std::vector<wire::Header> added);
    std::vector<wire::Header> forget(const Hop& hop);
    // Answers once `url`'s host is trusted, when it needs to be.
    void answerWhenTrusted(const std::string& url, wire::ResourceVerdict verdict, Answer answer);

    // The allowance outlives this object in the work posted to the main loop, which finds it
    // emptied once this object is gone.
    struct Allowance {
        std::mutex mutex;
        AllowCertificate allow;
    };
    struct Waiting {
        wire::ResourceVerdict verdict;
        Answer answer;
    };

    const FindPage findPage_;
    const std::shared_ptr<ServedLoads> served_;
    const std::unique_ptr<ExtraCaTrust> trust_;
    const std::shared_ptr<Allowance> allowance_;
    // The answers held by host until its certificate is allowed. TID_IO only.
    const std::shared_ptr<std::map<std::string, std::vector<Waiting>>> allowing_;
    std::map<Hop, std::vector<wire::Header>> added_;
    // The URL of each browser's LoadString document still to come.
    std::map<int, std::string> stringDocuments_;
    std::deque<Hop> addedOrder_;
};

}  // namespace cef_engine
