/*
 * Decides what happens to each page request a web process asks about. ask goes through its tests
 * and callbacks in a fixed order, and the first that settles the matter answers and returns. A
 * request that goes on to WebKit passes answerWhenTrusted and then the wait for cookies, so its
 * answer may come after ask has returned. remember and forget carry the headers added on one hop
 * to the redirect that follows. The maps have no lock and belong to TID_IO; the mutex in Allowance
 * covers only what the main loop and the destructor share.
 */
#include "cef/engine/network/ResourceAsks.h"

#include "cef/engine/network/CookieMirrorWait.h"
#include "cef/engine/network/RequestImpl.h"
#include "cef/engine/network/SchemeFactories.h"
#include "cef/engine/network/UrlUtil.h"
#include "cef/engine/runtime/EngineLog.h"
#include "cef/engine/runtime/GuardedCall.h"
#include "cef/engine/runtime/Tasks.h"
#include "text/Ascii.h"

namespace cef_engine {
namespace {

std::vector<wire::Header> headersOf(CefRefPtr<CefRequest> request) {
    CefRequest::HeaderMap map;
    request->GetHeaderMap(map);
    std::vector<wire::Header> out;
    for (const auto& h : map) out.push_back({h.first, h.second});
    return out;
}

// Names compare without regard to ASCII case, values exactly: "X-A: 1" equals "x-a: 1" but not
// "X-A: 2".
bool sameHeader(const wire::Header& a, const wire::Header& b) {
    return Text::equalsIgnoringAsciiCase(a.name.ToString(), b.name.ToString()) && a.value == b.value;
}

bool contains(const std::vector<wire::Header>& list, const wire::Header& h) {
    for (const wire::Header& x : list)
        if (sameHeader(x, h)) return true;
    return false;
}

}  // namespace

wire::ResourceVerdict cancelVerdict(int askId) {
    wire::ResourceVerdict v;
    v.askId = askId;
    v.action = wire::VerdictAction::Cancel;
    return v;
}

// The limits themselves pass: 256 headers are accepted, 257 are not. Names and values both count,
// so a name of 4 and a value of 10 add 14 units. `why` is written only when the result is true.
bool pageRequestTooLarge(const wire::RequestData& request, std::string* why) {
    if (request.url.length() > kMaxUrlUnits) {
        *why = "a URL of " + std::to_string(request.url.length()) + " characters";
        return true;
    }
    if (request.headers.size() > kMaxHeaders) {
        *why = std::to_string(request.headers.size()) + " headers";
        return true;
    }
    size_t units = 0;
    for (const wire::Header& h : request.headers) units += h.name.length() + h.value.length();
    if (units > kMaxHeaderUnits) {
        *why = std::to_string(units) + " characters of headers";
        return true;
    }
    return false;
}

ResourceAsks::ResourceAsks(FindPage findPage, std::shared_ptr<ServedLoads> served, std::unique_ptr<ExtraCaTrust> trust,
                           AllowCertificate allow)
    : findPage_(std::move(findPage)),
      served_(std::move(served)),
      trust_(std::move(trust)),
      allowance_(std::make_shared<Allowance>()),
      allowing_(std::make_shared<std::map<std::string, std::vector<Waiting>>>()) {
    allowance_->allow = std::move(allow);
}

ResourceAsks::~ResourceAsks() {
    // Waits for an allower call running on the main loop thread; work that runs later finds the
    // function empty and confirms at once. The mutex is not recursive, so the allower itself must
    // not destroy this object.
    std::lock_guard<std::mutex> lock(allowance_->mutex);
    allowance_->allow = nullptr;
}

void ResourceAsks::askFrame(const wire::Frame& frame, Answer answer) {
    wire::ResourceAsk question;
    if (wire::decodeMessage(frame, question)) {
        ask(question, std::move(answer));
        return;
    }
    int id = wire::firstIdOf(frame);
    log(LOGSEVERITY_ERROR, "malformed resource question " + std::to_string(id) + " from a web process; cancelled");
    if (id >= 0) answer(cancelVerdict(id));
}

void ResourceAsks::ask(const wire::ResourceAsk& question, Answer answer) {
    const int askId = question.askId;
    std::string why;
    if (pageRequestTooLarge(question.request, &why)) {
        log(LOGSEVERITY_ERROR, "page's request cancelled: " + why);
        answer(cancelVerdict(askId));
        return;
    }
    if (question.request.body) {
        log(LOGSEVERITY_ERROR, "page's request asked about with its body; cancelled (such requests are served)");
        answer(cancelVerdict(askId));
        return;
    }
    std::optional<PageTarget> page = findPage_(question.browserId, question.frameId);
    if (!page) {
        log(LOGSEVERITY_WARNING, "page's request for unknown browser " + std::to_string(question.browserId) +
                                     " or frame " + std::to_string(question.frameId) + " cancelled");
        answer(cancelVerdict(askId));
        return;
    }
    auto stringDocument = stringDocuments_.find(question.browserId);
    if (stringDocument != stringDocuments_.end() && !question.redirectFrom &&
        stringDocument->second == question.request.url.ToString()) {
        // Erased before the answer, so the exemption holds once. This path skips the handler
        // callbacks, the header record and the certificate check, and returns the request
        // unchanged.
        stringDocuments_.erase(stringDocument);
        wire::ResourceVerdict verdict;
        verdict.askId = askId;
        verdict.action = wire::VerdictAction::Proceed;
        verdict.request = question.request;
        answer(verdict);
        return;
    }
    CefRefPtr<CefRequestHandler> rh = page->requestHandler;
    // Writable, because the callbacks below edit this object in place and a Proceed verdict is
    // made from what they leave.
    CefRefPtr<CefRequest> request = requestFrom(question.request, RT_SUB_RESOURCE);
    std::string url = request->GetURL().ToString();

    if (question.redirectFrom) {
        const std::string from = question.redirectFrom->url.ToString();
        // What the engine added to the hop before stays there.
        std::vector<wire::Header> added = forget(Hop{question.browserId, from});
        // Example: the verdict for /a added "X-T: 1" and the redirect to /b arrives with it. The
        // header is in `added` and is dropped here, while the page's own headers stay. This
        // happens before OnBeforeResourceLoad, which may add it again.
        if (!added.empty()) {
            CefRequest::HeaderMap kept;
            for (const wire::Header& h : headersOf(request))
                if (!contains(added, h)) kept.emplace(h.name, h.value);
            request->SetHeaderMap(kept);
        }
        CefString target = url;
        const bool refused = rh && guardedJudge("OnResourceRedirect", [&] {
            rh->OnResourceRedirect(page->browser, page->frame, from, target);
            return target.empty();
        });
        if (refused) {
            log(LOGSEVERITY_INFO, "redirect from " + from + " cancelled by the request handler");
            answer(cancelVerdict(askId));
            return;
        }
        if (target.ToString() != url) {
            request->SetURL(target);
            url = target.ToString();
        }
    }

    CefRefPtr<CefResourceHandler> handler;
    if (rh) {
        const bool cancel = guardedJudge("OnBeforeResourceLoad",
                                         [&] { return rh->OnBeforeResourceLoad(page->browser, page->frame, request); });
        if (cancel) {
            log(LOGSEVERITY_INFO, "load of " + request->GetURL().ToString() + " cancelled by the request handler");
            answer(cancelVerdict(askId));
            return;
        }
    }
    // Tests the URL the page asked for, not a rewritten one, so a handler that changes the URL
    // cannot turn a WebSocket question into a load.
    const std::string asked = question.request.url.ToString();
    const std::string askedScheme = schemeOf(asked);
    if (askedScheme == "ws" || askedScheme == "wss") {
        log(LOGSEVERITY_WARNING, "page's WebSocket to " + asked + " refused: the engine opens no WebSocket");
        answer(cancelVerdict(askId));
        return;
    }
    url = request->GetURL().ToString();
    const std::string scheme = schemeOf(url);
    if (rh)
        guardedCall("GetResourceHandler", [&] { handler = rh->GetResourceHandler(page->browser, page->frame, request); });
    if (!handler) {
        if (CefRefPtr<CefSchemeHandlerFactory> factory = findSchemeFactory(scheme, hostOf(url))) {
            // A read-only copy keeps the factory from altering the request that is served or sent
            // on.
            CefRefPtr<CefRequest> copy = copyRequest(request, true, RT_SUB_RESOURCE);
            guardedCall("CefSchemeHandlerFactory::Create",
                        [&] { handler = factory->Create(page->browser, page->frame, scheme, copy); });
        }
    }
    wire::ResourceVerdict verdict;
    verdict.askId = askId;
    if (handler) {
        verdict.action = wire::VerdictAction::Serve;
        verdict.serveUrl = served_->keep(handler, copyRequest(request, false, RT_SUB_RESOURCE), *page);
        answer(verdict);
        return;
    }
    if (scheme != "http" && scheme != "https") {
        // WebKit would hand it to the scheme's callback, which has no handler for it either.
        log(LOGSEVERITY_WARNING, "no handler for the scheme of " + url + "; cancelled");
        answer(cancelVerdict(askId));
        return;
    }
    verdict.action = wire::VerdictAction::Proceed;
    verdict.request = requestData(request);
    std::vector<wire::Header> added;
    for (const wire::Header& h : verdict.request.headers)
        if (!contains(question.request.headers, h)) added.push_back(h);
    // Keyed by the URL the request leaves for, which the next question names as redirectFrom if
    // the server redirects.
    remember(Hop{question.browserId, url}, std::move(added));
    // The request leaves for WebKit's network process, whose jar must hold the cookies set before it.
    Answer afterTheJar = [answer](const wire::ResourceVerdict& v) { afterCookiesMirrored([answer, v] { answer(v); }); };
    answerWhenTrusted(url, std::move(verdict), std::move(afterTheJar));
}

void ResourceAsks::expectStringDocument(int browserId, const std::string& url) { stringDocuments_[browserId] = url; }

void ResourceAsks::forgetStringDocument(int browserId) { stringDocuments_.erase(browserId); }

// A mapped https host starts unchecked. Its first request does the check and, when the certificate
// verifies, opens a hold in allowing_ until the allowance is confirmed or the deadline passes.
// Later requests join the hold while it lasts and afterwards pass straight through.
void ResourceAsks::answerWhenTrusted(const std::string& url, wire::ResourceVerdict verdict, Answer answer) {
    const std::string scheme = schemeOf(url);
    const std::string host = Text::asciiLower(hostOf(url));
    if (!trust_ || (scheme != "https" && scheme != "wss") || !trust_->maps(host)) {
        answer(verdict);
        return;
    }
    // A request that came while the host's first one waits for the allowance waits with it: WebKit
    // would refuse its certificate.
    auto held = allowing_->find(host);
    // Must precede the test of checked(): a held host has been through check() already, and a
    // later request could otherwise be answered before the first.
    if (held != allowing_->end()) {
        held->second.push_back(Waiting{std::move(verdict), std::move(answer)});
        return;
    }
    if (trust_->checked(host)) {
        answer(verdict);
        return;
    }
    int port = 443;
    // GUri reports -1 when the URL names no port, so 443 stays; a URL with ":8443" gives 8443.
    if (GUri* parsed = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr)) {
        if (g_uri_get_port(parsed) > 0) port = g_uri_get_port(parsed);
        g_uri_unref(parsed);
    }
    ExtraCaTrust::Verdict trusted = trust_->check(host, port);
    // Only a certificate that verified in a check made just now leads to an allowance; otherwise
    // WebKit is left to judge by what it already has.
    if (!trusted.verified || !trusted.checkedNow) {
        answer(verdict);
        return;
    }
    (*allowing_)[host].push_back(Waiting{std::move(verdict), std::move(answer)});
    // The closures hold the shared map and not `this`, so they can still answer held requests
    // after this object is destroyed.
    std::shared_ptr<std::map<std::string, std::vector<Waiting>>> allowing = allowing_;
    // Answers the host's held requests, on TID_IO; the confirmation or the deadline, whichever comes
    // second, finds them answered already.
    auto release = [allowing, host](bool confirmed) {
        auto waiting = allowing->find(host);
        if (waiting == allowing->end()) return;
        if (!confirmed)
            log(LOGSEVERITY_WARNING, "requests to " + host + " answered after " + std::to_string(kAllowanceWaitMs) +
                                         " ms without word that WebKit allowed its certificate");
        // Moved out and erased before any answer runs: an answer that leads to another question
        // about the host then meets no half-finished entry.
        std::vector<Waiting> answered = std::move(waiting->second);
        allowing->erase(waiting);
        for (Waiting& w : answered) w.answer(w.verdict);
    };
    // Armed before the main loop is given the work, so that a busy loop cannot hold the answers
    // past the deadline.
    postFunction(TID_IO, [release] { release(false); }, kAllowanceWaitMs);
    // May be called on any thread; posting to TID_IO brings the release to the thread that owns
    // allowing_.
    auto confirm = [release, host] {
        if (!postFunction(TID_IO, [release] { release(true); }))
            log(LOGSEVERITY_WARNING, "requests to " + host + " not answered: the IO thread has gone");
    };
    // An extra reference for the posted work, given back there once the allower has returned.
    GTlsCertificate* certificate = G_TLS_CERTIFICATE(g_object_ref(trusted.certificate));
    std::shared_ptr<Allowance> allowance = allowance_;
    // Not a UI task: those wait while a UI task runs a loop of its own (a pop-up menu), and the web
    // process gives up on its question long before a person closes the menu.
    postToMainLoop([allowance, confirm, host, certificate] {
        bool asked = false;
        {
            // Held during the allower's call, so the destructor cannot finish in the middle of it.
            std::lock_guard<std::mutex> lock(allowance->mutex);
            if (allowance->allow)
                asked = guardedCall("allow certificate", [&] { allowance->allow(host, certificate, confirm); });
        }
        g_object_unref(certificate);
        // Without an allowance asked for there is nothing to wait for.
        if (!asked) confirm();
    });
}

void ResourceAsks::remember(const Hop& hop, std::vector<wire::Header> added) {
    if (added.empty()) return;
    // A hop already present keeps its place in the order and has its headers replaced, so eviction
    // goes by first insertion.
    if (added_.find(hop) == added_.end()) addedOrder_.push_back(hop);
    added_[hop] = std::move(added);
    // The order may still name hops forgotten since; trimming it can only forget more, never keep more.
    while (addedOrder_.size() > kRememberedHops) {
        // Each key of added_ has an entry in addedOrder_, so bounding the order at 1024 bounds the
        // map too; a 1025th entry pushes out the oldest.
        added_.erase(addedOrder_.front());
        addedOrder_.pop_front();
    }
}

std::vector<wire::Header> ResourceAsks::forget(const Hop& hop) {
    auto it = added_.find(hop);
    if (it == added_.end()) return {};
    std::vector<wire::Header> added = std::move(it->second);
    added_.erase(it);
    return added;
}

}  // namespace cef_engine
