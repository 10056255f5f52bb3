#include "cef/engine/network/ServedLoads.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "cef/engine/network/CrossOriginWhitelist.h"
#include "cef/engine/network/Load.h"
#include "cef/engine/network/OriginPolicy.h"
#include "cef/engine/network/RequestImpl.h"
#include "cef/engine/network/ResourceAsks.h"
#include "cef/engine/network/SchemeStream.h"
#include "cef/engine/network/SoupHeaders.h"
#include "cef/engine/network/UrlUtil.h"
#include "cef/engine/runtime/CustomSchemes.h"
#include "cef/engine/runtime/EngineLog.h"
#include "cef/engine/runtime/Tasks.h"
#include "text/Ascii.h"

namespace cef_engine {
namespace {

// WebKit's request, released on its own thread whichever thread lets go of it last.
class SchemeRequestRef {
public:
    explicit SchemeRequestRef(WebKitURISchemeRequest* r) : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(r))) {}
    ~SchemeRequestRef() {
        // Copied out because the posted function runs after this object is gone.
        WebKitURISchemeRequest* r = request_;
        postToMainLoop([r] { g_object_unref(r); });
    }
    SchemeRequestRef(const SchemeRequestRef&) = delete;
    SchemeRequestRef& operator=(const SchemeRequestRef&) = delete;
    WebKitURISchemeRequest* get() const { return request_; }

private:
    WebKitURISchemeRequest* const request_;
};

// Fails WebKit's request before any answer was given. TID_UI.
void failRequest(WebKitURISchemeRequest* request, int error) {
    const char* name = cef_errorcode_name(static_cast<cef_errorcode_t>(error));
    // WebKit tells a load's failure with the error's domain and code, which alone name a time-out.
    GError* e = error == ERR_ABORTED
                    ? g_error_new_literal(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, ServedLoads::kCancelledText)
                : error == ERR_TIMED_OUT ? g_error_new_literal(G_IO_ERROR, G_IO_ERROR_TIMED_OUT, name)
                                         : g_error_new_literal(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, name);
    webkit_uri_scheme_request_finish_error(request, e);
    g_error_free(e);
}

// Names the two lines that grant a page access. onResponse drops them from the source's answer and
// sets its own, so access follows the engine's judgement alone.
bool isCorsHeader(const std::string& name) {
    return Text::equalsIgnoringAsciiCase(name, "access-control-allow-origin") ||
           Text::equalsIgnoringAsciiCase(name, "access-control-allow-credentials");
}

// One request WebKit handed over: the Load's sink on TID_IO, WebKit's answer on TID_UI.
class Served : public LoadSink, public std::enable_shared_from_this<Served> {
public:
    // `pageOrigin` is the origin whose reading OriginPolicy judges, with `whitelist`; `allowOrigin`
    // what the answer then names as allowed.
    Served(WebKitURISchemeRequest* request, std::string pageOrigin, std::string allowOrigin,
           const CrossOriginWhitelist& whitelist)
        : request_(std::make_shared<SchemeRequestRef>(request)),
          pageOrigin_(std::move(pageOrigin)),
          allowOrigin_(std::move(allowOrigin)),
          whitelist_(whitelist) {}

    // TID_IO.
    void start(LoadParams params) {
        // Passed by address, so the whitelist must outlive the load.
        params.whitelist = &whitelist_;
        std::shared_ptr<Load> load = Load::start(std::move(params), shared_from_this());
        // The load may already have finished when start() returns; load_ then stays empty.
        if (!load->finished()) load_ = load;
    }

    void onUploadProgress(int64, int64) override {}
    // A resource handler waits while the stream is full; the network does not, up to the backlog's
    // limit.
    bool ready() override { return backlog_.empty(); }

    void onResponse(const ResponseData& response, int64 contentLength) override {
        // Weak, because this object owns the stream and the stream owns the callback: a strong
        // pointer would keep both alive for ever.
        std::weak_ptr<Served> weak = weak_from_this();
        stream_ = SchemeStream::create(ServedLoads::kStreamCapacity, [weak] {
            // The callback runs on the reader's thread, while the backlog belongs to TID_IO, so
            // the work is posted there.
            postFunction(TID_IO, [weak] {
                if (auto s = weak.lock()) s->flush();
            });
        });
        if (!stream_) {
            // Cancelling may release the last other hold on this object, and finishWith() still
            // needs request_.
            std::shared_ptr<Served> self = shared_from_this();
            cancelLoad();
            finishWith(ERR_FAILED);
            return;
        }
        // From here on WebKit's request counts as answered, so onComplete() reports an error
        // through the stream instead of finishing the request a second time.
        answered_ = true;
        // Judged by the URL that finally answered, which after a redirect may belong to another
        // origin than the one asked. Without a page origin nothing is readable.
        const bool readable =
            !pageOrigin_.empty() && mayReadResponse(pageOrigin_, response.url, response, whitelist_.entries());
        // The posted function takes copies and not `this`, so the answer reaches WebKit even if
        // this object ends first.
        std::shared_ptr<SchemeRequestRef> request = request_;
        std::shared_ptr<SchemeStream> stream = stream_;
        std::string origin = allowOrigin_;
        postToMainLoop([request, stream, response, contentLength, readable, origin] {
            GInputStream* body = stream->openReader();
            WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(body, contentLength);
            // The response holds its own reference. Keeping this one would stop the stream from
            // closing when WebKit drops it, and the load would never learn that its reader left.
            g_object_unref(body);
            webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status),
                                                  response.statusText.empty() ? nullptr : response.statusText.c_str());
            SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
            for (const auto& h : response.headers)
                if (!isCorsHeader(h.first)) soup_message_headers_append(headers, h.first.c_str(), h.second.c_str());
            if (readable) {
                soup_message_headers_replace(headers, "Access-Control-Allow-Origin", origin.c_str());
                soup_message_headers_replace(headers, "Access-Control-Allow-Credentials", "true");
                // All of it: with credentials "*" would name no header.
                std::string names;
                // Lists the names themselves, so lines X-A and X-B give "X-A, X-B". A name
                // received twice is listed twice, which does no harm in this header.
                for (const auto& h : response.headers)
                    if (!isCorsHeader(h.first)) names += (names.empty() ? "" : ", ") + h.first;
                if (!names.empty()) soup_message_headers_replace(headers, "Access-Control-Expose-Headers", names.c_str());
            }
            // WebKit takes the mime type for itself, but shows the page only the header lines.
            if (!response.mimeType.empty() && !soup_message_headers_get_one(headers, "Content-Type"))
                soup_message_headers_append(headers, "Content-Type", response.mimeType.c_str());
            // The response takes ownership of `headers`, so they are not freed here.
            webkit_uri_scheme_response_set_http_headers(answer, headers);
            if (!response.mimeType.empty()) webkit_uri_scheme_response_set_content_type(answer, response.mimeType.c_str());
            webkit_uri_scheme_request_finish_with_response(request->get(), answer);
            g_object_unref(answer);
        });
    }

    void onData(const char* data, size_t size) override {
        if (!stream_) return;
        // Once anything waits in the backlog, new bytes must queue behind it; writing them
        // straight to the stream would put them ahead of older ones.
        if (backlog_.empty()) {
            SchemeStream::Write w = stream_->write(data, size);
            if (w == SchemeStream::Write::Taken) return;
            if (w == SchemeStream::Write::Gone) {
                // This may release the last hold on the object, so nothing of it is touched
                // afterwards.
                readerGone();
                return;
            }
        }
        // Reached when the stream was full or older bytes already wait. The data is copied, as the
        // caller's buffer is only lent for the call.
        backlogBytes_ += size;
        backlog_.emplace_back(data, size);
        if (backlogBytes_ > ServedLoads::kMaxBacklogBytes) {
            log(LOGSEVERITY_ERROR, "served load's answer read too slowly: over " +
                                       std::to_string(ServedLoads::kMaxBacklogBytes) + " bytes waiting; the load fails");
            std::shared_ptr<Served> self = shared_from_this();
            backlog_.clear();
            backlogBytes_ = 0;
            cancelLoad();
            // What the stream already holds is still read before this error; only the backlog is
            // lost.
            stream_->fail(G_IO_ERROR_NO_SPACE, "the answer was read too slowly");
        }
    }

    // Also called by serve() with no load behind it, to refuse a request: answered_ is then false
    // and the error goes straight to WebKit.
    void onComplete(int error) override {
        load_.reset();
        if (!answered_) {
            // A load that ends without error but gave no response leaves nothing to answer with,
            // so it becomes an empty-response error.
            finishWith(error == ERR_NONE ? ERR_EMPTY_RESPONSE : error);
            return;
        }
        completed_ = true;
        endError_ = error;
        // The load lets go of its sink now; what waits for the reader must still reach it.
        keepAlive_ = shared_from_this();
        flush();
    }

    // TID_IO: moves what waits into the stream as far as it takes it; ends the stream after it.
    void flush() {
        if (!stream_) return;
        while (!backlog_.empty()) {
            SchemeStream::Write w = stream_->write(backlog_.front().data(), backlog_.front().size());
            // The chunk stays at the front. Full has also made the stream owe a callback, which
            // brings control back here.
            if (w == SchemeStream::Write::Full) return;
            if (w == SchemeStream::Write::Gone) {
                readerGone();
                return;
            }
            backlogBytes_ -= backlog_.front().size();
            backlog_.pop_front();
        }
        if (!completed_) {
            // The load is resumed only with an empty backlog, the same condition ready() reports.
            if (auto load = load_.lock()) load->resume();
            return;
        }
        // Reached only when the load is over and the backlog is empty, so the end or the error
        // follows the last byte.
        if (endError_ == ERR_NONE)
            stream_->end();
        else
            stream_->fail(G_IO_ERROR_FAILED, cef_errorcode_name(static_cast<cef_errorcode_t>(endError_)));
        // Comes last, since it may drop the final hold on this object unless the caller has one.
        keepAlive_.reset();
    }

private:
    void readerGone() {
        // Keeps the object alive through cancelLoad() and the reset of keepAlive_ below.
        std::shared_ptr<Served> self = shared_from_this();
        backlog_.clear();
        backlogBytes_ = 0;
        cancelLoad();
        keepAlive_.reset();
    }
    // The load lets go of its sink, which may be the last hold on this: the caller holds one until
    // it is done with this.
    void cancelLoad() {
        std::shared_ptr<Load> load = load_.lock();
        // Emptied before cancel(), so a call that comes back through the sink finds no load to
        // cancel again.
        load_.reset();
        if (load) load->cancel();
    }
    void finishWith(int error) {
        // Captures the request and not `this`, so the failure is delivered even if this object is
        // gone by then.
        std::shared_ptr<SchemeRequestRef> request = request_;
        postToMainLoop([request, error] { failRequest(request->get(), error); });
    }

    const std::shared_ptr<SchemeRequestRef> request_;
    const std::string pageOrigin_;
    const std::string allowOrigin_;
    const CrossOriginWhitelist& whitelist_;
    // Weak, because the load holds this object as its sink.
    std::weak_ptr<Load> load_;
    std::shared_ptr<SchemeStream> stream_;
    // Chunks the stream refused, oldest first; backlogBytes_ is the sum of their sizes and must
    // change with it.
    std::deque<std::string> backlog_;
    size_t backlogBytes_ = 0;
    bool answered_ = false;
    bool completed_ = false;
    int endError_ = ERR_NONE;
    // Set from the load's end until the stream has ended.
    std::shared_ptr<Served> keepAlive_;
};

// Reads the body WebKit hands over, on TID_UI without blocking, up to kMaxBodyBytes.
class BodyReader {
public:
    typedef std::function<void(std::optional<std::string> body)> Done;
    static void read(GInputStream* stream, std::string what, Done done) {
        auto* r = new BodyReader;
        // Its own reference, so the caller may release the stream while reads are still pending.
        r->stream_ = G_INPUT_STREAM(g_object_ref(stream));
        r->what_ = std::move(what);
        r->done_ = std::move(done);
        r->next();
    }

private:
    ~BodyReader() { g_object_unref(stream_); }
    void next() {
        g_input_stream_read_async(stream_, buffer_, sizeof buffer_, G_PRIORITY_DEFAULT, nullptr, onRead, this);
    }
    static void onRead(GObject*, GAsyncResult* result, gpointer self) {
        auto* r = static_cast<BodyReader*>(self);
        GError* error = nullptr;
        gssize n = g_input_stream_read_finish(r->stream_, result, &error);
        // `n > 0` comes first, as an error's -1 would turn into a huge size in the cast. A body of
        // exactly kMaxBodyBytes still passes; a piece that would exceed it is not appended.
        if (n > 0 && r->body_.size() + static_cast<size_t>(n) <= ServedLoads::kMaxBodyBytes) {
            r->body_.append(r->buffer_, static_cast<size_t>(n));
            r->next();
            return;
        }
        std::optional<std::string> body;
        // The end of the stream. An empty body is still a body here, distinct from the missing
        // value that means failure.
        if (n == 0) {
            body = std::move(r->body_);
        } else if (n > 0) {
            log(LOGSEVERITY_ERROR, "body of the page's request to " + r->what_ + " is over " +
                                       std::to_string(ServedLoads::kMaxBodyBytes) + " bytes; the request fails");
        } else {
            log(LOGSEVERITY_ERROR, "body of the page's request to " + r->what_ + " unreadable: " + error->message);
            g_error_free(error);
        }
        // Moved out first, because `r` is gone when the callback runs.
        Done done = std::move(r->done_);
        delete r;
        done(std::move(body));
    }

    GInputStream* stream_ = nullptr;
    std::string what_;
    Done done_;
    std::string body_;
    char buffer_[64 * 1024];
};

// The page's request as WebKit shows it, for `url`.
wire::RequestData requestOf(WebKitURISchemeRequest* request, const std::string& url) {
    // The body is left unset; serve() adds it once it has been read.
    wire::RequestData data;
    data.url = url;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    data.method = method ? method : "GET";
    data.headers = headerLines(webkit_uri_scheme_request_get_http_headers(request));
    return data;
}

std::string headerOf(WebKitURISchemeRequest* request, const char* name) {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
    return value ? value : "";
}

}  // namespace

// Drops kept answers from the oldest on, until the front one is unexpired and `room` more entries
// fit. All get the same lifetime, so `order` is also the order of expiry and the loop can stop at
// the first entry that may stay. With kMaxKept entries and room 1, the oldest goes even if
// unexpired.
void ServedLoads::Table::dropExpired(std::chrono::steady_clock::time_point now, size_t room) {
    while (!order.empty()) {
        auto it = kept.find(order.front());
        if (it != kept.end() && it->second.until > now && kept.size() + room <= kMaxKept) break;
        if (it != kept.end()) {
            // A page whose pictures are answered here leaves some unloaded at every round.
            const char* why = it->second.until > now ? "dropped: too many waiting" : "never loaded; dropped";
            logRepeated(LOGSEVERITY_WARNING, std::string("served answer ") + why,
                        "served answer for " + it->second.request->GetURL().ToString() + " " + why);
            kept.erase(it);
        }
        // Also removes ids whose answer was already taken: take() erases from `kept` alone and
        // leaves the id here.
        order.pop_front();
    }
}

ServedLoads::ServedLoads(FindView findView, const CrossOriginWhitelist& whitelist)
    : findView_(std::move(findView)), whitelist_(whitelist), table_(std::make_shared<Table>()) {
    std::random_device seed;
    // Two 32-bit draws fill the 64-bit seed.
    table_->random.seed((static_cast<uint64_t>(seed()) << 32) ^ seed());
}

ServedLoads::~ServedLoads() {}

void ServedLoads::registerOn(WebKitWebContext* context) {
    std::vector<std::string> schemes = customSchemes();
    schemes.insert(schemes.begin(), kScheme);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    for (const std::string& scheme : schemes) {
        // WebKit gets a bare `this` and no destroy notification, so this object must outlive every
        // request the context can still hand over.
        webkit_web_context_register_uri_scheme(
            context, scheme.c_str(),
            [](WebKitURISchemeRequest* request, gpointer self) { onSchemeRequest(request, self); }, this, nullptr);
        // Without this, a page loaded over https would have these addresses blocked as mixed
        // content.
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    }
}

std::string ServedLoads::standIn(const std::string& key, const std::string& url) {
    char* escaped = g_uri_escape_string(url.c_str(), nullptr, FALSE);
    std::string standIn = std::string(kScheme) + ":" + key + "?" + escaped;
    g_free(escaped);
    return standIn;
}

std::string ServedLoads::standsFor(const std::string& url) {
    const std::string prefix = std::string(kScheme) + ":";
    const size_t query = url.find('?');
    if (url.compare(0, prefix.size(), prefix) != 0 || query == std::string::npos) return url;
    char* original = g_uri_unescape_string(url.c_str() + query + 1, nullptr);
    // Unescaping fails on a malformed escape; the result is then an empty string.
    std::string target = original ? original : "";
    g_free(original);
    return target;
}

// Stores a handler's answer and returns the address under which the page can load it once. No lock
// is taken, and serve() takes from the same table on TID_IO, so this must run there too.
std::string ServedLoads::keep(CefRefPtr<CefResourceHandler> handler, CefRefPtr<CefRequest> request, PageTarget page) {
    auto now = std::chrono::steady_clock::now();
    Table& t = *table_;
    // Makes room for the one entry added below.
    t.dropExpired(now, 1);
    // The random part keeps a page from guessing another page's answers.
    const uint64_t n = t.nextId++;
    char id[40];
    // Counter and random number in hex, the latter padded to 16 digits: counter 10 gives "a-" and
    // 16 digits. The longest id has 33 characters and fits the buffer. The counter keeps ids
    // distinct even if a random number repeats.
    snprintf(id, sizeof id, "%llx-%016llx", static_cast<unsigned long long>(n),
             static_cast<unsigned long long>(t.random()));
    t.kept[id] = Kept{handler, request, std::move(page), now + kKeptFor};
    t.order.push_back(id);
    return std::string(kScheme) + ":" + id;
}

std::optional<ServedLoads::Kept> ServedLoads::Table::take(const std::string& id, int browserId) {
    // Expired entries go first, so a late request finds nothing rather than an old answer.
    dropExpired(std::chrono::steady_clock::now(), 0);
    auto it = kept.find(id);
    if (it == kept.end()) return std::nullopt;
    // A request from the wrong browser leaves the entry in place for the browser it was kept for.
    if (it->second.page.browserId != browserId) {
        log(LOGSEVERITY_ERROR, "served answer " + id + " asked for by browser " + std::to_string(browserId) +
                                   ", kept for browser " + std::to_string(it->second.page.browserId) + "; refused");
        return std::nullopt;
    }
    Kept k = std::move(it->second);
    // An answer is handed out once; a second request for the same id finds nothing.
    kept.erase(it);
    return k;
}

std::optional<ServedLoads::Kept> ServedLoads::take(const std::string& id, int browserId) {
    return table_->take(id, browserId);
}

void ServedLoads::onSchemeRequest(WebKitURISchemeRequest* request, void* self) {
    static_cast<ServedLoads*>(self)->serve(request);
}

// Runs on TID_UI. Finds the page behind the view, then takes one of three ways: a kept answer, an
// immediate failure for the blocked and timed-out keys, or a load of the target URL with the
// page's method, headers and body.
void ServedLoads::serve(WebKitURISchemeRequest* request) {
    const std::string uri = webkit_uri_scheme_request_get_uri(request);
    const std::string scheme = Text::asciiLower(webkit_uri_scheme_request_get_scheme(request));
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    std::optional<PageTarget> found = view ? findView_(view) : std::nullopt;
    if (!found) {
        log(LOGSEVERITY_WARNING, "served load of a view the engine does not know refused");
        failRequest(request, ERR_FAILED);
        return;
    }
    const PageTarget page = *found;
    const char* viewUri = webkit_web_view_get_uri(view);
    const std::string documentUrl = viewUri ? viewUri : "";
    // Whether the page may read the answer is judged for the origin WebKit names (a frame's may not
    // be the document's), or the document's when it names none; the answer names that origin too,
    // as WebKit checks it against the one it sent. "null" is an opaque origin (a data: or sandboxed
    // frame), which is nobody's, whatever document holds the frame.
    const std::string sent = headerOf(request, "Origin");
    const std::string origin = sent.empty() ? originOf(documentUrl) : sent;
    auto served = std::make_shared<Served>(request, origin, origin, whitelist_);

    std::string target = uri;
    if (scheme == kScheme) {
        const std::string rest = uri.substr(std::string(kScheme).size() + 1);
        const size_t query = rest.find('?');
        if (query == std::string::npos) {
            std::shared_ptr<Table> table = table_;
            // Holds the table itself and not this object, which may be gone when the function
            // runs.
            bool posted = postFunction(TID_IO, [table, served, rest, page, documentUrl] {
                std::optional<Kept> kept = table->take(rest, page.browserId);
                if (!kept) {
                    log(LOGSEVERITY_WARNING, "served answer " + rest + " unknown or expired");
                    // No load was started, so this fails WebKit's request directly.
                    served->onComplete(ERR_FILE_NOT_FOUND);
                    return;
                }
                LoadParams params;
                params.request = kept->request;
                params.page = true;
                params.browser = kept->page.browser;
                params.frame = kept->page.frame;
                params.documentUrl = documentUrl;
                params.requestHandler = kept->page.requestHandler;
                params.handler = kept->handler;
                served->start(std::move(params));
            });
            // Nothing will run on TID_IO for this request, so it is failed from here; otherwise
            // WebKit would wait for an answer for ever.
            if (!posted) served->onComplete(ERR_ABORTED);
            return;
        }
        // Compares the whole key before the '?', so a key that merely begins with the same text
        // does not match.
        if (rest.compare(0, query, kBlocked) == 0) {
            failRequest(request, ERR_ABORTED);
            return;
        }
        if (rest.compare(0, query, kTimedOut) == 0) {
            failRequest(request, ERR_TIMED_OUT);
            return;
        }
        target = standsFor(uri);
        const std::string targetScheme = schemeOf(target);
        const std::vector<std::string> declared = customSchemes();
        if (targetScheme != "http" && targetScheme != "https" &&
            std::find(declared.begin(), declared.end(), targetScheme) == declared.end()) {
            log(LOGSEVERITY_ERROR, "page's request with a body to a URL of scheme \"" + targetScheme + "\" refused");
            failRequest(request, ERR_UNKNOWN_URL_SCHEME);
            return;
        }
    }
    wire::RequestData data = requestOf(request, target);
    std::string tooLarge;
    // Checked before the body is read, so a refused request costs no reading; the body has its own
    // limit in BodyReader.
    if (pageRequestTooLarge(data, &tooLarge)) {
        log(LOGSEVERITY_ERROR, "page's request refused: " + tooLarge);
        failRequest(request, ERR_INVALID_ARGUMENT);
        return;
    }
    // Shared by requests with and without a body. It captures by value, because with a body it
    // runs after serve() has returned.
    auto start = [served, page, documentUrl](wire::RequestData data) {
        bool posted = postFunction(TID_IO, [served, page, documentUrl, data] {
            LoadParams params;
            params.request = requestFrom(data, RT_SUB_RESOURCE);
            params.page = true;
            params.browser = page.browser;
            params.frame = page.frame;
            params.documentUrl = documentUrl;
            params.requestHandler = page.requestHandler;
            params.cookies = true;
            served->start(std::move(params));
        });
        if (!posted) served->onComplete(ERR_ABORTED);
    };
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    if (!body) {
        start(std::move(data));
        return;
    }
    // `data` is captured as a copy and the lambda is mutable, so that the body can be added to it
    // and the whole moved on.
    BodyReader::read(body, target, [served, start, data](std::optional<std::string> bytes) mutable {
        if (!bytes) {
            // The load has not been started yet, so nothing on TID_IO touches `served` at the same
            // time.
            served->onComplete(ERR_INVALID_ARGUMENT);
            return;
        }
        wire::BodyElement element;
        element.type = PDE_TYPE_BYTES;
        element.bytes = std::move(*bytes);
        // A body that turned out empty is still sent as one element of zero bytes.
        data.body.emplace();
        data.body->push_back(std::move(element));
        start(std::move(data));
    });
    // Releases the reference the getter returned; BodyReader keeps its own until it is done.
    g_object_unref(body);
}

}  // namespace cef_engine
