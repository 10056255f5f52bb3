// The browser's side of a page's requests in WebKit: the answers to the web process's questions
// (ResourceAsks), the loads the engine serves to WebKit itself (ServedLoads, in a real
// WebKitWebView), and the cookie jar kept the same as the engine's store (CookieBridge). The UI
// thread is this test's thread on GLib's default context, as in the browser; IO is an engine
// thread of its own.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "LoopbackTls.h"
#include "cef/engine/network/CookieBridge.h"
#include "cef/engine/network/CookieManager.h"
#include "cef/engine/network/CookieStore.h"
#include "cef/engine/network/CrossOriginWhitelist.h"
#include "cef/engine/network/RequestImpl.h"
#include "cef/engine/network/ResourceAsks.h"
#include "cef/engine/network/SchemeFactories.h"
#include "cef/engine/network/ServedLoads.h"
#include "cef/engine/runtime/CustomSchemes.h"
#include "cef/engine/runtime/EngineLog.h"
#include "cef/engine/runtime/EngineThread.h"
#include "cef/engine/runtime/GLibQueueSource.h"
#include "cef/engine/runtime/Tasks.h"
#include "cef/engine/runtime/ThreadRegistry.h"
#include "hostrules/HostResolverRules.h"
#include "support/ProcessFacts.h"

using namespace cef_engine;

namespace {

// Long enough for a loaded machine, where a check's handshake alone took more than five seconds.
constexpr int kDeadlineMs = 30000;

// TID_UI on this thread's GLib default context and TID_IO on an engine thread, for one test.
class PageThreads {
public:
    PageThreads() : ui_(std::make_shared<TaskQueue>(TID_UI)), io_(TID_IO) {
        ui_->setOwner(std::this_thread::get_id());
        source_.reset(new GLibQueueSource(ui_));
        registerQueue(TID_UI, ui_);
        registerQueue(TID_IO, io_.queue());
    }
    ~PageThreads() {
        registerQueue(TID_UI, nullptr);
        registerQueue(TID_IO, nullptr);
        ui_->close();
        ui_->releasePending();
    }

    // Runs the UI thread's loop until `done` holds, checked after every event; false at the
    // deadline. What other threads report must reach `done` through a UI task, which wakes the loop.
    static bool runUntil(const std::function<bool()>& done) {
        bool late = false;
        guint deadline = g_timeout_add(kDeadlineMs, [](gpointer late) {
            *static_cast<bool*>(late) = true;
            return G_SOURCE_REMOVE;
        }, &late);
        while (!done() && !late) g_main_context_iteration(nullptr, TRUE);
        if (!late) g_source_remove(deadline);
        return !late;
    }

private:
    std::shared_ptr<TaskQueue> ui_;
    std::unique_ptr<GLibQueueSource> source_;
    EngineThread io_;
};

// A request handler the test scripts; it records its calls, in order.
class ScriptedHandler : public CefRequestHandler {
public:
    std::function<bool(CefRefPtr<CefRequest>)> before = [](CefRefPtr<CefRequest>) { return false; };
    std::function<CefRefPtr<CefResourceHandler>(CefRefPtr<CefRequest>)> resource = [](CefRefPtr<CefRequest>) {
        return CefRefPtr<CefResourceHandler>();
    };
    std::function<void(CefString&)> redirect = [](CefString&) {};

    bool OnBeforeResourceLoad(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest> request) override {
        record("before " + request->GetURL().ToString());
        return before(request);
    }
    CefRefPtr<CefResourceHandler> GetResourceHandler(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                     CefRefPtr<CefRequest> request) override {
        record("resource " + request->GetURL().ToString());
        return resource(request);
    }
    void OnResourceRedirect(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString& old_url,
                            CefString& new_url) override {
        record("redirect " + old_url.ToString() + " " + new_url.ToString());
        redirect(new_url);
    }
    std::vector<std::string> calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

private:
    void record(const std::string& call) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
    }
    std::mutex mutex_;
    std::vector<std::string> calls_;
    IMPLEMENT_REFCOUNTING(ScriptedHandler);
};

// Answers with text/plain, chunk by chunk as the test hands them over, and records what it was
// asked (method, URL, body bytes). Its answer may be read by any origin, unless it is made private
// (as the service's signed answers are: no Access-Control-Allow-Origin).
class StreamingHandler : public CefResourceHandler {
public:
    explicit StreamingHandler(bool openToEveryOrigin = true) : open_(openToEveryOrigin) {}
    bool ProcessRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) override {
        std::lock_guard<std::mutex> lock(mutex_);
        method_ = request->GetMethod().ToString();
        url_ = request->GetURL().ToString();
        if (CefRefPtr<CefPostData> post = request->GetPostData()) {
            CefPostData::ElementVector elements;
            post->GetElements(elements);
            for (auto& e : elements) {
                std::string bytes(e->GetBytesCount(), '\0');
                if (!bytes.empty()) e->GetBytes(bytes.size(), &bytes[0]);
                body_ += bytes;
            }
        }
        callback->Continue();
        return true;
    }
    void GetResponseHeaders(CefRefPtr<CefResponse> response, int64& length, CefString&) override {
        response->SetStatus(200);
        response->SetMimeType("text/plain");
        CefResponse::HeaderMap headers;
        if (open_) headers.emplace("Access-Control-Allow-Origin", "*");
        response->SetHeaderMap(headers);
        length = -1;
    }
    bool ReadResponse(void* out, int want, int& got, CefRefPtr<CefCallback> callback) override {
        std::lock_guard<std::mutex> lock(mutex_);
        got = 0;
        if (!chunks_.empty()) {
            std::string& c = chunks_.front();
            got = static_cast<int>(std::min<size_t>(c.size(), static_cast<size_t>(want)));
            memcpy(out, c.data(), static_cast<size_t>(got));
            c.erase(0, static_cast<size_t>(got));
            if (c.empty()) chunks_.erase(chunks_.begin());
            return true;
        }
        if (finished_) return false;
        waiting_ = callback;
        return true;
    }
    void Cancel() override {
        std::lock_guard<std::mutex> lock(mutex_);
        cancelled_ = true;
    }

    // Any thread.
    bool cancelled() {
        std::lock_guard<std::mutex> lock(mutex_);
        return cancelled_;
    }
    void push(const std::string& chunk) {
        wake([&] { chunks_.push_back(chunk); });
    }
    void finish() {
        wake([&] { finished_ = true; });
    }
    bool finished() {
        std::lock_guard<std::mutex> lock(mutex_);
        return finished_;
    }
    std::string method() {
        std::lock_guard<std::mutex> lock(mutex_);
        return method_;
    }
    std::string url() {
        std::lock_guard<std::mutex> lock(mutex_);
        return url_;
    }
    std::string body() {
        std::lock_guard<std::mutex> lock(mutex_);
        return body_;
    }

private:
    void wake(const std::function<void()>& change) {
        CefRefPtr<CefCallback> callback;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            change();
            callback.swap(waiting_);
        }
        if (callback) callback->Continue();
    }
    const bool open_;
    std::mutex mutex_;
    std::vector<std::string> chunks_;
    bool finished_ = false;
    bool cancelled_ = false;
    CefRefPtr<CefCallback> waiting_;
    std::string method_, url_, body_;
    IMPLEMENT_REFCOUNTING(StreamingHandler);
};

class StreamingFactory : public CefSchemeHandlerFactory {
public:
    CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString&,
                                         CefRefPtr<CefRequest>) override {
        return new StreamingHandler;
    }
    IMPLEMENT_REFCOUNTING(StreamingFactory);
};

// Declares the test's custom scheme for one test.
class DeclaredScheme {
public:
    explicit DeclaredScheme(const std::string& scheme) {
        registerCustomSchemes([&](CefRefPtr<CefSchemeRegistrar> r) { r->AddCustomScheme(scheme, false, false, false); });
    }
    ~DeclaredScheme() { clearCustomSchemes(); }
};

wire::ResourceAsk question(int askId, const std::string& url, std::vector<wire::Header> headers = {{"Accept", "*/*"}}) {
    wire::ResourceAsk q;
    q.askId = askId;
    q.browserId = 1;
    q.frameId = 1;
    q.request.url = url;
    q.request.method = "GET";
    q.request.headers = std::move(headers);
    return q;
}

void setHeader(CefRefPtr<CefRequest> request, const std::string& name, const std::string& value) {
    CefRequest::HeaderMap headers;
    request->GetHeaderMap(headers);
    headers.erase(name);
    headers.emplace(name, value);
    request->SetHeaderMap(headers);
}

std::string headerValue(const wire::RequestData& r, const std::string& name) {
    for (const wire::Header& h : r.headers)
        if (h.name.ToString() == name) return h.value.ToString();
    return "(none)";
}

// The answers a ResourceAsks gives and the certificates it allows, in the order they came.
struct AskRig {
    CefRefPtr<ScriptedHandler> handler = new ScriptedHandler;
    CrossOriginWhitelist whitelist;
    std::shared_ptr<ServedLoads> served =
        std::make_shared<ServedLoads>([](WebKitWebView*) { return std::optional<PageTarget>(); }, whitelist);
    std::unique_ptr<ResourceAsks> asks;

    // `confirmAtOnce`: whether the allower reports an allowance applied as soon as it is asked for,
    // or keeps the report for confirm().
    explicit AskRig(std::unique_ptr<ExtraCaTrust> trust = nullptr, bool confirmAtOnce = true) {
        CefRefPtr<ScriptedHandler> h = handler;
        asks.reset(new ResourceAsks(
            [h](int browserId, int64 frameId) {
                if (browserId != 1 || frameId != 1) return std::optional<PageTarget>();
                PageTarget page;
                page.browserId = 1;
                page.requestHandler = h;
                return std::optional<PageTarget>(page);
            },
            served, std::move(trust),
            [this, confirmAtOnce](const std::string& host, GTlsCertificate* certificate,
                                  std::function<void()> applied) {
                record(std::string("allow ") + host + (certificate ? "" : " without certificate"));
                if (confirmAtOnce) {
                    applied();
                    return;
                }
                std::lock_guard<std::mutex> lock(mutex_);
                unconfirmed_.push_back(std::move(applied));
            }));
    }

    // Reports each allowance kept so far as applied, on this thread.
    void confirm() {
        std::vector<std::function<void()>> reports;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            reports.swap(unconfirmed_);
        }
        for (auto& applied : reports) applied();
    }

    // Asks on TID_IO and runs the UI until the answer is in.
    wire::ResourceVerdict ask(const wire::ResourceAsk& q) {
        std::optional<wire::ResourceVerdict> got;
        ResourceAsks* a = asks.get();
        postFunction(TID_IO, [a, q, &got, this] {
            a->ask(q, [&got, this](const wire::ResourceVerdict& v) {
                postFunction(TID_UI, [&got, v, this] {
                    record("answer " + std::to_string(v.askId));
                    got = v;
                });
            });
        });
        EXPECT_TRUE(PageThreads::runUntil([&] { return got.has_value(); })) << "no answer";
        return got.value_or(wire::ResourceVerdict());
    }
    // Asks each question on TID_IO, one after the other, without waiting for an answer, and returns
    // once TID_IO has taken them all; each answer is recorded where it is given, on TID_IO.
    void askAtOnce(const std::vector<wire::ResourceAsk>& questions) {
        ResourceAsks* a = asks.get();
        for (const wire::ResourceAsk& q : questions)
            postFunction(TID_IO, [a, q, this] {
                a->ask(q, [this](const wire::ResourceVerdict& v) {
                    record("answer " + std::to_string(v.askId));
                    g_main_context_wakeup(nullptr);
                });
            });
        std::promise<void> taken;
        postFunction(TID_IO, [&taken] { taken.set_value(); });
        EXPECT_EQ(std::future_status::ready, taken.get_future().wait_for(std::chrono::milliseconds(kDeadlineMs)));
    }

    void record(const std::string& event) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(event);
    }
    std::vector<std::string> events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> events_;
    std::vector<std::function<void()>> unconfirmed_;
};

}  // namespace

TEST(CefResourceAsks, AnswerEachQuestionAsTheRequestHandlerDecides) {
    PageThreads threads;
    DeclaredScheme declared("tarsek-test");
    registerSchemeFactory("tarsek-test", "", new StreamingFactory);
    struct Case {
        const char* name;
        wire::ResourceAsk ask;
        std::function<void(ScriptedHandler&)> script;
        wire::VerdictAction action;
        std::vector<std::string> calls;
        std::function<void(const wire::ResourceVerdict&)> check;
    };
    const std::string app = "https://app.tarsek.com/api/list";
    std::string huge(kMaxUrlUnits, 'a');
    std::vector<wire::Header> many(kMaxHeaders + 1, wire::Header{"X-Many", "1"});
    wire::ResourceAsk withBody = question(8, app);
    withBody.request.body.emplace();
    wire::ResourceAsk elsewhere = question(9, app);
    elsewhere.browserId = 2;
    Case cases[] = {
        {"admitted as asked", question(1, app), [](ScriptedHandler&) {}, wire::VerdictAction::Proceed,
         {"before " + app, "resource " + app},
         [&](const wire::ResourceVerdict& v) {
             EXPECT_EQ(app, v.request.url.ToString());
             EXPECT_EQ("*/*", headerValue(v.request, "Accept"));
             EXPECT_EQ(1u, v.request.headers.size());
         }},
        {"blocked", question(2, app), [](ScriptedHandler& h) { h.before = [](CefRefPtr<CefRequest>) { return true; }; },
         wire::VerdictAction::Cancel, {"before " + app}, nullptr},
        {"signed with a header of the handler", question(3, app),
         [](ScriptedHandler& h) {
             h.before = [](CefRefPtr<CefRequest> r) {
                 setHeader(r, "X-Sign", "s1");
                 return false;
             };
         },
         wire::VerdictAction::Proceed, {"before " + app, "resource " + app},
         [](const wire::ResourceVerdict& v) {
             EXPECT_EQ("s1", headerValue(v.request, "X-Sign"));
             EXPECT_EQ("*/*", headerValue(v.request, "Accept"));
         }},
        {"answered by a resource handler", question(4, app),
         [](ScriptedHandler& h) {
             h.resource = [](CefRefPtr<CefRequest>) { return CefRefPtr<CefResourceHandler>(new StreamingHandler); };
         },
         wire::VerdictAction::Serve, {"before " + app, "resource " + app},
         [](const wire::ResourceVerdict& v) {
             EXPECT_EQ(0u, v.serveUrl.ToString().rfind("tarsek-engine-load:", 0)) << v.serveUrl.ToString();
         }},
        {"a declared scheme's factory", question(5, "tarsek-test:track/1"), [](ScriptedHandler&) {},
         wire::VerdictAction::Serve, {"before tarsek-test:track/1", "resource tarsek-test:track/1"}, nullptr},
        {"a scheme nobody answers", question(6, "tarsek-none:x"), [](ScriptedHandler&) {}, wire::VerdictAction::Cancel,
         {"before tarsek-none:x", "resource tarsek-none:x"}, nullptr},
        {"a URL of the page's making too long", question(7, "https://app.tarsek.com/" + huge), [](ScriptedHandler&) {},
         wire::VerdictAction::Cancel, {}, nullptr},
        {"too many headers", question(10, app, many), [](ScriptedHandler&) {}, wire::VerdictAction::Cancel, {}, nullptr},
        {"a body, which is never asked about", withBody, [](ScriptedHandler&) {}, wire::VerdictAction::Cancel, {},
         nullptr},
        {"a browser unknown here", elsewhere, [](ScriptedHandler&) {}, wire::VerdictAction::Cancel, {}, nullptr},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        AskRig rig;
        c.script(*rig.handler);
        wire::ResourceVerdict v = rig.ask(c.ask);
        EXPECT_EQ(c.ask.askId, v.askId);
        EXPECT_EQ(static_cast<int>(c.action), static_cast<int>(v.action));
        EXPECT_EQ(c.calls, rig.handler->calls());
        if (c.check) c.check(v);
    }
    registerSchemeFactory("tarsek-test", "", nullptr);
}

TEST(CefResourceAsks, AServedAnswerIsKeptOnlyForItsBrowserAndOnlyOnce) {
    PageThreads threads;
    AskRig rig;
    CefRefPtr<CefResourceHandler> handler = new StreamingHandler;
    rig.handler->resource = [handler](CefRefPtr<CefRequest>) { return handler; };
    wire::ResourceVerdict v = rig.ask(question(1, "https://app.tarsek.com/cover.png"));
    ASSERT_EQ(static_cast<int>(wire::VerdictAction::Serve), static_cast<int>(v.action));
    const std::string id = v.serveUrl.ToString().substr(std::string("tarsek-engine-load:").size());
    std::promise<std::vector<bool>> taken;
    std::shared_ptr<ServedLoads> served = rig.served;
    postFunction(TID_IO, [served, id, handler, &taken] {
        std::optional<ServedLoads::Kept> other = served->take(id, 2);
        std::optional<ServedLoads::Kept> own = served->take(id, 1);
        std::optional<ServedLoads::Kept> again = served->take(id, 1);
        taken.set_value({other.has_value(), own.has_value() && own->handler.get() == handler.get(), again.has_value()});
    });
    std::future<std::vector<bool>> f = taken.get_future();
    ASSERT_EQ(std::future_status::ready, f.wait_for(std::chrono::milliseconds(kDeadlineMs)));
    EXPECT_EQ((std::vector<bool>{false, true, false}), f.get());
}

TEST(CefResourceAsks, KeptAnswersAreCappedOldestFirst) {
    PageThreads threads;
    CrossOriginWhitelist whitelist;
    auto served = std::make_shared<ServedLoads>([](WebKitWebView*) { return std::optional<PageTarget>(); }, whitelist);
    std::promise<std::vector<bool>> taken;
    postFunction(TID_IO, [served, &taken] {
        PageTarget page;
        page.browserId = 1;
        std::vector<std::string> ids;
        for (size_t i = 0; i <= ServedLoads::kMaxKept; ++i)
            ids.push_back(served->keep(new StreamingHandler, makeRequest("https://app.tarsek.com/" + std::to_string(i), false),
                                       page).substr(std::string(ServedLoads::kScheme).size() + 1));
        taken.set_value({served->take(ids.front(), 1).has_value(), served->take(ids[1], 1).has_value(),
                         served->take(ids.back(), 1).has_value()});
    });
    std::future<std::vector<bool>> f = taken.get_future();
    ASSERT_EQ(std::future_status::ready, f.wait_for(std::chrono::milliseconds(kDeadlineMs)));
    EXPECT_EQ((std::vector<bool>{false, true, true}), f.get());
}

// A page that leaves answers unloaded leaves them again at every round: the log says so once, not
// once an answer.
TEST(CefResourceAsks, AnswersDroppedForOneCauseAreLoggedOnce) {
    PageThreads threads;
    CrossOriginWhitelist whitelist;
    auto served = std::make_shared<ServedLoads>([](WebKitWebView*) { return std::optional<PageTarget>(); }, whitelist);
    std::promise<void> kept;
    postFunction(TID_IO, [served, &kept] {
        PageTarget page;
        page.browserId = 1;
        for (size_t i = 0; i < 2 * ServedLoads::kMaxKept; ++i)
            served->keep(new StreamingHandler, makeRequest("https://app.tarsek.com/" + std::to_string(i), false), page);
        kept.set_value();
    });
    ASSERT_EQ(std::future_status::ready, kept.get_future().wait_for(std::chrono::milliseconds(kDeadlineMs)));
    int said = 0;
    for (const std::string& line : logRecentLines())
        said += line.find("dropped: too many waiting") != std::string::npos;
    EXPECT_EQ(said, 1);
}

TEST(CefResourceAsks, ARedirectAsksAgainWithoutTheFirstHopsHeaders) {
    PageThreads threads;
    const std::string first = "https://app.tarsek.com/login", second = "https://api.tarsek.com/session";
    for (bool signAgain : {false, true}) {
        SCOPED_TRACE(signAgain ? "signed again" : "not signed again");
        AskRig rig;
        bool firstHop = true;
        rig.handler->before = [&](CefRefPtr<CefRequest> r) {
            if (firstHop || signAgain) setHeader(r, "X-Sign", firstHop ? "hop1" : "hop2");
            return false;
        };
        wire::ResourceVerdict v1 = rig.ask(question(1, first));
        EXPECT_EQ("hop1", headerValue(v1.request, "X-Sign"));
        firstHop = false;
        // WebKit carries the first hop's headers into the redirected request.
        wire::ResourceAsk redirected = question(2, second, v1.request.headers);
        redirected.redirectFrom = wire::RedirectFrom{first, 302};
        wire::ResourceVerdict v2 = rig.ask(redirected);
        EXPECT_EQ(static_cast<int>(wire::VerdictAction::Proceed), static_cast<int>(v2.action));
        EXPECT_EQ(signAgain ? "hop2" : "(none)", headerValue(v2.request, "X-Sign"));
        EXPECT_EQ("*/*", headerValue(v2.request, "Accept")) << "the page's own header stays";
        EXPECT_EQ((std::vector<std::string>{"before " + first, "resource " + first, "redirect " + first + " " + second,
                                            "before " + second, "resource " + second}),
                  rig.handler->calls());
    }
    // An emptied target cancels; nothing more is asked.
    AskRig rig;
    rig.handler->redirect = [](CefString& target) { target = ""; };
    wire::ResourceAsk redirected = question(3, second);
    redirected.redirectFrom = wire::RedirectFrom{first, 301};
    EXPECT_EQ(static_cast<int>(wire::VerdictAction::Cancel), static_cast<int>(rig.ask(redirected).action));
    EXPECT_EQ((std::vector<std::string>{"redirect " + first + " " + second}), rig.handler->calls());
}

// What a judge that failed would have answered is unknown: the load it was asked about is refused,
// on its first hop and at a redirect alike, and nothing more is asked.
TEST(CefResourceAsks, AJudgeThatThrowsRefuses) {
    PageThreads threads;
    const std::string first = "https://app.tarsek.com/login", second = "https://api.tarsek.com/session";
    struct Case {
        const char* name;
        bool redirected;
        std::function<void(ScriptedHandler&)> script;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"OnBeforeResourceLoad", false,
         [](ScriptedHandler& h) {
             h.before = [](CefRefPtr<CefRequest>) -> bool { throw std::runtime_error("the judge failed"); };
         },
         {"before " + second}},
        {"OnResourceRedirect", true,
         [](ScriptedHandler& h) { h.redirect = [](CefString&) { throw std::runtime_error("the judge failed"); }; },
         {"redirect " + first + " " + second}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AskRig rig;
        c.script(*rig.handler);
        wire::ResourceAsk q = question(1, second);
        if (c.redirected) q.redirectFrom = wire::RedirectFrom{first, 302};
        EXPECT_EQ(static_cast<int>(wire::VerdictAction::Cancel), static_cast<int>(rig.ask(q).action));
        EXPECT_EQ(c.calls, rig.handler->calls());
    }
}

TEST(CefResourceAsks, AMappedHostIsCheckedOnceAndAllowedBeforeTheAnswer) {
    PageThreads threads;
    EchoTlsServer server;
    auto trust = ExtraCaTrust::create(kCerts + "/ca.pem",
                                      HostRules::parseResolverRules("MAP *.tarsek.com 127.0.0.1:" +
                                                                    std::to_string(server.port()))
                                          .rules,
                                      kHandshakeMs);
    ASSERT_NE(nullptr, trust);
    AskRig rig(std::move(trust));
    rig.ask(question(1, "https://www.tarsek.com/a"));
    rig.ask(question(2, "https://www.tarsek.com/b"));
    rig.ask(question(3, "http://api.tarsek.com/plain"));
    rig.ask(question(4, "https://www.tarsek.fr/unmapped"));
    EXPECT_EQ(1, server.connections()) << "the mapped host is checked once; the unmapped one never";
    EXPECT_EQ((std::vector<std::string>{"allow www.tarsek.com", "answer 1", "answer 2", "answer 3", "answer 4"}),
              rig.events());
}

// WebKit refuses a mapped host's certificate until it is allowed: a second request that came while
// the first waited must wait too. The allowance is not a UI task: while a pop-up menu is open its
// UI task runs the menu's loop, and the web process gives up on its question after ten seconds.
TEST(CefResourceAsks, RequestsToAMappedHostWaitForItsAllowanceWhichAnOpenMenuDoesNotHoldUp) {
    PageThreads threads;
    EchoTlsServer server;
    const std::vector<ResolverRule> rules =
        HostRules::parseResolverRules("MAP *.tarsek.com 127.0.0.1:" + std::to_string(server.port())).rules;
    for (bool inMenu : {false, true}) {
        SCOPED_TRACE(inMenu ? "while a UI task runs a loop of its own, as a pop-up menu does" : "the UI idle");
        auto trust = ExtraCaTrust::create(kCerts + "/ca.pem", rules, kHandshakeMs);
        ASSERT_NE(nullptr, trust);
        AskRig rig(std::move(trust));
        auto run = [&rig] {
            rig.askAtOnce({question(1, "https://www.tarsek.com/a"), question(2, "https://www.tarsek.com/b")});
            EXPECT_EQ(std::vector<std::string>(), rig.events()) << "answered before the certificate was allowed";
            EXPECT_TRUE(PageThreads::runUntil([&rig] { return rig.events().size() == 3; }));
            EXPECT_EQ((std::vector<std::string>{"allow www.tarsek.com", "answer 1", "answer 2"}), rig.events());
        };
        if (!inMenu) {
            run();
            continue;
        }
        bool ran = false;
        ASSERT_TRUE(postFunction(TID_UI, [&] {
            run();
            ran = true;
        }));
        ASSERT_TRUE(PageThreads::runUntil([&ran] { return ran; }));
    }
}

// The allowance is a message to WebKit's network process that gets no answer, and the page's
// request reaches that process from the web process on another connection: answered as soon as the
// allowance was asked for, the request could come first there and fail its handshake (under load it
// did). The answers wait for word that WebKit applied the allowance, or for the deadline when no word
// comes; word that comes after the answers, or after the asks are gone, answers nothing twice.
TEST(CefResourceAsks, AMappedHostsRequestsWaitForWordThatWebKitAppliedItsAllowance) {
    PageThreads threads;
    EchoTlsServer server;
    const std::vector<ResolverRule> rules =
        HostRules::parseResolverRules("MAP *.tarsek.com 127.0.0.1:" + std::to_string(server.port())).rules;
    auto ioDone = [] {
        std::promise<void> done;
        postFunction(TID_IO, [&done] { done.set_value(); });
        EXPECT_EQ(std::future_status::ready, done.get_future().wait_for(std::chrono::milliseconds(kDeadlineMs)));
    };
    const std::string allow = "allow www.tarsek.com";
    {
        SCOPED_TRACE("word comes");
        AskRig rig(ExtraCaTrust::create(kCerts + "/ca.pem", rules, kHandshakeMs), false);
        rig.askAtOnce({question(1, "https://www.tarsek.com/a"), question(2, "https://www.tarsek.com/b")});
        ASSERT_TRUE(PageThreads::runUntil([&rig] { return !rig.events().empty(); }));
        ioDone();
        EXPECT_EQ(std::vector<std::string>{allow}, rig.events()) << "answered before WebKit applied the allowance";
        rig.confirm();
        EXPECT_TRUE(PageThreads::runUntil([&rig] { return rig.events().size() == 3; }));
        EXPECT_EQ((std::vector<std::string>{allow, "answer 1", "answer 2"}), rig.events());
        rig.ask(question(3, "https://www.tarsek.com/c"));
        EXPECT_EQ((std::vector<std::string>{allow, "answer 1", "answer 2", "answer 3"}), rig.events())
            << "a later request waits for nothing";
    }
    {
        SCOPED_TRACE("no word comes");
        AskRig rig(ExtraCaTrust::create(kCerts + "/ca.pem", rules, kHandshakeMs), false);
        const auto asked = std::chrono::steady_clock::now();
        rig.askAtOnce({question(1, "https://www.tarsek.com/a")});
        EXPECT_TRUE(PageThreads::runUntil([&rig] { return rig.events().size() == 2; }));
        EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(ResourceAsks::kAllowanceWaitMs));
        rig.confirm();
        ioDone();
        const std::string warning = "requests to www.tarsek.com answered after " +
                                    std::to_string(ResourceAsks::kAllowanceWaitMs) +
                                    " ms without word that WebKit allowed its certificate";
        int said = 0;
        for (const std::string& line : logRecentLines()) said += line.find(warning) != std::string::npos;
        EXPECT_EQ(1, said);
        EXPECT_EQ((std::vector<std::string>{allow, "answer 1"}), rig.events()) << "late word answered again";
    }
    {
        SCOPED_TRACE("word comes after the asks are gone");
        AskRig rig(ExtraCaTrust::create(kCerts + "/ca.pem", rules, kHandshakeMs), false);
        rig.askAtOnce({question(1, "https://www.tarsek.com/a")});
        ASSERT_TRUE(PageThreads::runUntil([&rig] { return !rig.events().empty(); }));
        ioDone();
        rig.asks.reset();
        rig.confirm();
        EXPECT_TRUE(PageThreads::runUntil([&rig] { return rig.events().size() == 2; }));
        EXPECT_EQ((std::vector<std::string>{allow, "answer 1"}), rig.events());
    }
}

namespace {

// A WebKitWebView of its own web context, in an off-screen window, whose loads of the internal and
// the declared schemes ServedLoads answers for browser 1 with `handler` as its request handler.
class ServedView {
public:
    explicit ServedView(CefRefPtr<CefRequestHandler> handler)
        : served_([handler](WebKitWebView*) {
              PageTarget page;
              page.browserId = 1;
              page.requestHandler = handler;
              return std::optional<PageTarget>(page);
          }, whitelist_) {
        context_ = webkit_web_context_new_ephemeral();
        served_.registerOn(context_);
        view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context_));
        window_ = gtk_offscreen_window_new();
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
        gtk_widget_show_all(window_);
    }
    ~ServedView() {
        gtk_widget_destroy(window_);
        g_object_unref(context_);
    }
    // Loads `html` as the document of https://app.tarsek.test/, as the engine loads a string: the URL
    // is its base too, so the document has that origin (without a base it would have none).
    void load(const std::string& html) {
        webkit_web_view_load_alternate_html(view_, html.c_str(), "https://app.tarsek.test/", "https://app.tarsek.test/");
    }
    // Runs the loop until the page's title starts with `prefix`; the title then, or at the deadline.
    std::string awaitTitle(const std::string& prefix) {
        std::string title;
        PageThreads::runUntil([&] {
            const char* t = webkit_web_view_get_title(view_);
            title = t ? t : "";
            return title.rfind(prefix, 0) == 0;
        });
        return title;
    }

private:
    CrossOriginWhitelist whitelist_;
    ServedLoads served_;
    WebKitWebContext* context_ = nullptr;
    WebKitWebView* view_ = nullptr;
    GtkWidget* window_ = nullptr;
};

bool haveDisplay() { return gtk_init_check(nullptr, nullptr); }

}  // namespace

TEST(CefServedLoads, ADeclaredSchemeStreamsToThePageBeforeTheHandlerFinishes) {
    ASSERT_TRUE(haveDisplay()) << "no display: run under xvfb-run";
    PageThreads threads;
    DeclaredScheme declared("tarsek-test");
    CefRefPtr<StreamingHandler> stream = new StreamingHandler;
    CefRefPtr<ScriptedHandler> handler = new ScriptedHandler;
    handler->resource = [stream](CefRefPtr<CefRequest> r) {
        return r->GetURL().ToString() == "tarsek-test:stream" ? CefRefPtr<CefResourceHandler>(stream) : nullptr;
    };
    stream->push("first");
    ServedView view(handler);
    view.load(R"(<script>
        (async () => {
            try {
                const answer = await fetch('tarsek-test:stream');
                const reader = answer.body.getReader();
                const text = new TextDecoder();
                const first = await reader.read();
                document.title = 'first:' + text.decode(first.value) + ':' + answer.headers.get('Content-Type');
                let rest = '';
                for (let c = await reader.read(); !c.done; c = await reader.read()) rest += text.decode(c.value);
                document.title = 'done:' + rest;
            } catch (e) { document.title = 'failed:' + e; }
        })();
    </script>)");
    EXPECT_EQ("first:first:text/plain", view.awaitTitle("first:"));
    EXPECT_FALSE(stream->finished()) << "the page read the first chunk only once the handler had finished";
    stream->push("second");
    stream->finish();
    EXPECT_EQ("done:second", view.awaitTitle("done:"));
    EXPECT_EQ((std::vector<std::string>{"before tarsek-test:stream", "resource tarsek-test:stream"}), handler->calls());
}

TEST(CefServedLoads, APostBodyReachesTheHandlerByteForByte) {
    ASSERT_TRUE(haveDisplay()) << "no display: run under xvfb-run";
    PageThreads threads;
    CefRefPtr<StreamingHandler> recorder = new StreamingHandler;
    recorder->push("stored");
    recorder->finish();
    CefRefPtr<ScriptedHandler> handler = new ScriptedHandler;
    handler->resource = [recorder](CefRefPtr<CefRequest>) { return CefRefPtr<CefResourceHandler>(recorder); };
    ServedView view(handler);
    // The body request as the web process rewrites it: every byte value, 300 KiB in all.
    view.load(R"(<script>
        (async () => {
            try {
                const body = new Uint8Array(300 * 1024);
                for (let i = 0; i < body.length; ++i) body[i] = (i * 7) % 256;
                const target = 'tarsek-engine-load:41?' + encodeURIComponent('https://app.tarsek.test/library?x=1&y=2');
                const answer = await fetch(target, {method: 'POST', body});
                const text = await answer.text();
                // Ids nobody kept, and bodies bound for schemes the engine does not load, fail.
                const refused = async (url, init) => {
                    try { await fetch(url, init); return 'read'; } catch (e) { return 'refused'; }
                };
                const guessed = await refused('tarsek-engine-load:1-0000000000000000');
                const local = await refused('tarsek-engine-load:42?' + encodeURIComponent('file:///etc/passwd'),
                                            {method: 'POST', body: 'x'});
                document.title = 'posted:' + answer.status + ':' + text + ':' + guessed + ':' + local;
            } catch (e) { document.title = 'failed:' + e; }
        })();
    </script>)");
    EXPECT_EQ("posted:200:stored:refused:refused", view.awaitTitle("posted:"));
    std::string expected(300 * 1024, '\0');
    for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<char>((i * 7) % 256);
    EXPECT_EQ("POST", recorder->method());
    EXPECT_EQ("https://app.tarsek.test/library?x=1&y=2", recorder->url());
    EXPECT_TRUE(recorder->body() == expected) << "body of " << recorder->body().size() << " bytes differs";
    EXPECT_EQ((std::vector<std::string>{"before https://app.tarsek.test/library?x=1&y=2",
                                        "resource https://app.tarsek.test/library?x=1&y=2"}),
              handler->calls());
}

// A frame of an opaque origin ("null": a data: frame, a sandboxed one) in the service's page is not
// the service: it reads the answer of a POST to a signed path no more than another site could,
// while the page itself reads it; what is open to every origin it reads as anyone may.
TEST(CefServedLoads, AFrameOfAnOpaqueOriginReadsOnlyWhatEveryOriginMay) {
    ASSERT_TRUE(haveDisplay()) << "no display: run under xvfb-run";
    PageThreads threads;
    CefRefPtr<ScriptedHandler> handler = new ScriptedHandler;
    handler->resource = [](CefRefPtr<CefRequest> request) {
        const bool open = request->GetURL().ToString().find("/open") != std::string::npos;
        CefRefPtr<StreamingHandler> answer = new StreamingHandler(open);
        answer->push(open ? "open" : "signed");
        answer->finish();
        return CefRefPtr<CefResourceHandler>(answer);
    };
    ServedView view(handler);
    // Each POST as the web process rewrites it; every frame asks for both answers.
    view.load(R"(<script>
        async function ask(path) {
            const url = 'tarsek-engine-load:41?' + encodeURIComponent('https://app.tarsek.test' + path);
            try { return 'read ' + await (await fetch(url, {method: 'POST', body: 'x'})).text(); }
            catch (e) { return 'refused'; }
        }
        async function both() { return (await ask('/signed')) + '/' + (await ask('/open')); }
        const child = `<script>${ask}\n${both}\nboth().then(r => parent.postMessage(r, '*'));<\/script>`;
        function frame(place) {
            return new Promise(done => {
                const f = document.createElement('iframe');
                window.addEventListener('message', function heard(m) {
                    if (m.source !== f.contentWindow) return;
                    window.removeEventListener('message', heard);
                    done(m.data);
                });
                place(f);
                document.body.appendChild(f);
            });
        }
        window.onerror = (message, source, line) => document.title = 'error ' + message + ' ' + source + ':' + line;
        (async () => {
            const page = await both();
            const data = await frame(f => f.src = 'data:text/html,' + encodeURIComponent(child));
            const sandboxed = await frame(f => { f.sandbox = 'allow-scripts'; f.srcdoc = child; });
            document.title = 'asked:page ' + page + ',data ' + data + ',sandboxed ' + sandboxed;
        })();
    </script>)");
    EXPECT_EQ("asked:page read signed/read open,data refused/read open,sandboxed refused/read open",
              view.awaitTitle("asked:"));
}

namespace {

// A web context whose website data lives in a folder of its own, removed afterwards.
class CookieJarContext {
public:
    CookieJarContext() {
        char pattern[] = "/tmp/tarsek-jar-XXXXXX";
        folder_ = mkdtemp(pattern) ? pattern : "";
        data_ = webkit_website_data_manager_new("base-data-directory", (folder_ + "/data").c_str(),
                                                "base-cache-directory", (folder_ + "/cache").c_str(), nullptr);
        context_ = webkit_web_context_new_with_website_data_manager(data_);
    }
    ~CookieJarContext() {
        g_object_unref(context_);
        g_object_unref(data_);
        std::string remove = "rm -rf '" + folder_ + "'";
        EXPECT_EQ(0, std::system(remove.c_str()));
    }
    WebKitWebsiteDataManager* data() const { return data_; }
    WebKitCookieManager* jar() const { return webkit_website_data_manager_get_cookie_manager(data_); }

    // The jar's "name=value" lines for `url`.
    std::set<std::string> cookiesFor(const std::string& url) {
        struct Read {
            bool done = false;
            std::set<std::string> lines;
        } read;
        webkit_cookie_manager_get_cookies(
            jar(), url.c_str(), nullptr,
            [](GObject* m, GAsyncResult* r, gpointer p) {
                auto* read = static_cast<Read*>(p);
                GList* list = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(m), r, nullptr);
                for (GList* i = list; i; i = i->next) {
                    auto* c = static_cast<SoupCookie*>(i->data);
                    read->lines.insert(std::string(soup_cookie_get_name(c)) + "=" + soup_cookie_get_value(c));
                }
                g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
                read->done = true;
            },
            &read);
        EXPECT_TRUE(PageThreads::runUntil([&] { return read.done; }));
        return read.lines;
    }
    // Reads the jar until `holds` is true of what it has for `url`; false at the deadline.
    bool awaitJar(const std::string& url, const std::function<bool(const std::set<std::string>&)>& holds) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
        while (std::chrono::steady_clock::now() < until)
            if (holds(cookiesFor(url))) return true;
        return false;
    }

private:
    std::string folder_;
    WebKitWebsiteDataManager* data_ = nullptr;
    WebKitWebContext* context_ = nullptr;
};

std::set<std::string> storeCookiesFor(const std::string& url) {
    std::set<std::string> lines;
    for (const CefCookie& c : CookieStore::instance().cookies(url, true))
        lines.insert(c.name.ToString() + "=" + c.value.ToString());
    return lines;
}

CefCookie cookie(const std::string& name, const std::string& value) {
    CefCookie c;
    c.name = name;
    c.value = value;
    c.path = "/";
    return c;
}

void addToJar(WebKitCookieManager* jar, SoupCookie* c, bool add) {
    bool done = false;
    auto finish = [](GObject*, GAsyncResult*, gpointer done) { *static_cast<bool*>(done) = true; };
    if (add)
        webkit_cookie_manager_add_cookie(jar, c, nullptr, finish, &done);
    else
        webkit_cookie_manager_delete_cookie(jar, c, nullptr, finish, &done);
    EXPECT_TRUE(PageThreads::runUntil([&] { return done; }));
}

}  // namespace

TEST(CefCookieBridge, TheJarAndTheStoreFollowEachOtherBothWays) {
    PageThreads threads;
    CookieJarContext context;
    const std::string site = "https://www.tarsek.com/";
    CookieStore::instance().clear();
    ASSERT_TRUE(CookieStore::instance().set(site, cookie("early", "1"), nullptr));
    {
        CookieBridge bridge(context.data());
        auto has = [](const std::string& line) {
            return [line](const std::set<std::string>& lines) { return lines.count(line) != 0; };
        };
        auto lacks = [](const std::string& name) {
            return [name](const std::set<std::string>& lines) {
                for (const std::string& l : lines)
                    if (l.rfind(name + "=", 0) == 0) return false;
                return true;
            };
        };
        EXPECT_TRUE(context.awaitJar(site, has("early=1"))) << "what the store held at the start";

        // The engine's writes reach the jar: a new cookie, a new value, a deletion.
        ASSERT_TRUE(CookieStore::instance().set(site, cookie("session", "a"), nullptr));
        EXPECT_TRUE(context.awaitJar(site, has("session=a")));
        ASSERT_TRUE(CookieStore::instance().set(site, cookie("session", "b"), nullptr));
        EXPECT_TRUE(context.awaitJar(site, has("session=b")));
        CookieStore::instance().remove(site, "early");
        EXPECT_TRUE(context.awaitJar(site, lacks("early")));

        // The page's cookies reach the store, and so does their end.
        SoupCookie* page = soup_cookie_new("page", "p1", ".tarsek.com", "/", -1);
        addToJar(context.jar(), page, true);
        EXPECT_TRUE(PageThreads::runUntil([&] { return storeCookiesFor(site).count("page=p1") != 0; }));
        addToJar(context.jar(), page, false);
        soup_cookie_free(page);
        EXPECT_TRUE(PageThreads::runUntil([&] { return storeCookiesFor(site).count("page=p1") == 0; }));
        EXPECT_EQ((std::set<std::string>{"session=b"}), storeCookiesFor(site));
    }
    // Once the bridge has gone, the store is the engine's alone again.
    ASSERT_TRUE(CookieStore::instance().set(site, cookie("after", "1"), nullptr));
    EXPECT_EQ((std::set<std::string>{"session=b"}), context.cookiesFor(site));
    CookieStore::instance().clear();
}

// A page that sets thousands of cookies at once (through document.cookie, as here through the jar)
// changes the jar once per cookie. Each change used to make the bridge read the whole jar and
// look every cookie up in the store one by one, on the UI thread: with 1,500 cookies the browser
// froze for more than a minute. The jar is read once per burst now, and what differs reaches the
// store whole: additions, new values and deletions.
TEST(CefCookieBridge, ABurstOfThousandsOfPageCookiesReachesTheStoreWhole) {
    PageThreads threads;
    CookieJarContext context;
    CookieStore::instance().clear();
    constexpr int kCookies = 2000;
    static_assert(size_t(kCookies) < CookieBridge::kMaxMirrored, "every cookie is mirrored");
    {
        CookieBridge bridge(context.data());
        // Changes the jar without waiting for each change, as a page's script does.
        auto burst = [&](const std::function<void(int, WebKitCookieManager*, int*)>& change) {
            int done = 0;
            for (int i = 0; i < kCookies; ++i) change(i, context.jar(), &done);
            EXPECT_TRUE(PageThreads::runUntil([&] { return done == kCookies; }));
        };
        auto counted = [](GObject*, GAsyncResult*, gpointer done) { ++*static_cast<int*>(done); };
        auto pageCookie = [](int i, const char* value) {
            return soup_cookie_new(("c" + std::to_string(i)).c_str(), value, "www.tarsek.com", "/", -1);
        };
        auto storeHolds = [](const std::function<bool(const std::map<std::string, std::string>&)>& holds) {
            return PageThreads::runUntil([&] {
                std::map<std::string, std::string> values;
                for (const StoredCookie& c : CookieStore::instance().storedCookies())
                    values[c.cookie.name.ToString()] = c.cookie.value.ToString();
                return holds(values);
            });
        };

        burst([&](int i, WebKitCookieManager* jar, int* done) {
            SoupCookie* c = pageCookie(i, "1");
            webkit_cookie_manager_add_cookie(jar, c, nullptr, counted, done);
            soup_cookie_free(c);
        });
        EXPECT_TRUE(storeHolds([](const std::map<std::string, std::string>& v) { return v.size() == size_t(kCookies); }))
            << CookieStore::instance().storedCookies().size() << " of " << kCookies;

        // Every other cookie gets a new value, the rest go.
        burst([&](int i, WebKitCookieManager* jar, int* done) {
            SoupCookie* c = pageCookie(i, i % 2 ? "1" : "2");
            if (i % 2)
                webkit_cookie_manager_delete_cookie(jar, c, nullptr, counted, done);
            else
                webkit_cookie_manager_add_cookie(jar, c, nullptr, counted, done);
            soup_cookie_free(c);
        });
        EXPECT_TRUE(storeHolds([](const std::map<std::string, std::string>& v) {
            if (v.size() != size_t(kCookies / 2)) return false;
            for (const auto& c : v)
                if (c.second != "2") return false;
            return true;
        })) << CookieStore::instance().storedCookies().size() << " cookies";
    }
    CookieStore::instance().clear();
}

// The bridge's end does not wait for the jar's operations. One that completes after the end, the
// web context and every reference of the engine's gone (WebKit's network process stopped until
// then), finds WebKit's cookie manager and its website data manager still there, and lets them go
// then. The end used to wait two seconds, then let the cookie manager go, and such a completion
// reached a freed website data manager.
TEST(CefCookieBridge, AJarOperationCompletingAfterTheEndFindsNothingFreed) {
    PageThreads threads;
    const std::string site = "https://www.tarsek.com/";
    CookieStore::instance().clear();
    auto context = std::make_unique<CookieJarContext>();
    static bool dataGone = false;
    dataGone = false;
    g_object_weak_ref(G_OBJECT(context->data()), [](gpointer, GObject*) { dataGone = true; }, nullptr);
    long network = -1;
    {
        CookieBridge bridge(context->data());
        ASSERT_TRUE(CookieStore::instance().set(site, cookie("first", "1"), nullptr));
        ASSERT_TRUE(context->awaitJar(site, [](const std::set<std::string>& l) { return l.count("first=1") != 0; }));
        const std::vector<long> found = Vorlyn::Fixture::childProcesses(getpid(), "WebKitNetworkProcess");
        ASSERT_EQ(1u, found.size());
        network = found.front();
        ASSERT_EQ(0, kill(static_cast<pid_t>(network), SIGSTOP));
        // Mirrored into the stopped jar: the operation stays under way.
        ASSERT_TRUE(CookieStore::instance().set(site, cookie("late", "1"), nullptr));
        bool mirrorRan = false;
        postFunction(TID_UI, [&mirrorRan] { mirrorRan = true; });
        EXPECT_TRUE(PageThreads::runUntil([&] { return mirrorRan; }));
    }
    context.reset();
    EXPECT_FALSE(dataGone) << "the website data manager went with an operation of its cookie manager under way";
    ASSERT_EQ(0, kill(static_cast<pid_t>(network), SIGCONT));
    EXPECT_TRUE(PageThreads::runUntil([] { return dataGone; })) << "kept after its last operation completed";
    CookieStore::instance().clear();
}

// WebKit's network process holds the jar and takes it along when it ends; WebKit starts another
// with an empty jar, and its cookie manager's "changed" signal never comes from that one. The new
// jar stayed empty of the store's cookies, and what a page set in it never reached the store.
TEST(CefCookieBridge, AJarWebKitStartsAgainGetsTheStoreAndIsFollowed) {
    PageThreads threads;
    CookieJarContext context;
    const std::string site = "https://www.tarsek.com/";
    CookieStore::instance().clear();
    CefCookie kept = cookie("kept", "k1");
    kept.has_expires = true;
    kept.expires.year = 2037;
    kept.expires.month = 1;
    kept.expires.day_of_month = 1;
    ASSERT_TRUE(CookieStore::instance().set(site, cookie("session", "s1"), nullptr));
    ASSERT_TRUE(CookieStore::instance().set(site, kept, nullptr));
    const std::set<std::string> stored = {"session=s1", "kept=k1"};
    auto holdsStored = [&](const std::set<std::string>& lines) {
        return std::includes(lines.begin(), lines.end(), stored.begin(), stored.end());
    };
    {
        CookieBridge bridge(context.data());
        ASSERT_TRUE(context.awaitJar(site, holdsStored));
        for (long pid : Vorlyn::Fixture::childProcesses(getpid(), "WebKitNetworkProcess")) {
            const int fd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
            ASSERT_GE(fd, 0);
            ASSERT_EQ(0, syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0));
            pollfd ended{fd, POLLIN, 0};
            EXPECT_EQ(1, poll(&ended, 1, kDeadlineMs)) << "WebKit's network process did not end";
            close(fd);
        }
        // Asking the jar starts another network process.
        EXPECT_TRUE(context.awaitJar(site, holdsStored)) << "the new jar never got the store's cookies";
        SoupCookie* page = soup_cookie_new("late", "l1", "www.tarsek.com", "/", -1);
        addToJar(context.jar(), page, true);
        soup_cookie_free(page);
        EXPECT_TRUE(PageThreads::runUntil([&] { return storeCookiesFor(site).count("late=l1") != 0; }))
            << "what the page set in the new jar never reached the store";
        EXPECT_TRUE(holdsStored(storeCookiesFor(site)));
    }
    CookieStore::instance().clear();
}

// A page's request goes to WebKit's network process, and the store's changes reach it there on
// their own way: a page's request that would leave after SetCookie returned waits, without holding
// TID_IO, until the pages' jar holds the cookie, so that what the caller does next (telling the
// page, which then asks the service) finds it there. A page once sent its next request without
// the cookie, and then SetCookie itself waited on TID_IO, which carries every load. A jar that
// never answers holds the request back only until its deadline.
TEST(CefCookieManager, APagesRequestAfterSetCookieLeavesOnceThePagesJarHoldsTheCookie) {
    PageThreads threads;
    const std::string site = "https://www.tarsek.com/";
    CookieStore::instance().clear();
    for (const bool jarAnswers : {true, false}) {
        SCOPED_TRACE(jarAnswers ? "the jar answers" : "the jar never answers");
        uint64_t heard = 0;
        CookieStore::instance().setListener([&](const std::vector<CookieChange>&, uint64_t told, bool) {
            postFunction(TID_UI, [&heard, told] { heard = told; });
        });
        AskRig rig;
        bool set = false;
        ASSERT_TRUE(postFunction(TID_IO, [&] {
            set = CookieManagerImpl::instance()->SetCookie(site, cookie("session", "a"));
            rig.record("returned");
        }));
        ASSERT_TRUE(PageThreads::runUntil([&] { return heard != 0; }));
        // The page's request comes after SetCookie returned, while the jar has not answered yet.
        rig.askAtOnce({question(1, site + "api")});
        EXPECT_EQ((std::vector<std::string>{"returned"}), rig.events()) << "the request left before the jar";
        if (jarAnswers) {
            rig.record("jar");
            CookieStore::instance().mirrored(heard);
        }
        EXPECT_TRUE(PageThreads::runUntil([&] { return rig.events().size() == (jarAnswers ? 3u : 2u); }));
        std::vector<std::string> expected = {"returned", "answer 1"};
        if (jarAnswers) expected.insert(expected.begin() + 1, "jar");
        EXPECT_EQ(expected, rig.events());
        EXPECT_TRUE(set) << "the store holds it either way";
        CookieStore::instance().setListener(nullptr);
    }
    CookieStore::instance().clear();
}

TEST(CefServedLoads, AHandlersLargeAnswerReachesThePageWhole) {
    ASSERT_TRUE(haveDisplay()) << "no display: run under xvfb-run";
    PageThreads threads;
    DeclaredScheme declared("tarsek-test");
    // More than the engine holds for a slow reader: the handler is read as the page reads, and what
    // waits when the handler ends still reaches the page.
    const size_t size = ServedLoads::kMaxBacklogBytes + 1024 * 1024;
    CefRefPtr<StreamingHandler> big = new StreamingHandler;
    big->push(std::string(size, 'x'));
    big->finish();
    CefRefPtr<ScriptedHandler> handler = new ScriptedHandler;
    handler->resource = [big](CefRefPtr<CefRequest>) { return CefRefPtr<CefResourceHandler>(big); };
    ServedView view(handler);
    view.load(R"(<script>
        (async () => {
            try {
                const reader = (await fetch('tarsek-test:big')).body.getReader();
                let total = 0;
                for (let c = await reader.read(); !c.done; c = await reader.read()) total += c.value.length;
                document.title = 'total:' + total;
            } catch (e) { document.title = 'failed:' + e; }
        })();
    </script>)");
    EXPECT_EQ("total:" + std::to_string(size), view.awaitTitle("total:"));
}

TEST(CefServedLoads, APageThatStopsReadingCancelsTheHandler) {
    ASSERT_TRUE(haveDisplay()) << "no display: run under xvfb-run";
    PageThreads threads;
    DeclaredScheme declared("tarsek-test");
    CefRefPtr<StreamingHandler> stream = new StreamingHandler;
    CefRefPtr<ScriptedHandler> handler = new ScriptedHandler;
    handler->resource = [stream](CefRefPtr<CefRequest>) { return CefRefPtr<CefResourceHandler>(stream); };
    stream->push("first");
    ServedView view(handler);
    view.load(R"(<script>
        (async () => {
            try {
                const reader = (await fetch('tarsek-test:endless')).body.getReader();
                await reader.read();
                await reader.cancel();
                document.title = 'stopped';
            } catch (e) { document.title = 'failed:' + e; }
        })();
    </script>)");
    EXPECT_EQ("stopped", view.awaitTitle("stopped"));
    // What the handler gives after that finds no reader: the load ends, and the handler with it.
    EXPECT_TRUE(PageThreads::runUntil([&] {
        if (!stream->cancelled()) stream->push(std::string(64 * 1024, 'x'));
        return stream->cancelled();
    })) << "the handler was never cancelled";
}
