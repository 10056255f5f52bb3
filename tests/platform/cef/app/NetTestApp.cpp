// The engine's network test application, started by the platform.cef tests as a child process:
// `cef_net_test_app <certificate folder> <scenario>` starts loopback servers, runs the browser
// process with the host resolver rules and the test authority, and prints one line per finished
// request or observed callback ("B:" browser, "R:" renderer, in WebKit's web process), which the
// tests read.
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "AppSupport.h"
#include "LoadQueueScenarios.h"
#include "NetTestServers.h"
#include "cef/cef_app.h"
#include "cef/cef_client.h"
#include "cef/cef_cookie.h"
#include "cef/cef_origin_whitelist.h"
#include "cef/cef_render_process_handler.h"
#include "cef/cef_scheme.h"
#include "cef/testing/cef_test_hooks.h"
#include "cef/cef_urlrequest.h"
#include "support/ProcessFacts.h"

namespace {

using namespace EngineTestApp;

std::string g_scenario;
std::string g_tmp;
// The network's idle time-out. The request scenario runs on a manual engine clock, so the stalled
// request reaches it when the clock is moved, at once.
constexpr int64 kIdleTimeoutMs = 60000;
CefRefPtr<CefBrowser> g_browser;  // the page scenario's browser (TID_UI)

std::string oneLine(std::string s) {
    for (char& c : s)
        if (c == '\n') c = '|';
        else if (c == '\r') c = '~';
    return s.size() > 600 ? s.substr(0, 600) : s;
}

// Records a URL request's callbacks and prints one summary line at completion.
class Recorder : public CefURLRequestClient {
public:
    Recorder(std::string name, std::function<void()> next) : name_(std::move(name)), next_(std::move(next)) {
        for (CefThreadId id : {TID_UI, TID_IO, TID_FILE, TID_RENDERER})
            if (CefCurrentlyOn(id)) thread_ = id;
    }
    bool cancelOnFirstData = false;
    // Moves the engine clock past the idle time-out once the first block arrived.
    bool idleAfterFirstData = false;
    bool noData = false;

    void OnRequestComplete(CefRefPtr<CefURLRequest> r) override {
        check();
        ++completions_;
        CefRefPtr<CefResponse> resp = r->GetResponse();
        std::string line = "req " + name_ + " status=" + std::to_string(r->GetRequestStatus()) +
                           " error=" + std::to_string(r->GetRequestError()) +
                           " http=" + (resp ? std::to_string(resp->GetStatus()) : "none");
        if (resp) line += " text=" + str(resp->GetStatusText()) + " mime=" + str(resp->GetMimeType());
        line += " bytes=" + std::to_string(body_.size()) + " total=" + std::to_string(total_) +
                " order=" + (orderOk_ ? "ok" : "bad") + " thread=" + (threadOk_ ? "ok" : "bad") +
                " upload=" + std::to_string(lastUpload_) + "/" + std::to_string(uploadTotal_);
        if (cancelOnFirstData) line += " after-cancel=" + std::to_string(afterCancel_);
        if (resp) line += " url=" + str(resp->GetURL());
        emit(line);
        if (resp && resp->GetStatus()) {
            CefResponse::HeaderMap map;
            resp->GetHeaderMap(map);
            std::string h;
            for (auto& kv : map) h += str(kv.first) + "=" + str(kv.second) + ";";
            emit("headers " + name_ + " " + h + " first-dup=" + str(resp->GetHeader("X-Dup")) +
                 " lower=" + str(resp->GetHeader("X-Lower")));
        }
        if (body_.size() <= 2000) emit("body " + name_ + " " + oneLine(body_));
        else emit("long-body " + name_ + " pattern=" + (servedAsBig() ? "ok" : "bad"));
        std::function<void()> next = std::move(next_);
        if (next) next();
    }
    void OnUploadProgress(CefRefPtr<CefURLRequest>, int64 current, int64 total) override {
        check();
        lastUpload_ = current;
        uploadTotal_ = total;
    }
    void OnDownloadProgress(CefRefPtr<CefURLRequest>, int64 current, int64 total) override {
        check();
        if (cancelled_) ++afterCancel_;
        if (current < static_cast<int64>(body_.size()) || (!dataSeen_ && !noData)) orderOk_ = false;
        dataSeen_ = false;
        total_ = total;
    }
    void OnDownloadData(CefRefPtr<CefURLRequest> r, const void* data, size_t length) override {
        check();
        if (cancelled_) ++afterCancel_;
        if (dataSeen_) orderOk_ = false;  // two blocks without a progress between them
        dataSeen_ = true;
        body_.append(static_cast<const char*>(data), length);
        if (idleAfterFirstData) {
            idleAfterFirstData = false;
            emit("clock advanced=" + std::to_string(CefTestAdvanceClock(kIdleTimeoutMs)));
        }
        if (cancelOnFirstData && !cancelled_) {
            cancelled_ = true;
            r->Cancel();
            r->Cancel();  // a second cancel changes nothing
        }
    }
    bool GetAuthCredentials(bool isProxy, const CefString& host, int port, const CefString&, const CefString&,
                            CefRefPtr<CefAuthCallback>) override {
        emit("auth " + name_ + " proxy=" + std::to_string(isProxy) + " host=" + str(host) + " port=" +
             std::to_string(port));
        return false;
    }

private:
    bool servedAsBig() const {
        for (size_t i = 0; i < body_.size(); ++i)
            if (body_[i] != bigBodyByteAt(i)) return false;
        return true;
    }
    void check() {
        if (!CefCurrentlyOn(thread_) || completions_ > 0) threadOk_ = false;
    }
    std::string name_;
    std::function<void()> next_;
    CefThreadId thread_ = TID_UI;
    std::string body_;
    int64 total_ = -2;
    int64 lastUpload_ = 0, uploadTotal_ = 0;
    bool orderOk_ = true, threadOk_ = true, dataSeen_ = false, cancelled_ = false;
    int completions_ = 0, afterCancel_ = 0;
    IMPLEMENT_REFCOUNTING(Recorder);
};

// Serves custom schemes from the browser: echoes the URL, method, headers and body it got, in
// pieces, continuing later from another thread; some paths refuse or cancel.
class EchoHandler : public CefResourceHandler {
public:
    bool ProcessRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) override {
        url_ = str(request->GetURL());
        emit("handler process " + url_ + " io=" + std::to_string(CefCurrentlyOn(TID_IO)));
        if (url_.find("/refuse") != std::string::npos) return false;
        if (url_.find("/hang-until-death") != std::string::npos) {
            // The renderer that asked ends while this request waits: its Cancel must follow.
            post(TID_UI, [] { CefTestEndRenderer(g_browser, CefTestRendererEnd::Kill); });
            return true;
        }
        if (url_.find("/hang") != std::string::npos) return true;  // never continues: waits for Cancel
        body_ = "url=" + url_ + " method=" + str(request->GetMethod());
        CefRequest::HeaderMap headers;
        request->GetHeaderMap(headers);
        for (auto& h : headers) body_ += " " + str(h.first) + ":" + str(h.second);
        if (CefRefPtr<CefPostData> post = request->GetPostData()) {
            CefPostData::ElementVector v;
            post->GetElements(v);
            for (auto& e : v) {
                std::string b(e->GetBytesCount(), '\0');
                if (!b.empty()) e->GetBytes(b.size(), &b[0]);
                body_ += " post=" + b;
            }
        }
        bool cancel = url_.find("/cancel") != std::string::npos;
        std::thread([callback, cancel] { cancel ? callback->Cancel() : callback->Continue(); }).detach();
        return true;
    }
    void GetResponseHeaders(CefRefPtr<CefResponse> response, int64& length, CefString&) override {
        emit("handler headers mime=[" + str(response->GetMimeType()) + "] status=" +
             std::to_string(response->GetStatus()));
        response->SetStatus(url_.find("/teapot") != std::string::npos ? 418 : 200);
        response->SetStatusText("Fine");
        CefResponse::HeaderMap h;
        h.emplace("X-Answer", "42");
        response->SetHeaderMap(h);
        // A length shorter than the body: reading stops there.
        length = url_.find("/limit") != std::string::npos ? 10 : -1;
    }
    bool ReadResponse(void* out, int want, int& got, CefRefPtr<CefCallback>) override {
        if (pos_ >= body_.size()) return false;
        got = static_cast<int>(std::min<size_t>({static_cast<size_t>(want), 7, body_.size() - pos_}));
        std::memcpy(out, body_.data() + pos_, static_cast<size_t>(got));
        pos_ += static_cast<size_t>(got);
        return true;
    }
    void Cancel() override { emit("handler cancel " + url_ + " io=" + std::to_string(CefCurrentlyOn(TID_IO))); }

private:
    std::string url_, body_;
    size_t pos_ = 0;
    IMPLEMENT_REFCOUNTING(EchoHandler);
};

class EchoFactory : public CefSchemeHandlerFactory {
public:
    CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                         const CefString& scheme, CefRefPtr<CefRequest> request) override {
        emit("factory " + str(scheme) + " browser=" + std::to_string(browser != nullptr) + " frame=" +
             std::to_string(frame != nullptr) + " " + str(request->GetURL()));
        if (str(request->GetURL()).find("/none") != std::string::npos) return nullptr;
        return new EchoHandler;
    }
    IMPLEMENT_REFCOUNTING(EchoFactory);
};


// --- the request scenarios ------------------------------------------------------------------------

struct Step {
    std::string name;
    std::function<void(std::function<void()> next)> run;
};
std::vector<Step> g_steps;
size_t g_step = 0;

void runNext() {
    if (g_step >= g_steps.size()) {
        emit("done");
        CefQuitMessageLoop();
        return;
    }
    Step& s = g_steps[g_step++];
    s.run([] { post(TID_UI, runNext); });
}

CefRefPtr<CefRequest> makeRequest(const std::string& url, const std::string& method = "GET",
                                  CefRequest::HeaderMap headers = {}, int flags = 0) {
    CefRefPtr<CefRequest> r = CefRequest::Create();
    r->Set(url, method, nullptr, headers);
    r->SetFlags(flags);
    return r;
}

CefRefPtr<CefPostData> bytesBody(const std::string& bytes) {
    CefRefPtr<CefPostData> post = CefPostData::Create();
    CefRefPtr<CefPostDataElement> e = CefPostDataElement::Create();
    e->SetToBytes(bytes.size(), bytes.data());
    post->AddElement(e);
    return post;
}

// What a request's recorder does to it on its first block of data.
enum class OnFirstData { Nothing, Cancel, GoIdle };

// One request on `thread`; the step ends at its completion.
void add(const std::string& name, std::function<CefRefPtr<CefRequest>()> make, CefThreadId thread = TID_UI,
         OnFirstData onFirstData = OnFirstData::Nothing) {
    g_steps.push_back({name, [name, make, thread, onFirstData](std::function<void()> next) {
                           post(thread, [name, make, next, onFirstData] {
                               CefRefPtr<Recorder> rec = new Recorder(name, next);
                               rec->cancelOnFirstData = onFirstData == OnFirstData::Cancel;
                               rec->idleAfterFirstData = onFirstData == OnFirstData::GoIdle;
                               CefRefPtr<CefRequest> request = make();
                               rec->noData = (request->GetFlags() & UR_FLAG_NO_DOWNLOAD_DATA) != 0;
                               CefRefPtr<CefURLRequest> r = CefURLRequest::Create(request, rec.get());
                               // Nothing is delivered inside Create.
                               emit("created " + name + " null=" + std::to_string(r == nullptr) + " status=" +
                                    std::to_string(r ? r->GetRequestStatus() : -1));
                           });
                       }});
}

void addStep(const std::string& name, std::function<void(std::function<void()>)> run) {
    g_steps.push_back({name, std::move(run)});
}

// The redirects of URL requests judged as a program judges its own: a target asked for "by=redirect"
// is refused by OnResourceRedirect, one asked for "by=redirect-throw" makes it fail; the redirected
// request loses its "X-Secret" header and gains "X-Judged", unless its URL asks "by=before"
// (refused) or "by=throw" (the judge fails).
class RedirectJudge : public CefRequestHandler {
public:
    void OnResourceRedirect(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& old_url,
                            CefString& new_url) override {
        emit("judge redirect" + where(browser, frame) + str(old_url) + " -> " + str(new_url));
        if (str(new_url).find("by=redirect-throw") != std::string::npos) throw std::runtime_error("the judge failed");
        if (str(new_url).find("by=redirect") != std::string::npos) new_url = CefString();
    }
    bool OnBeforeResourceLoad(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                              CefRefPtr<CefRequest> request) override {
        const std::string url = str(request->GetURL());
        CefRequest::HeaderMap headers, kept;
        request->GetHeaderMap(headers);
        std::string secret = "none";
        for (const auto& h : headers) {
            if (str(h.first) == "X-Secret") secret = str(h.second);
            else kept.insert(h);
        }
        emit("judge before" + where(browser, frame) + str(request->GetMethod()) + " " + url + " secret=" + secret);
        if (url.find("by=throw") != std::string::npos) throw std::runtime_error("the judge failed");
        kept.emplace("X-Judged", "yes");
        request->SetHeaderMap(kept);
        return url.find("by=before") != std::string::npos;
    }

private:
    static std::string where(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) {
        return " browser=" + std::to_string(browser != nullptr) + " frame=" + std::to_string(frame != nullptr) +
               " io=" + std::to_string(CefCurrentlyOn(TID_IO)) + " ";
    }
    IMPLEMENT_REFCOUNTING(RedirectJudge);
};

// Requests through redirects while `judge` judges them (null: nobody does).
void addJudged(const std::string& name, const std::string& base, const std::string& to,
               CefRefPtr<CefRequestHandler> judge) {
    addStep("judge " + name, [judge](std::function<void()> next) {
        emit("judge set=" + std::to_string(CefSetURLRequestHandler(judge)));
        next();
    });
    add(name, [=] { return makeRequest(base + "/moved?to=" + to, "GET", {{"X-Secret", "s1"}}); });
}

void requestScenario(int httpsPort, int rawPort, int closed) {
    const std::string base = "https://www.tarsek.com";
    const std::string raw = "http://raw.tarsek.com";
    (void)httpsPort, (void)rawPort;
    add("hello", [=] { return makeRequest(base + "/hello"); });
    add("chunked", [=] { return makeRequest(base + "/chunked"); });
    add("big", [=] { return makeRequest(base + "/big?n=1000000"); });
    add("nodata", [=] { return makeRequest(base + "/big?n=100000", "GET", {}, UR_FLAG_NO_DOWNLOAD_DATA); });
    add("404", [=] { return makeRequest(base + "/status/404"); });
    add("500", [=] { return makeRequest(base + "/status/500"); });
    add("auth", [=] { return makeRequest(base + "/auth"); });
    add("redirects", [=] { return makeRequest(base + "/redirect/3"); });
    add("redirect-limit", [=] { return makeRequest(base + "/redirect/21"); });
    add("redirect-ftp", [=] { return makeRequest(base + "/redirect-ftp"); });
    add("see-other", [=] {
        CefRefPtr<CefRequest> r = makeRequest(base + "/see-other", "POST");
        r->SetPostData(bytesBody("payload"));
        return r;
    });
    add("raw-status", [=] { return makeRequest(raw + "/status"); });
    add("verbatim", [=] {
        CefRequest::HeaderMap h;
        h.emplace("Accept", " text/html");
        h.emplace("Origin", "www.tarsek.com");
        h.emplace("Referer", "www.tarsek.com/page");
        h.emplace("X-Dup", "1");
        h.emplace("X-Dup", "2");
        h.emplace("Content-Encoding", "qel-1.0");
        h.emplace("Content-Length", "7");
        CefRefPtr<CefRequest> r = makeRequest(raw + "/echo", "POST", h);
        r->SetPostData(bytesBody("payload"));
        return r;
    });
    add("bad-header", [=] {
        CefRequest::HeaderMap h;
        h.emplace("X-Evil", "a\r\nInjected: 1");
        return makeRequest(raw + "/echo", "GET", h);
    });
    add("upload-file", [=] {
        std::string path = g_tmp + "/upload.bin";
        std::ofstream(path, std::ios::binary) << std::string(300000, 'u');
        CefRefPtr<CefPostData> post = CefPostData::Create();
        CefRefPtr<CefPostDataElement> head = CefPostDataElement::Create();
        head->SetToBytes(5, "head:");
        CefRefPtr<CefPostDataElement> file = CefPostDataElement::Create();
        file->SetToFile(path);
        post->AddElement(head);
        post->AddElement(file);
        CefRefPtr<CefRequest> r = makeRequest(base + "/echo", "POST", {}, UR_FLAG_REPORT_UPLOAD_PROGRESS);
        r->SetPostData(post);
        return r;
    });
    add("missing-file", [=] {
        CefRefPtr<CefPostData> post = CefPostData::Create();
        CefRefPtr<CefPostDataElement> file = CefPostDataElement::Create();
        file->SetToFile(g_tmp + "/no-such-file");
        post->AddElement(file);
        CefRefPtr<CefRequest> r = makeRequest(base + "/echo", "POST");
        r->SetPostData(post);
        return r;
    });
    add("data-url", [] { return makeRequest("data:text/plain;base64,aGVsbG8="); });
    add("ftp", [] { return makeRequest("ftp://www.tarsek.com/x"); });
    add("file", [] { return makeRequest("file:///etc/hostname"); });
    add("unregistered", [] { return makeRequest("nosuch://thing"); });
    add("bad-url", [] { return makeRequest("https://"); });
    add("refused", [=] { return makeRequest("http://127.0.0.1:" + std::to_string(closed) + "/"); });
    add("empty", [=] { return makeRequest(raw + "/close"); });
    add("reset", [=] { return makeRequest(raw + "/reset"); });
    add("short", [=] { return makeRequest(raw + "/short"); });
    add("stalled", [=] { return makeRequest(raw + "/stall"); }, TID_UI, OnFirstData::GoIdle);
    add("bad-chunk", [=] { return makeRequest(raw + "/badchunk"); });
    add("unknown-ca", [] { return makeRequest("https://selfsigned.tarsek.com/hello"); });
    add("wrong-host", [] { return makeRequest("https://wronghost.tarsek.com/hello"); });
    add("expired", [] { return makeRequest("https://expired.tarsek.com/hello"); });
    add("not-resolved", [] { return makeRequest("https://nowhere.tarsek.com/hello"); });
    add("cancel", [=] { return makeRequest(base + "/endless"); }, TID_UI, OnFirstData::Cancel);
    add("on-io", [=] { return makeRequest(base + "/hello"); }, TID_IO);
    add("on-file", [=] { return makeRequest(base + "/hello"); }, TID_FILE);
    add("scheme", [] {
        CefRefPtr<CefRequest> r = makeRequest("reqsign://H/a/B?c=d", "POST");
        r->SetPostData(bytesBody("signed"));
        return r;
    });
    add("scheme-limit", [] { return makeRequest("reqsign://H/limit"); });
    add("scheme-teapot", [] { return makeRequest("reqsign://H/teapot"); });
    add("scheme-refuse", [] { return makeRequest("reqsign://H/refuse"); });
    add("scheme-cancel", [] { return makeRequest("reqsign://H/cancel"); });
    add("scheme-none", [] { return makeRequest("reqsign://H/none"); });
    add("cookie-flags0", [=] { return makeRequest(base + "/echo"); });
    add("cookie-flag4", [=] { return makeRequest(base + "/echo", "GET", {}, UR_FLAG_ALLOW_COOKIES); });
    addStep("off-thread", [](std::function<void()> next) {
        std::thread([] {
            CefRefPtr<Recorder> rec = new Recorder("x", nullptr);
            emit(std::string("off-thread null=") + (CefURLRequest::Create(makeRequest("https://www.tarsek.com/hello"),
                                                                            rec.get()) == nullptr ? "1" : "0"));
        }).join();
        next();
    });
    addStep("copy", [](std::function<void()> next) {
        // The request is copied at Create: a later change does not reach the transfer.
        CefRefPtr<CefRequest> r = makeRequest("https://www.tarsek.com/redirect/0");
        CefRefPtr<Recorder> rec = new Recorder("copy", next);
        CefRefPtr<CefURLRequest> u = CefURLRequest::Create(r, rec.get());
        r->SetURL("https://www.tarsek.com/status/404");
        emit("copy sent=" + str(u->GetRequest()->GetURL()) + " readonly=" + std::to_string(u->GetRequest()->IsReadOnly()));
    });
    CefRefPtr<CefRequestHandler> judge = new RedirectJudge;
    addJudged("judged", base, "/echo", judge);
    addJudged("judged-redirect", base, "/unwanted%3Fby%3Dredirect", judge);
    addJudged("judged-before", base, "/unwanted%3Fby%3Dbefore", judge);
    addJudged("judged-throw", base, "/unwanted%3Fby%3Dthrow", judge);
    addJudged("judged-redirect-throw", base, "/unwanted%3Fby%3Dredirect-throw", judge);
    addJudged("unjudged", base, "/unwanted%3Fby%3Dnobody", nullptr);
    addStep("judge log", [](std::function<void()> next) {
        for (const std::string& line : CefTestEngineLog())
            if (line.find("redirect of a URL request") != std::string::npos) emit("engine log " + line);
        next();
    });
}

// --- the page scenario -----------------------------------------------------------------------------
// A page over loopback HTTPS that the request handler must sign, with a script, an image the
// handler answers, a child frame and a suite of XMLHttpRequests; then frame loads the handler
// cancels or that redirect, and the renderer's own URL requests to the browser's custom scheme.

// Answers the page's image, as an album-art cache does.
class ArtHandler : public CefResourceHandler {
public:
    bool ProcessRequest(CefRefPtr<CefRequest>, CefRefPtr<CefCallback> callback) override {
        callback->Continue();
        return true;
    }
    void GetResponseHeaders(CefRefPtr<CefResponse> response, int64& length, CefString&) override {
        response->SetMimeType("image/png");
        length = 3;
    }
    bool ReadResponse(void* out, int, int& got, CefRefPtr<CefCallback>) override {
        if (done_) return false;
        done_ = true;
        std::memcpy(out, "PNG", 3);
        got = 3;
        emit("art served");
        return true;
    }
    void Cancel() override {}

private:
    bool done_ = false;
    IMPLEMENT_REFCOUNTING(ArtHandler);
};

int g_pageStep = 0;
void pageStep();

// Which frame a callback got: "main", "child(<parent URL>)" with the frame the browser knows by
// that id, or "none".
std::string frameText(CefRefPtr<CefFrame> frame) {
    if (!frame) return "none";
    if (frame->IsMain()) return "main";
    CefRefPtr<CefFrame> parent = frame->GetParent();
    CefRefPtr<CefBrowser> browser = frame->GetBrowser();
    bool known = browser && browser->GetFrame(frame->GetIdentifier()).get() == frame.get();
    return "child(" + (parent ? str(parent->GetURL()) : std::string("-")) + (known ? "" : " unknown") + ")";
}

class PageClient : public CefClient, public CefRequestHandler, public CefLoadHandler, public CefDisplayHandler,
                   public CefLifeSpanHandler {
public:
    CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
    CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
    CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }

    // Navigations to a "/refused" page are refused, also when a redirect leads there.
    bool OnBeforeBrowse(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest> request,
                        bool is_redirect) override {
        std::string url = str(request->GetURL());
        emit("before-browse " + url + " redirect=" + std::to_string(is_redirect));
        return url.find("/refused") != std::string::npos;
    }
    bool OnBeforeResourceLoad(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                              CefRefPtr<CefRequest> request) override {
        std::string url = str(request->GetURL());
        emit("rh before type=" + std::to_string(request->GetResourceType()) + " browser=" +
             std::to_string(browser != nullptr) + " frame=" + frameText(frame) + " io=" +
             std::to_string(CefCurrentlyOn(TID_IO)) + " " + url);
        if (url.find("/blocked") != std::string::npos) return true;
        // Signs in place, as the client signs its service calls.
        CefRequest::HeaderMap headers;
        request->GetHeaderMap(headers);
        headers.emplace("X-Signed", "yes");
        request->SetHeaderMap(headers);
        return false;
    }
    CefRefPtr<CefResourceHandler> GetResourceHandler(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame,
                                                     CefRefPtr<CefRequest> request) override {
        emit("rh handler frame=" + frameText(frame) + " " + str(request->GetURL()));
        if (str(request->GetURL()).find("/app/pic.png") != std::string::npos) return new ArtHandler;
        return nullptr;
    }
    void OnResourceRedirect(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString& old_url,
                            CefString& new_url) override {
        emit("rh redirect " + str(old_url) + " -> " + str(new_url));
        if (str(new_url).find("/dropped") != std::string::npos) new_url = CefString();
    }
    void OnRenderProcessTerminated(CefRefPtr<CefBrowser>, TerminationStatus status) override {
        emit("terminated " + std::to_string(status));
        g_browser->GetHost()->CloseBrowser(true);
    }
    void OnLoadStart(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame) override {
        emit("load-start frame=" + frameText(frame) + " " + str(frame->GetURL()));
    }
    void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, int status) override {
        emit("load-end main=" + std::to_string(frame->IsMain()) + " " + std::to_string(status) + " " +
             str(frame->GetURL()));
        // From the LoadString on, each load goes on to the next step however it ends.
        if ((g_pageStep == 2 || (g_pageStep >= 4 && g_pageStep <= 6)) && frame->IsMain()) pageStep();
    }
    void OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, ErrorCode code, const CefString&,
                     const CefString& url) override {
        emit("load-error " + std::to_string(code) + " " + str(url));
        if (g_pageStep == 1 || (g_pageStep >= 3 && g_pageStep <= 6)) pageStep();
    }
    bool OnConsoleMessage(CefRefPtr<CefBrowser>, const CefString& message, const CefString&, int) override {
        emit("console " + str(message));
        if (str(message) == "xhr-suite done") {
            // The engine's own requests send what the page's answers set, HttpOnly ones too.
            CefRefPtr<CefRequest> r = makeRequest("https://www.tarsek.com/echo");
            r->SetFlags(UR_FLAG_ALLOW_COOKIES);
            CefURLRequest::Create(r, new Recorder("page-cookies", nullptr));
            pageStep();
        }
        return true;
    }
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> m) override {
        if (str(m->GetName()) == "requests-done") pageStep();
        return true;
    }
    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override { g_browser = browser; }
    void OnBeforeClose(CefRefPtr<CefBrowser>) override {
        g_browser = nullptr;
        emit("done");
        CefQuitMessageLoop();
    }
    IMPLEMENT_REFCOUNTING(PageClient);
};

void pageStep() {
    switch (g_pageStep++) {
    case 0: break;  // the page navigates itself to /blocked, which the request handler cancels
    case 1: g_browser->GetMainFrame()->LoadURL("https://www.tarsek.com/redirect/2"); break;
    case 2: g_browser->GetMainFrame()->LoadURL("https://www.tarsek.com/redirect-to-refused"); break;
    // A document of the client's own, under a URL the request handler refuses; its image is the
    // page's request.
    case 3:
        g_browser->GetMainFrame()->LoadString("<p>string</p><img src=\"/app/from-string.png\">",
                                              "https://www.tarsek.com/blocked/string.html");
        break;
    // A port no web page may reach.
    case 4: g_browser->GetMainFrame()->LoadURL("https://www.tarsek.com:25/restricted"); break;
    // A document larger than the engine keeps, which says so.
    case 5: g_browser->GetMainFrame()->LoadURL("https://www.tarsek.com/huge-page?declared=1"); break;
    case 6: g_browser->SendProcessMessage(PID_RENDERER, CefProcessMessage::Create("requests")); break;
    case 7: break;  // the renderer's hanging request ends the renderer (EchoHandler)
    }
}

// One load (the test servers' page without the test configuration): how it ends, then the end.
class UnconfiguredClient : public CefClient, public CefLoadHandler, public CefLifeSpanHandler {
public:
    CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>, int status) override {
        emit("load-end " + std::to_string(status));
        browser->GetHost()->CloseBrowser(true);
    }
    void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>, ErrorCode code, const CefString&,
                     const CefString& url) override {
        emit("load-error " + std::to_string(code) + " " + str(url));
        browser->GetHost()->CloseBrowser(true);
    }
    void OnBeforeClose(CefRefPtr<CefBrowser>) override {
        emit("done");
        CefQuitMessageLoop();
    }
    IMPLEMENT_REFCOUNTING(UnconfiguredClient);
};

// --- the document bound scenarios -------------------------------------------------------------------
// A document larger than the engine keeps (huge-page-<shape>, NetTestServers), or what a small
// page's world receives besides, in the load (a script) or after it (a child frame, a request, an
// image: the client calls the page's start() once it has loaded): how its load or its page ends,
// whether the server stops sending, the resident memory (MiB, -1 once ended) of the web process
// that held it and of WebKit's network process at its start, at its load's end, at its error (or
// the end of its page's process), once the server stopped (or 30 s after the error) and after a
// next load, and that next load. The error's line says how long after the page's load (or its
// start) it came, and how often the page's half-second timer ticked meanwhile.

constexpr int64 kServerEndDeadlineMs = 30000;
// What the page's web process and WebKit's network process may hold in these scenarios. WebKit's
// network process holding a script without end grows ever slower (a tenth as fast per processor
// second at 350 MiB as at 100 MiB): a higher limit took it four minutes on a loaded machine.
constexpr int kBoundWebMiB = 768;
constexpr int kBoundNetworkMiB = 192;
// A page decoding an image of a compressed body grows its web process a few MiB a second without
// the sanitizers on a loaded machine, and its transfer ends after two minutes: the limit it must
// reach first is half the others'.
constexpr int kBoundImageWebMiB = 384;

class BoundClient : public CefClient,
                    public CefLoadHandler,
                    public CefRequestHandler,
                    public CefLifeSpanHandler,
                    public CefDisplayHandler {
public:
    CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
    CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }

    // Any thread: the server stopped sending the document (`whole`: it sent all of it).
    void serverEnded(bool whole) {
        CefRefPtr<BoundClient> self = this;
        post(TID_UI, [self, whole] {
            self->serverEnded_ = true;
            // Cut off: WebKit's network process ended at its limit, and the page lives on without
            // what it pulled. Sent whole, a compressed body only arrived: WebKit reads it off the
            // wire long before it has expanded it, and the load's own end is still to come.
            if (self->stage_ == Stage::Huge && !whole) self->ended();
            self->next();
        });
    }
    void OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) override {
        if (!frame->IsMain() || stage_ != Stage::Huge) return;
        webProcess_ = CefTestRendererPid(browser);
        const std::vector<long> network = Vorlyn::Fixture::childProcesses(getpid(), "WebKitNetworkProcess");
        networkProcess_ = network.empty() ? -1 : network.front();
        since_ = std::chrono::steady_clock::now();
        memory("start");
    }
    void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int status) override {
        if (!frame->IsMain()) return;
        emit("load-end " + std::to_string(status) + " " + str(frame->GetURL()));
        if (stage_ == Stage::Huge) {
            since_ = std::chrono::steady_clock::now();
            ticks_ = 0;
            memory("loaded");
            frame->ExecuteJavaScript("start()", frame->GetURL(), 0);
            return;
        }
        if (stage_ != Stage::Next) return;
        memory("settled");
        stage_ = Stage::Done;
        browser->GetHost()->CloseBrowser(true);
    }
    void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>, ErrorCode code, const CefString&,
                     const CefString& url) override {
        emit("load-error " + std::to_string(code) + " " + str(url));
        if (stage_ == Stage::Next) {
            stage_ = Stage::Done;
            browser->GetHost()->CloseBrowser(true);
        }
        ended();
    }
    void OnRenderProcessTerminated(CefRefPtr<CefBrowser>, TerminationStatus status) override {
        emit("terminated " + std::to_string(status));
        ended();
    }
    bool OnConsoleMessage(CefRefPtr<CefBrowser>, const CefString& message, const CefString&, int) override {
        if (str(message).rfind("tick ", 0) == 0) ++ticks_;
        return true;
    }
    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override { browser_ = browser; }
    void OnBeforeClose(CefRefPtr<CefBrowser>) override {
        browser_ = nullptr;
        emit("done");
        CefQuitMessageLoop();
    }

private:
    enum class Stage { Huge, Ending, Next, Done };
    void memory(const std::string& when) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since_);
        // The network process's peak so far, in MiB (VmHWM).
        const std::string status = Vorlyn::Fixture::readProcFile("/proc/" + std::to_string(networkProcess_) + "/status");
        const size_t peak = status.find("\nVmHWM:");
        emit("memory " + when + " web=" + std::to_string(Vorlyn::Fixture::residentMiB(webProcess_)) +
             " network=" + std::to_string(Vorlyn::Fixture::residentMiB(networkProcess_)) + " network-peak=" +
             std::to_string(peak == std::string::npos ? -1 : std::atol(status.c_str() + peak + 7) / 1024) +
             " ms=" + std::to_string(ms.count()));
    }
    // The load failed, or the page's process ended: the server should stop sending.
    void ended() {
        if (stage_ != Stage::Huge) return;
        memory("error");
        emit("ended ticks=" + std::to_string(ticks_));
        stage_ = Stage::Ending;
        CefRefPtr<BoundClient> self = this;
        post(TID_UI, [self] {
            if (self->stage_ != Stage::Ending) return;
            emit("server still sending");
            self->serverEnded_ = true;
            self->next();
        }, kServerEndDeadlineMs);
        next();
    }
    // Once the load failed and the server stopped: the next load.
    void next() {
        if (stage_ != Stage::Ending || !serverEnded_ || !browser_) return;
        memory("ended");
        stage_ = Stage::Next;
        browser_->GetMainFrame()->LoadURL("https://www.tarsek.com/page");
    }
    // TID_UI
    Stage stage_ = Stage::Huge;
    bool serverEnded_ = false;
    long webProcess_ = -1;
    long networkProcess_ = -1;
    std::chrono::steady_clock::time_point since_;
    int ticks_ = 0;
    CefRefPtr<CefBrowser> browser_;
    IMPLEMENT_REFCOUNTING(BoundClient);
};
// The client of a huge-page-<shape> scenario, made before the servers start.
CefRefPtr<BoundClient> g_boundClient;

// --- the memory scenarios ------------------------------------------------------------------------------
// Pages of memory-page (NetTestServers) in one browser ("A") or two ("A" and a quiet "B"), each
// started once loaded: what each page said on its console, how each page's process ended, and its
// web process's and WebKit's network process's memory (MiB: now, and the most they held) at each
// event. memory-working: a working page, which should say "worked". memory-reset: a page that
// keeps memory and resets any baseline a main load could set; should never say "survived".
// memory-two-<shape>: A of that shape, B quiet, which goes on ticking: B's ticks after A's end
// (or after its body's server stopped sending) are told. A run that sees none of its ends within
// kMemoryRunMs says "gave up".

constexpr int64 kMemoryRunMs = 150000;
// How many of B's ticks after A's end show that B lives on.
constexpr int kTicksAfter = 4;

class MemoryClient : public CefClient,
                     public CefLoadHandler,
                     public CefRequestHandler,
                     public CefLifeSpanHandler,
                     public CefDisplayHandler {
public:
    explicit MemoryClient(std::string shape) : shape_(std::move(shape)) {}
    CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
    CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }

    // TID_UI: the browsers, A then (for two pages) B.
    void start(bool twoPages) {
        CefBrowserHost::CreateBrowser(CefWindowInfo(), this, "https://www.tarsek.com/memory-page?shape=" + shape_,
                                      CefBrowserSettings());
        if (twoPages)
            CefBrowserHost::CreateBrowser(CefWindowInfo(), this, "https://www.tarsek.com/memory-page?shape=quiet",
                                          CefBrowserSettings());
        CefRefPtr<MemoryClient> self = this;
        post(TID_UI, [self] { self->finish("gave up"); }, kMemoryRunMs);
    }
    // Any thread: the server stopped sending the body A's page pulls.
    void serverEnded() {
        CefRefPtr<MemoryClient> self = this;
        post(TID_UI, [self] { self->aEnded("server ended"); });
    }

    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override { browsers_.push_back(browser); }
    void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int status) override {
        if (!frame->IsMain()) return;
        const std::string url = str(frame->GetURL());
        emit(name(browser) + " load-end " + std::to_string(status) + " " + url);
        if (url.find("/memory-page?") == std::string::npos || started_.count(browser->GetIdentifier())) return;
        started_.insert(browser->GetIdentifier());
        memory(browser, "loaded");
        frame->ExecuteJavaScript("start()", url, 0);
    }
    void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>, ErrorCode code, const CefString&,
                     const CefString& url) override {
        // The reset page's own stops are aborted loads: only another error ends its page.
        if (code == ERR_ABORTED) return;
        emit(name(browser) + " load-error " + std::to_string(code) + " " + str(url));
        if (name(browser) == "A") aEnded("load-error");
    }
    void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, TerminationStatus status) override {
        emit(name(browser) + " terminated " + std::to_string(status));
        if (name(browser) == "A") aEnded("terminated");
    }
    bool OnConsoleMessage(CefRefPtr<CefBrowser> browser, const CefString& message, const CefString&, int) override {
        const std::string text = str(message);
        if (text.rfind("tick ", 0) == 0) {
            if (name(browser) == "B" && aEnded_ && ++ticksAfter_ == kTicksAfter) {
                emit("B ticks after " + std::to_string(ticksAfter_));
                finish("done");
            }
            return true;
        }
        emit(name(browser) + " console " + text);
        if (text == "worked" || text == "survived") {
            memory(browser, text);
            finish("done");
        }
        return true;
    }
    void OnBeforeClose(CefRefPtr<CefBrowser>) override {
        if (++closed_ < browsers_.size()) return;
        browsers_.clear();
        emit("done");
        CefQuitMessageLoop();
    }

private:
    std::string name(CefRefPtr<CefBrowser> browser) const {
        return !browsers_.empty() && browsers_.front()->IsSame(browser) ? "A" : "B";
    }
    void memory(CefRefPtr<CefBrowser> browser, const std::string& when) {
        const std::vector<long> network = Vorlyn::Fixture::childProcesses(getpid(), "WebKitNetworkProcess");
        const long web = CefTestRendererPid(browser);
        emit(name(browser) + " memory " + when + " web=" + std::to_string(Vorlyn::Fixture::residentMiB(web)) +
             " web-peak=" + std::to_string(peakMiB(web)) + " network=" +
             std::to_string(network.empty() ? -1 : Vorlyn::Fixture::residentMiB(network.front())) + " network-peak=" +
             std::to_string(network.empty() ? -1 : peakMiB(network.front())));
    }
    static long peakMiB(long pid) {
        const std::string status = Vorlyn::Fixture::readProcFile("/proc/" + std::to_string(pid) + "/status");
        const size_t peak = status.find("\nVmHWM:");
        return peak == std::string::npos ? -1 : std::atol(status.c_str() + peak + 7) / 1024;
    }
    // A's page ended, or what it pulled did: with one page the run is over, with two B goes on.
    void aEnded(const std::string& how) {
        if (aEnded_ || finished_) return;
        aEnded_ = true;
        if (browsers_.size() < 2) finish(how);
    }
    void finish(const std::string& how) {
        if (finished_) return;
        finished_ = true;
        emit("finished " + how);
        for (const auto& b : browsers_) b->GetHost()->CloseBrowser(true);
    }

    const std::string shape_;
    // TID_UI
    std::vector<CefRefPtr<CefBrowser>> browsers_;
    std::set<int> started_;
    size_t closed_ = 0;
    bool aEnded_ = false;
    bool finished_ = false;
    int ticksAfter_ = 0;
    IMPLEMENT_REFCOUNTING(MemoryClient);
};
CefRefPtr<MemoryClient> g_memoryClient;

// --- the replaced document scenario ------------------------------------------------------------------
// A document without end streams (endless-page, NetTestServers) when the client loads another:
// how the old load ends, whether the next one ends, how long that took, and whether the server of
// the old one stops sending.

class ReplaceClient : public CefClient,
                      public CefLoadHandler,
                      public CefDisplayHandler,
                      public CefLifeSpanHandler,
                      public CefRequestHandler {
public:
    CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
    CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
    CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }

    bool OnConsoleMessage(CefRefPtr<CefBrowser> browser, const CefString& message, const CefString&, int) override {
        if (str(message) != "streaming" || replacing_) return true;
        replacing_ = true;
        since_ = std::chrono::steady_clock::now();
        emit("replacing");
        browser->GetMainFrame()->LoadURL("https://www.tarsek.com/page");
        return true;
    }
    void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int status) override {
        if (!frame->IsMain()) return;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since_);
        emit("load-end " + std::to_string(status) + " " + str(frame->GetURL()) + " after ms=" + std::to_string(ms.count()));
        if (replacing_) browser->GetHost()->CloseBrowser(true);
    }
    void OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, ErrorCode code, const CefString&,
                     const CefString& url) override {
        emit("load-error " + std::to_string(code) + " " + str(url));
    }
    void OnRenderProcessTerminated(CefRefPtr<CefBrowser>, TerminationStatus status) override {
        emit("terminated " + std::to_string(status));
    }
    void OnBeforeClose(CefRefPtr<CefBrowser>) override {
        emit("done");
        CefQuitMessageLoop();
    }

private:
    // TID_UI
    bool replacing_ = false;
    std::chrono::steady_clock::time_point since_;
    IMPLEMENT_REFCOUNTING(ReplaceClient);
};

// --- the loads scenario ----------------------------------------------------------------------------
// Main-frame loads one after the other, each told by its end or by its error, with the URL the
// frame shows afterwards: a load the client refuses, loads that a redirect takes where the client
// refuses to go, loads whose judge throws (OnBeforeBrowse; OnResourceRedirect at the redirect), and
// loads that a redirect takes where WebKit refuses to go.

const std::vector<std::string> kLoads = {
    "https://www.tarsek.com/page",
    "https://www.tarsek.com/refused",
    // Refused at the redirect's target by OnBeforeBrowse, and by OnResourceRedirect.
    "https://www.tarsek.com/redirect-to-refused",
    "https://www.tarsek.com/redirect-to-dropped",
    "https://www.tarsek.com/page?browse-judge=throws",
    "https://www.tarsek.com/moved?to=/page%3Fredirect-judge%3Dthrows",
    // WebKit refuses a redirect to a port no page may use, and to a data: URL: the second puts an
    // empty document in the page's place.
    "https://www.tarsek.com/moved?to=https%3A%2F%2Fwww.tarsek.com%3A25%2Fport",
    "https://www.tarsek.com/moved?to=data%3Atext%2Fhtml%2Cmoved",
};
size_t g_load = 0;

void nextLoad() {
    if (g_load < kLoads.size())
        g_browser->GetMainFrame()->LoadURL(kLoads[g_load++]);
    else
        g_browser->GetHost()->CloseBrowser(true);
}

class LoadsClient : public CefClient, public CefRequestHandler, public CefLoadHandler, public CefLifeSpanHandler {
public:
    CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
    CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }

    bool OnBeforeBrowse(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest> request, bool) override {
        if (str(request->GetURL()).find("browse-judge=throws") != std::string::npos)
            throw std::runtime_error("the navigation's judge failed");
        return str(request->GetURL()).find("/refused") != std::string::npos;
    }
    void OnResourceRedirect(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString&, CefString& new_url) override {
        if (str(new_url).find("redirect-judge=throws") != std::string::npos)
            throw std::runtime_error("the redirect's judge failed");
        if (str(new_url).find("/dropped") != std::string::npos) new_url = CefString();
    }
    void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, int status) override {
        if (!frame->IsMain()) return;
        emit("load ended " + std::to_string(status) + " " + str(frame->GetURL()));
        nextLoad();
    }
    void OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, ErrorCode code, const CefString&,
                     const CefString& url) override {
        emit("load failed " + std::to_string(code) + " " + str(url) + " showing=" + str(frame->GetURL()));
        nextLoad();
    }
    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override {
        g_browser = browser;
        nextLoad();
    }
    void OnBeforeClose(CefRefPtr<CefBrowser>) override {
        g_browser = nullptr;
        emit("done");
        CefQuitMessageLoop();
    }
    IMPLEMENT_REFCOUNTING(LoadsClient);
};

// --- the network restart scenario ------------------------------------------------------------------
// The client's cookies, one for the session and one kept, carried by the page's fetch; WebKit's
// network process killed and its end seen; the page's next fetch, which starts another, tried again
// as a page would until one is answered, 60 s at most (WebKit fails a request that its web process
// sends before it has heard of the end, without it reaching any server); then a cookie the page
// sets, looked for in the engine's store, with the one the answer set, until both are there or 60 s
// have passed.

// Fetches /counted-echo and prints the "Cookie:" line it answered with the number of tries, then
// runs `answered`; a failed fetch is said and tried again 100 ms later, for 60 s.
std::string echoCookieScript(const std::string& when, const std::string& answered = "") {
    return "(function attempt(tries, until) { fetch('/counted-echo').then(r => r.text()).then(t => {"
           " const m = t.match(/^Cookie: (.*)$/mi);"
           " console.log('fetch " + when + " cookie=[' + (m ? m[1] : '') + '] tries=' + tries); " + answered + " },"
           " e => { console.log('fetch " + when + " failed ' + e);"
           " if (Date.now() < until) setTimeout(() => attempt(tries + 1, until), 100);"
           " else console.log('fetch " + when + " gave up'); }); })(1, Date.now() + 60000)";
}

// Kills WebKit's network processes and waits, 20 s at most, for their end; how many there were.
size_t killNetworkProcesses() {
    size_t killed = 0;
    for (long pid : Vorlyn::Fixture::childProcesses(getpid(), "WebKitNetworkProcess")) {
        const int fd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
        if (fd < 0) continue;
        if (syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0) == 0) {
            pollfd ended{fd, POLLIN, 0};
            if (poll(&ended, 1, 20000) == 1) ++killed;
        }
        close(fd);
    }
    return killed;
}

class RestartClient : public CefClient, public CefLoadHandler, public CefDisplayHandler, public CefLifeSpanHandler {
public:
    CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
    CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }

    void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int) override {
        if (frame->IsMain()) browser->GetMainFrame()->ExecuteJavaScript(echoCookieScript("before"), "", 0);
    }
    bool OnConsoleMessage(CefRefPtr<CefBrowser> browser, const CefString& message, const CefString&, int) override {
        const std::string text = str(message);
        emit("console " + text);
        if (text.rfind("fetch before cookie=", 0) == 0) {
            emit("killed " + std::to_string(killNetworkProcesses()));
            browser->GetMainFrame()->ExecuteJavaScript(
                echoCookieScript("after", "document.cookie = 'late=l1; path=/'; console.log('late set');"), "", 0);
        }
        if (text == "late set") {
            lookingSince_ = std::chrono::steady_clock::now();
            lookForLate(browser);
        }
        return true;
    }
    void OnBeforeClose(CefRefPtr<CefBrowser>) override {
        emit("done");
        CefQuitMessageLoop();
    }

private:
    // Visits the store's cookies for the page until the page's own and its answer's are there, or 60 s
    // have passed.
    void lookForLate(CefRefPtr<CefBrowser> browser) {
        class Visitor : public CefCookieVisitor {
        public:
            explicit Visitor(std::function<void(const std::string&)> done) : done_(std::move(done)) {}
            ~Visitor() override { done_(cookies_); }
            bool Visit(const CefCookie& c, int, int, bool&) override {
                cookies_ += " " + str(c.name) + "=" + str(c.value);
                return true;
            }

        private:
            std::function<void(const std::string&)> done_;
            std::string cookies_;
            IMPLEMENT_REFCOUNTING(Visitor);
        };
        CefRefPtr<RestartClient> self = this;
        CefCookieManager::GetGlobalManager()->VisitUrlCookies(
            "https://www.tarsek.com/", true, new Visitor([self, browser](const std::string& cookies) {
                post(TID_UI, [self, browser, cookies] {
                    const auto waited = std::chrono::steady_clock::now() - self->lookingSince_;
                    const bool both = cookies.find(" late=l1") != std::string::npos &&
                                      cookies.find(" answered=2") != std::string::npos;
                    if (!both && waited < std::chrono::seconds(60)) {
                        post(TID_UI, [self, browser] { self->lookForLate(browser); }, 50);
                        return;
                    }
                    emit("store after " +
                         std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()) +
                         " ms:" + cookies);
                    browser->GetHost()->CloseBrowser(true);
                });
            }));
    }
    std::chrono::steady_clock::time_point lookingSince_;
    IMPLEMENT_REFCOUNTING(RestartClient);
};

// --- the sends scenario -----------------------------------------------------------------------------
// A page that tries each way WebKit has of sending what the web process is not shown, each to a
// host of its own outside the service (all refused by the request handler), and WebSockets to its
// own host (admitted). It ends once the page is through and its beacon and ping were judged.

// The hosts outside the service, by the first label of their names: every one stands for a
// ConnectionWatch port, which no connection may reach.
const std::vector<std::string> kOutsideHosts = {"preconnect",    "prefetch",      "socket",         "frame-socket",
                                                "worker-socket", "worker-fetch",  "shared-worker",  "service-worker",
                                                "beacon",        "ping"};

class SendsClient : public CefClient, public CefRequestHandler, public CefDisplayHandler, public CefLifeSpanHandler {
public:
    CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
    CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }

    bool OnBeforeResourceLoad(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest> request) override {
        const std::string url = str(request->GetURL());
        emit("rh before " + url);
        if (url == "https://beacon.outside.tarsek.com/" || url == "https://ping.outside.tarsek.com/")
            post(TID_UI, [this, url] {
                judged_.insert(url);
                closeWhenThrough();
            });
        return url.find(".outside.tarsek.com/") != std::string::npos;
    }
    bool OnConsoleMessage(CefRefPtr<CefBrowser>, const CefString& message, const CefString&, int) override {
        emit("console " + str(message));
        if (str(message) == "sends done") {
            through_ = true;
            closeWhenThrough();
        }
        return true;
    }
    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override { browser_ = browser; }
    void OnBeforeClose(CefRefPtr<CefBrowser>) override {
        browser_ = nullptr;
        emit("done");
        CefQuitMessageLoop();
    }

private:
    void closeWhenThrough() {
        if (through_ && judged_.size() == 2 && browser_) browser_->GetHost()->CloseBrowser(true);
    }
    // TID_UI
    CefRefPtr<CefBrowser> browser_;
    bool through_ = false;
    std::set<std::string> judged_;
    IMPLEMENT_REFCOUNTING(SendsClient);
};

// Renderer: URL requests of its own to the browser's custom scheme, one after the other.
void rendererRequests(CefRefPtr<CefBrowser> browser) {
    CefRequest::HeaderMap h;
    h.emplace("X-Renderer", "1");
    CefRefPtr<CefRequest> r = makeRequest("reqsign://H/renderer", "POST", h);
    r->SetPostData(bytesBody("from-renderer"));
    CefRefPtr<Recorder> rec = new Recorder("renderer", [browser] {
        // Cancelled while the handler waits: the handler's Cancel follows in the browser.
        CefRefPtr<Recorder> hang = new Recorder("renderer-cancel", [browser] {
            browser->SendProcessMessage(PID_BROWSER, CefProcessMessage::Create("requests-done"));
            // Still running when the renderer ends: the browser cancels it.
            CefURLRequest::Create(makeRequest("reqsign://H/hang-until-death"), new Recorder("orphan", nullptr));
        });
        CefRefPtr<CefURLRequest> u = CefURLRequest::Create(makeRequest("reqsign://H/hang"), hang.get());
        u->Cancel();
    });
    CefURLRequest::Create(r, rec.get());
}

void cookieChecks() {
    CefRefPtr<CefCookieManager> m = CefCookieManager::GetGlobalManager();
    CefCookie c;
    c.name = "sid";
    c.value = "v1";
    emit("cookie ui-set=" + std::to_string(m->SetCookie("https://www.tarsek.com/", c)));
    post(TID_IO, [m] {
        CefCookie c;
        c.name = "sid";
        c.value = "v1";
        bool ok = m->SetCookie("https://www.tarsek.com/", c);
        CefCookie mismatch = c;
        mismatch.domain = "other.tarsek.de";
        CefCookie suffix = c;
        suffix.domain = ".com";
        CefCookie badName = c;
        badName.name = "bad name";
        emit("cookie io-set=" + std::to_string(ok) + " mismatch=" + std::to_string(m->SetCookie("https://www.tarsek.com/", mismatch)) +
             " suffix=" + std::to_string(m->SetCookie("https://www.tarsek.com/", suffix)) +
             " badname=" + std::to_string(m->SetCookie("https://www.tarsek.com/", badName)) +
             " ftp=" + std::to_string(m->SetCookie("ftp://www.tarsek.com/", c)));
        post(TID_UI, runNext);
    });
}

class App : public EngineApp {
public:
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId,
                                  CefRefPtr<CefProcessMessage> message) override {
        if (str(message->GetName()) == "requests") rendererRequests(browser);
        return true;
    }
    void OnRegisterCustomSchemes(CefRefPtr<CefSchemeRegistrar> r) override {
        r->AddCustomScheme("reqsign", false, false, false);
    }
    void OnContextInitialized() override {
        CefRegisterSchemeHandlerFactory("reqsign", "", new EchoFactory);
        if (g_scenario == "requests") cookieChecks();
        if (g_scenario == "page-without-rules" || g_scenario == "page-without-ca")
            CefBrowserHost::CreateBrowser(CefWindowInfo(), new UnconfiguredClient,
                                          "https://www.tarsek.com/app/page.html", CefBrowserSettings());
        if (g_boundClient)
            CefBrowserHost::CreateBrowser(CefWindowInfo(), g_boundClient,
                                          "https://www.tarsek.com/huge-page?shape=" + g_scenario.substr(10),
                                          CefBrowserSettings());
        if (g_memoryClient) g_memoryClient->start(g_scenario.rfind("memory-two-", 0) == 0);
        if (g_scenario == "loads")
            CefBrowserHost::CreateBrowser(CefWindowInfo(), new LoadsClient, "", CefBrowserSettings());
        if (g_scenario == "replace-endless")
            CefBrowserHost::CreateBrowser(CefWindowInfo(), new ReplaceClient, "https://www.tarsek.com/endless-page",
                                          CefBrowserSettings());
        startQueueScenario(g_scenario);
        if (g_scenario == "sends")
            CefBrowserHost::CreateBrowser(CefWindowInfo(), new SendsClient, "https://www.tarsek.com/app/sends.html",
                                          CefBrowserSettings());
        if (g_scenario == "network-restart")
            post(TID_IO, [] {
                CefRefPtr<CefCookieManager> m = CefCookieManager::GetGlobalManager();
                CefCookie session;
                session.name = "session";
                session.value = "s1";
                CefCookie kept;
                kept.name = "kept";
                kept.value = "k1";
                kept.has_expires = true;
                kept.expires.year = 2037;
                kept.expires.month = 1;
                kept.expires.day_of_month = 1;
                emit("cookie set=" + std::to_string(m->SetCookie("https://www.tarsek.com/", session)) +
                     std::to_string(m->SetCookie("https://www.tarsek.com/", kept)));
                post(TID_UI, [] {
                    CefBrowserHost::CreateBrowser(CefWindowInfo(), new RestartClient, "https://www.tarsek.com/page",
                                                  CefBrowserSettings());
                });
            });
        if (g_scenario == "page") {
            // The page may read what the browser's custom scheme answers on this host only.
            CefAddCrossOriginWhitelistEntry("https://www.tarsek.com", "reqsign", "H", false);
            // A cookie the client sets is the page's too.
            post(TID_IO, [] {
                CefCookie c;
                c.name = "native";
                c.value = "n1";
                emit("cookie native-set=" +
                     std::to_string(CefCookieManager::GetGlobalManager()->SetCookie("https://www.tarsek.com/", c)));
                post(TID_UI, [] {
                    CefBrowserHost::CreateBrowser(CefWindowInfo(), new PageClient,
                                                  "https://www.tarsek.com/app/page.html", CefBrowserSettings());
                });
            });
        }
    }
    IMPLEMENT_REFCOUNTING(App);
};

}  // namespace

namespace EngineTestApp {

CefRefPtr<CefApp> makeApp() { return new App; }

int browserMain(int argc, char* argv[]) {
    readRole(argc, argv);
    CefRefPtr<App> app = new App;
    CefMainArgs childArgs(argc, argv);
    int code = CefExecuteProcess(childArgs, app.get(), nullptr);
    if (code >= 0) return code;
    if (argc < 3) return 2;
    std::string certs = argv[1];
    g_scenario = argv[2];
    char tmpl[] = "/tmp/cef-net-XXXXXX";
    g_tmp = mkdtemp(tmpl);

    if (g_scenario.rfind("huge-page-", 0) == 0) {
        g_boundClient = new BoundClient;
        whenHugePageEnds([](bool whole) { g_boundClient->serverEnded(whole); });
    }
    if (g_scenario.rfind("memory-", 0) == 0) {
        const std::string shape = g_scenario.substr(g_scenario.rfind("memory-two-", 0) == 0 ? 11 : 7);
        g_memoryClient = new MemoryClient(shape);
        whenHugePageEnds([](bool) { g_memoryClient->serverEnded(); });
    }
    int closed = closedPort();
    HttpsServer good(certs, "server"), wrong(certs, "wronghost"), expired(certs, "expired"),
        selfSigned(certs, "selfsigned");
    RawServer raw;
    auto map = [](const std::string& host, int port) { return "MAP " + host + " 127.0.0.1:" + std::to_string(port); };
    std::string rules = map("www.tarsek.com", good.port()) + "," + map("wronghost.tarsek.com", wrong.port()) + "," +
                        map("expired.tarsek.com", expired.port()) + "," + map("selfsigned.tarsek.com", selfSigned.port()) +
                        "," + map("raw.tarsek.com", raw.port()) + "," + map("api.tarsek.com", good.port()) +
                        ",MAP nowhere.tarsek.com ~NOTFOUND";
    // The load queue's answers that take their time come from a server of their own, so that they
    // never hold up the pages' own.
    std::unique_ptr<HttpsServer> slow;
    if (isQueueScenario(g_scenario)) {
        slow.reset(new HttpsServer(certs, "server"));
        rules += "," + map("slow.tarsek.com", slow->port());
    }
    std::unique_ptr<ConnectionWatch> outside;
    if (g_scenario == "sends") {
        outside.reset(new ConnectionWatch(kOutsideHosts));
        for (const std::string& name : kOutsideHosts)
            rules += "," + map(name + ".outside.tarsek.com", outside->port(name));
    }
    std::vector<std::string> words = {argv[0], "--host-resolver-rules=" + rules, "--extra-ca-file=" + certs + "/ca.pem",
                                      "--net-idle-timeout-ms=" + std::to_string(kIdleTimeoutMs)};
    // A limit reached sooner than the machine's, which a sanitized web process nears slowly; a
    // working page has the machine's.
    if (g_boundClient || (g_memoryClient && g_scenario != "memory-working"))
        words.push_back("--web-process-memory-limit-mb=" +
                        std::to_string(g_scenario == "huge-page-image" ? kBoundImageWebMiB : kBoundWebMiB));
    if ((g_memoryClient && g_scenario == "memory-two-network-bomb") || g_scenario == "huge-page-script")
        words.push_back("--network-process-memory-limit-mb=" + std::to_string(kBoundNetworkMiB));
    // The test configuration's switches taken away, all or the authority alone.
    if (g_scenario == "page-without-rules") words.resize(1);
    if (g_scenario == "page-without-ca") words.erase(words.begin() + 2);
    std::vector<char*> av;
    for (auto& w : words) av.push_back(&w[0]);
    av.push_back(nullptr);

    if (g_scenario == "requests") {
        CefTestUseManualClock();
        requestScenario(good.port(), raw.port(), closed);
    }
    CefSettings settings;
    settings.user_agent = "TarsekTest/1.0";
    settings.no_sandbox = true;
    settings.log_severity = LOGSEVERITY_WARNING;
    // WebKit keeps a page's console to itself in a session that stores nothing: the page gets a
    // data folder of the run's own.
    if (g_scenario == "page" || g_scenario == "sends" || g_scenario == "network-restart")
        settings.cache_path = g_tmp + "/cache";
    CefMainArgs args(static_cast<int>(av.size()) - 1, av.data());
    if (!CefInitialize(args, settings, app.get(), nullptr)) return 3;
    CefRunMessageLoop();
    CefShutdown();
    g_steps.clear();
    app = nullptr;
    std::string cleanup = "rm -rf " + g_tmp;
    if (system(cleanup.c_str()) != 0) {}
    emit("end");
    return 0;
}

}  // namespace EngineTestApp
