/*
 * Connects the users of the network to Load: frame documents, CefURLRequests of this process and
 * requests sent by renderers. Each kind has its own LoadSink, which turns load events into a
 * callback, calls on the request object or frames to the renderer. Work from other threads is
 * posted to TID_IO, where loads run and where the table of renderer loads is kept without a lock.
 * networkStart must come first and networkShutdown last, as they open and flush the cookie store
 * and start and stop the transfer driver.
 */
#include "platform/cef/engine/Network.h"

#include <algorithm>
#include <future>
#include <map>

#include "platform/cef/engine/BrowserImpl.h"
#include "platform/cef/engine/CookieStore.h"
#include "platform/cef/engine/CurlDriver.h"
#include "platform/cef/engine/DocumentLoader.h"
#include "platform/cef/engine/Engine.h"
#include "platform/cef/engine/EngineLog.h"
#include "platform/cef/engine/HtmlScanner.h"
#include "platform/cef/engine/NetConfig.h"
#include "platform/cef/engine/NetLoad.h"
#include "platform/cef/engine/TaskQueue.h"
#include "platform/cef/engine/UrlRequestImpl.h"

namespace cef_engine {
namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Reports a load to a CefURLRequest of this process.
class UrlRequestSink : public LoadSink {
public:
    explicit UrlRequestSink(CefRefPtr<UrlRequestImpl> request) : request_(request) {}
    // A cancelled load drops its sink without onComplete, so the destructor is what tells the
    // request that nothing more will come. It also runs after a normal completion, following
    // deliverComplete.
    ~UrlRequestSink() override { request_->abandon(); }
    void onUploadProgress(int64 current, int64 total) override { request_->deliverUploadProgress(current, total); }
    void onResponse(const ResponseData& r, int64 length) override { request_->deliverResponse(r, length); }
    void onData(const char* data, size_t size) override { request_->deliverData(std::string(data, size)); }
    void onComplete(int error) override { request_->deliverComplete(error); }

private:
    CefRefPtr<UrlRequestImpl> request_;
};

// The loads a renderer asked for, by renderer and request id (TID_IO only).
typedef std::pair<const RendererHost*, int> RendererKey;
std::map<RendererKey, std::weak_ptr<Load>>& rendererLoads() {
    // Weak entries: the running set in NetLoad owns the loads, and this table only finds them for
    // a cancel.
    static auto* m = new std::map<RendererKey, std::weak_ptr<Load>>;
    return *m;
}

// Reports a load back to the renderer that asked for it.
class RendererSink : public LoadSink {
public:
    RendererSink(std::weak_ptr<RendererHost> host, RendererKey key) : host_(std::move(host)), key_(key) {}
    void onUploadProgress(int64 current, int64 total) override {
        // Byte counts cross as doubles, which hold whole numbers exactly up to 2^53; an unknown
        // length of -1 survives as well.
        send(Kind::UrlUpload, ArgsBuilder().add(key_.second).add(static_cast<double>(current)).add(static_cast<double>(total)).list());
    }
    void onResponse(const ResponseData& r, int64 length) override {
        send(Kind::UrlResponse, ArgsBuilder().add(key_.second).add(responseToList(r)).add(static_cast<double>(length)).list());
    }
    void onData(const char* data, size_t size) override {
        send(Kind::UrlData, ArgsBuilder().add(key_.second).add(CefBinaryValue::Create(data, size)).list());
    }
    void onComplete(int error) override {
        // Removed before the renderer is told, so a late UrlCancel for this id finds no entry.
        rendererLoads().erase(key_);
        send(Kind::UrlComplete, ArgsBuilder().add(key_.second).add(error).list());
    }

private:
    void send(Kind kind, CefRefPtr<CefListValue> args) {
        // With the renderer gone the event is dropped; the sink does not keep its host alive.
        if (auto h = host_.lock()) h->send(kind, args.get());
    }
    std::weak_ptr<RendererHost> host_;
    RendererKey key_;
};

// Collects a frame document, with the URL it was finally answered from.
class DocumentSink : public LoadSink {
public:
    DocumentSink(CefRefPtr<CefRequest> request, DocumentDone done) : request_(request), done_(std::move(done)) {}
    void onUploadProgress(int64, int64) override {}
    void onResponse(const ResponseData& r, int64) override {
        result_.status = r.status;
        result_.mimeType = r.mimeType;
        for (const auto& h : r.headers) {
            // The first Content-Type line decides. Only its charset is used, as the mime type was
            // already taken from the response itself.
            if (lower(h.first) != "content-type") continue;
            std::string mimeType;
            splitContentType(h.second, mimeType, result_.charset);
            break;
        }
    }
    void onData(const char* data, size_t size) override { result_.body.append(data, size); }
    void onComplete(int error) override {
        // Runs for failures too, with whatever body had arrived by then. A cancelled load does not
        // get here, so `done` is not called for it.
        result_.error = error;
        // The load's own request follows its redirects.
        result_.url = request_->GetURL().ToString();
        // Moved to a local so that what the callback captured is released when this call ends, not
        // when the sink goes.
        DocumentDone done = std::move(done_);
        done(std::move(result_));
    }

private:
    CefRefPtr<CefRequest> request_;
    DocumentDone done_;
    DocumentResult result_;
};

// A cookie line written by a page's script: stored like a Set-Cookie of the document's URL,
// except that script cannot write an HttpOnly cookie.
void storeScriptCookie(const std::string& url, const std::string& line) {
    std::string scheme = schemeOf(url);
    if (scheme != "http" && scheme != "https") return;
    // Only the part after the first ';' is searched: "httponly=1; path=/" is stored, "a=b;
    // HttpOnly" is refused.
    size_t attributes = line.find(';');
    if (attributes != std::string::npos && lower(line.substr(attributes)).find("httponly") != std::string::npos) {
        log(LOGSEVERITY_WARNING, "cookie written by the page of " + url + " refused: HttpOnly");
        return;
    }
    CookieStore::instance().storeFromHeader(url, line);
}

// The TID_IO half of a UrlStart frame. Browser and frame are looked up here, when the load really
// begins, since either may have gone while the task was queued.
void startRendererLoad(std::weak_ptr<RendererHost> host, int id, bool page, int browserId, int64 frameId,
                       CefRefPtr<CefRequest> request) {
    LoadParams params;
    params.request = request;
    params.page = page;
    RendererKey key(host.lock().get(), id);
    // The renderer went away before the task ran, so nobody is left to answer.
    if (!key.first) return;
    auto sink = std::make_shared<RendererSink>(host, key);
    if (page) {
        std::shared_ptr<BrowserContext> ctx = browserContext();
        CefRefPtr<BrowserImpl> browser = ctx ? ctx->findBrowser(browserId) : nullptr;
        if (!browser) {
            log(LOGSEVERITY_WARNING, "page load for unknown browser " + std::to_string(browserId) + " refused");
            // Ends the request on the renderer's side through the usual path; without it the
            // renderer would wait for an answer that never comes.
            sink->onComplete(ERR_FAILED);
            return;
        }
        params.browser = browser.get();
        params.frame = browser->GetFrame(frameId);
        if (!params.frame) {
            // A frame the renderer never announced, or one already gone with its parent's document.
            log(LOGSEVERITY_WARNING, "page load for unknown frame " + std::to_string(frameId) + " of browser " +
                                         std::to_string(browserId) + " refused");
            sink->onComplete(ERR_FAILED);
            return;
        }
        params.documentUrl = params.frame ? params.frame->GetURL().ToString() : std::string();
        params.cookies = true;
    } else {
        // Page loads carry cookies unconditionally, other loads only when the request's flags ask
        // for them.
        params.cookies = (request->GetFlags() & UR_FLAG_ALLOW_COOKIES) != 0;
    }
    std::shared_ptr<Load> load = Load::start(std::move(params), sink);
    // Load::start can complete the load before returning, and the sink has then already erased its
    // key. Adding it now would leave a dead entry behind.
    if (!load->finished()) rendererLoads()[key] = load;
}

}  // namespace

void networkStart(BrowserContext& ctx) {
    NetConfig config = netConfigFromCommandLine();
    config.userAgent = ctx.settings.user_agent.ToString();
    setNetConfig(config);
    // Settings and cookies are put in place before the driver's start is posted, so they are there
    // before it runs.
    CookieStore::instance().open(ctx.settings.cache_path.ToString());
    postFunction(TID_IO, [] { CurlDriver::startUp(); });
}

void networkShutdown() {
    // Shared with the task, so the promise is still alive while set_value returns, even if the
    // waiting thread has already left this function.
    auto stopped = std::make_shared<std::promise<void>>();
    std::future<void> done = stopped->get_future();
    bool posted = postFunction(TID_IO, [stopped] {
        // Loads go first, so their jobs are cancelled while the driver is still up.
        cancelAllLoads();
        rendererLoads().clear();
        CurlDriver::shutdown();
        stopped->set_value();
    });
    // Blocks until TID_IO has stopped everything, so this must not be called on TID_IO itself. If
    // the task was not accepted there is nothing to wait for, and waiting would never end.
    if (posted) done.wait();
    CookieStore::instance().flush();
    CookieStore::instance().clear();
}

void loadFrameDocument(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& url,
                       const std::string& referrer, DocumentDone done) {
    DocumentResult builtIn;
    // about:blank, data: and file: documents are never filtered.
    if (loadBuiltInDocument(url.ToString(), builtIn)) {
        builtIn.url = url.ToString();
        done(std::move(builtIn));
        return;
    }
    LoadParams params;
    // A missing frame counts as the main one. The copy is writable, because callbacks and
    // redirects change it.
    params.request = copyRequest(makeRequest(url, false), false, frame && !frame->IsMain() ? RT_SUB_FRAME : RT_MAIN_FRAME,
                                 TT_EXPLICIT);
    params.page = true;
    params.browser = browser;
    params.frame = frame;
    params.documentUrl = referrer;
    params.cookies = true;
    // The sink shares this very object with the load; that is how it learns the final URL. Taken
    // out before params is moved away.
    CefRefPtr<CefRequest> request = params.request;
    Load::start(std::move(params), std::make_shared<DocumentSink>(request, std::move(done)));
}

CefRefPtr<CefURLRequest> startBrowserUrlRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefURLRequestClient> client,
                                                CefThreadId thread) {
    // Two copies with separate roles: the read-only one is what the URL request object holds,
    // while `sent` belongs to the load and is rewritten by redirects.
    CefRefPtr<UrlRequestImpl> impl = new UrlRequestImpl(copyRequest(request, true), client, thread);
    CefRefPtr<CefRequest> sent = copyRequest(request, false);
    // Filled and read only by tasks on TID_IO, so it needs no lock. It is weak because the load
    // owns a sink that owns the request, and a strong reference from the request's cancel hook
    // would close a cycle.
    auto holder = std::make_shared<std::weak_ptr<Load>>();
    impl->setCancelHook([holder] {
        postFunction(TID_IO, [holder] {
            if (auto load = holder->lock()) load->cancel();
        });
    });
    bool posted = postFunction(TID_IO, [impl, sent, holder] {
        // Cancelled before the load existed: the hook would find the holder empty, so the load
        // must not be started here.
        if (impl->cancelled()) return;
        LoadParams params;
        params.request = sent;
        params.cookies = (sent->GetFlags() & UR_FLAG_ALLOW_COOKIES) != 0;
        *holder = Load::start(std::move(params), std::make_shared<UrlRequestSink>(impl));
    });
    // TID_IO no longer takes tasks, so no load will run and the caller gets null instead of a
    // request that never completes.
    if (!posted) return nullptr;
    return impl.get();
}

// Must name the same kinds as the branches of handleRendererNetworkFrame; a kind listed only here
// would be logged there as malformed.
bool isNetworkFrame(Kind kind) {
    return kind == Kind::UrlStart || kind == Kind::UrlCancel || kind == Kind::CookieRequest || kind == Kind::CookieSet;
}

// Each branch tests kind and argument shape together, so a frame of a known kind with wrong
// arguments matches none and ends at the log line at the bottom. Cookie frames are dealt with
// during the call; loads are started and cancelled by tasks on TID_IO.
void handleRendererNetworkFrame(const std::shared_ptr<RendererHost>& host, Frame& frame) {
    CefListValue* a = frame.args.get();
    std::weak_ptr<RendererHost> weak = host;
    if (frame.kind == Kind::UrlCancel && hasShape(a, {VTYPE_INT})) {
        RendererKey key(host.get(), a->GetInt(0));
        postFunction(TID_IO, [key] {
            auto it = rendererLoads().find(key);
            if (it == rendererLoads().end()) return;
            std::shared_ptr<Load> load = it->second.lock();
            // Erased here because cancel() drops the sink without onComplete, which would
            // otherwise remove the entry.
            rendererLoads().erase(it);
            if (load) load->cancel();
        });
        return;
    }
    // document.cookie: answered here, in arrival order, so a page reads what it wrote before.
    if (frame.kind == Kind::CookieRequest && hasShape(a, {VTYPE_INT, VTYPE_INT, VTYPE_STRING})) {
        std::string cookies = CookieStore::instance().cookieHeader(a->GetString(2).ToString(), false);
        host->send(Kind::DialogReply, ArgsBuilder().add(a->GetInt(0)).add(true).add(CefString(cookies)).list());
        return;
    }
    if (frame.kind == Kind::CookieSet && hasShape(a, {VTYPE_INT, VTYPE_STRING, VTYPE_STRING})) {
        storeScriptCookie(a->GetString(1).ToString(), a->GetString(2).ToString());
        return;
    }
    if (frame.kind == Kind::UrlStart &&
        hasShape(a, {VTYPE_INT, VTYPE_BOOL, VTYPE_INT, VTYPE_DOUBLE, VTYPE_INT, VTYPE_LIST})) {
        int id = a->GetInt(0);
        int type = a->GetInt(4);
        std::string error;
        CefRefPtr<CefRequest> request =
            requestFromList(a->GetList(5).get(),
                            type >= RT_MAIN_FRAME && type <= RT_XHR ? static_cast<cef_resource_type_t>(type) : RT_SUB_RESOURCE,
                            &error);
        if (request) {
            bool page = a->GetBool(1);
            int browserId = a->GetInt(2);
            int64 frameId = static_cast<int64>(a->GetDouble(3));
            // Captures the weak pointer, so a queued start does not prolong the renderer's life.
            postFunction(TID_IO, [weak, id, page, browserId, frameId, request] {
                startRendererLoad(weak, id, page, browserId, frameId, request);
            });
            return;
        }
        log(LOGSEVERITY_ERROR, "URL request from the renderer dropped: " + error);
        // The id was readable even though the request was not, so the renderer can be told that
        // this request failed.
        host->send(Kind::UrlComplete, ArgsBuilder().add(id).add(static_cast<int>(ERR_INVALID_ARGUMENT)).list());
        return;
    }
    log(LOGSEVERITY_ERROR, std::string("malformed ") + kindName(frame.kind) + " from the renderer dropped");
}

void rendererNetworkGone(const RendererHost* host) {
    // The host may be destroyed by the time this runs; its address is only compared with the keys.
    postFunction(TID_IO, [host] {
        auto& loads = rendererLoads();
        std::vector<std::shared_ptr<Load>> cancel;
        // Entries are erased first and the loads cancelled afterwards, so nothing a cancel sets
        // off can disturb the iteration. The collected strong references keep the loads alive in
        // between.
        for (auto it = loads.begin(); it != loads.end();) {
            if (it->first.first == host) {
                if (auto l = it->second.lock()) cancel.push_back(l);
                it = loads.erase(it);
            } else {
                ++it;
            }
        }
        for (auto& l : cancel) l->cancel();
    });
}

}  // namespace cef_engine
