// The browser half of the request-ask test: a WebKit view whose web process runs the renderer role
// of the web process test's module (its pages get report(text)), a loopback HTTP server that prints
// each request it gets ("S:" lines, with the headers the test looks at) and serves the page, and a
// browser that answers the page's request questions by a fixed script of verdicts, off the UI
// thread as the browser process does. It also answers the engine's own scheme, as the browser's
// served loads do: what it was asked to serve, and a request with a body (which it prints). Prints
// "B:" lines. Without a scenario the page's script runs through every verdict and the browser then
// goes away; with "close" the browser closes the connection at the first of three questions the page
// asks at once. Exit status 0 when the web process ended within the deadline.
#define CPPHTTPLIB_OPENSSL_SUPPORT
#include <httplib.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "cef/cef_client.h"
#include "cef/cef_process_message.h"
#include "cef/engine/browser/PageBindings.h"
#include "cef/engine/browser/RendererListener.h"
#include "cef/engine/wire/Channel.h"
#include "cef/engine/runtime/Tasks.h"
#include "cef/engine/wire/Messages.h"
#include "WebKitTestHalf.h"
#include "support/FakeBrowser.h"

namespace {

using namespace cef_engine;

constexpr int kBrowserId = 1;
constexpr int64 kMainFrameId = 7;
const char kServedScheme[] = "tarsek-engine-load";

// Each case reports how its load went; the page's own header is one the browser's verdict drops.
const char kPage[] = R"(<!doctype html>
<html><body><script>
async function text(url, init) {
  try { const r = await fetch(url, init); return 'ok ' + await r.text(); } catch (e) { return 'failed'; }
}
function img(src) {
  return new Promise(done => { const i = new Image(); i.onload = () => done('loaded'); i.onerror = () => done('failed'); i.src = src; });
}
function media(src) {
  return new Promise(done => {
    const a = new Audio(); a.preload = 'auto';
    a.onloadeddata = () => done('loaded'); a.onerror = () => done('failed');
    a.src = src; a.load();
  });
}
(async () => {
  // Loaded again, the page takes the served picture from WebKit's memory cache once it has loaded.
  if (sessionStorage.getItem('reloaded')) {
    await new Promise(loaded => addEventListener('load', loaded));
    report('img-cached-again ' + await img('/img-cached.gif'));
    report('all-done');
    return;
  }
  report('img-admitted ' + await img('/img-admitted.gif'));
  report('img-blocked ' + await img('/img-blocked.gif'));
  report('img-cached ' + await img('/img-cached.gif'));
  report('media ' + await media('/media.wav'));
  report('fetch-admitted ' + await text('/fetch-admitted'));
  report('fetch-blocked ' + await text('/fetch-blocked'));
  report('signed ' + await text('/signed', {headers: {'X-Page': 'mine'}}));
  report('redirect ' + await text('/redirect'));
  report('served ' + await text('/served'));
  report('post ' + await text('/post?q=1', {method: 'POST', body: 'the body \u00e9'}));
  report('long-url ' + await text('/long?' + 'u'.repeat(10 * 1024 * 1024)));
  report('big-headers ' + await text('/big-headers', {headers: {'X-Big': 'h'.repeat(1024 * 1024)}}));
  sessionStorage.setItem('reloaded', '1');
  location.reload();
})();
</script></body></html>)";

// The scenario "close": three questions at once; the browser goes at the first.
const char kClosePage[] = R"(<!doctype html>
<html><body><script>
const get = url => fetch(url).then(r => 'ok', e => 'failed');
Promise.all([get('/close-1'), get('/close-2'), get('/close-3')]).then(all => report('after-close ' + all.join(',')));
</script></body></html>)";

// A 1x1 GIF.
const char kGif[] = "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00\x00,"
                    "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;";

GMainLoop* g_loop;
int g_status = 1;
PageBindings g_bindings;
std::unique_ptr<Channel> g_channel;
int g_connection = 0;
std::atomic<bool> g_closeAtAsk{false};
int g_pid = 0;

void emit(const std::string& line) {
    printf("B: %s\n", line.c_str());
    fflush(stdout);
}

// The path and query of `url`, cut short: a URL the page chose may be huge.
std::string pathOf(const std::string& url) {
    const size_t authority = url.find("//");
    const size_t slash = url.find('/', authority == std::string::npos ? 0 : authority + 2);
    return slash == std::string::npos ? "" : url.substr(slash, 40);
}

std::string headerOf(const std::vector<wire::Header>& headers, const std::string& name) {
    for (const wire::Header& h : headers)
        if (g_ascii_strcasecmp(h.name.ToString().c_str(), name.c_str()) == 0) return h.value.ToString();
    return "";
}

std::vector<wire::Header> without(const std::vector<wire::Header>& headers, const std::string& name) {
    std::vector<wire::Header> out;
    for (const wire::Header& h : headers)
        if (g_ascii_strcasecmp(h.name.ToString().c_str(), name.c_str()) != 0) out.push_back(h);
    return out;
}

// The script of verdicts, by the path asked for.
wire::ResourceVerdict verdictFor(const wire::ResourceAsk& ask) {
    const std::string path = pathOf(ask.request.url.ToString());
    wire::ResourceVerdict v;
    v.askId = ask.askId;
    v.action = wire::VerdictAction::Proceed;
    v.request = ask.request;
    if (path == "/img-blocked.gif" || path == "/fetch-blocked") {
        v.action = wire::VerdictAction::Cancel;
    } else if (path == "/signed") {
        v.request.headers = without(ask.request.headers, "X-Page");
        v.request.headers.push_back({"X-Tarsek-Sign", "by the browser"});
    } else if (path == "/redirect") {
        v.request.headers.push_back({"X-Hop", "first"});
    } else if (path == "/landed") {
        v.request.headers = without(ask.request.headers, "X-Hop");
        v.request.headers.push_back({"X-Hop", "second"});
    } else if (path == "/served") {
        v.action = wire::VerdictAction::Serve;
        v.serveUrl = std::string(kServedScheme) + ":kept-1";
    } else if (path == "/media.wav") {
        v.action = wire::VerdictAction::Cancel;
    } else if (path == "/img-cached.gif") {
        v.action = wire::VerdictAction::Serve;
        v.serveUrl = std::string(kServedScheme) + ":kept-picture";
    } else if (path != "/page" && path != "/img-admitted.gif" && path != "/fetch-admitted" &&
               path.rfind("/close-", 0) != 0) {
        emit("unexpected ask " + path);
        v.action = wire::VerdictAction::Cancel;
    }
    return v;
}

void answerAsk(const wire::ResourceAsk& ask) {
    std::string line = "ask " + ask.request.method.ToString() + " " + pathOf(ask.request.url.ToString()) +
                       " browser=" + std::to_string(ask.browserId) + " frame=" + std::to_string(ask.frameId);
    if (ask.redirectFrom)
        line += " from=" + pathOf(ask.redirectFrom->url.ToString()) + " status=" + std::to_string(ask.redirectFrom->status);
    line += " accept=" + std::to_string(!headerOf(ask.request.headers, "Accept").empty());
    emit(line);
    std::string payload;
    if (!wire::encodeMessage(verdictFor(ask), payload) || !g_channel->sendPayload(payload)) emit("verdict not sent");
}

// Ends the run once the web process has ended.
void closeAndWatch(const std::string& why) {
    emit(why);
    bool watched = WebKitTestHalf::watchEnd(g_pid, [] {
        emit("web process ended");
        g_status = 0;
        g_main_loop_quit(g_loop);
    });
    if (!watched) {
        emit("cannot watch pid " + std::to_string(g_pid));
        g_main_loop_quit(g_loop);
    }
    g_channel->close();
    g_bindings.closed(g_connection);
}

class Client : public CefClient {
public:
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> m) override {
        if (m->GetName() == "report" && m->GetArgumentList()->GetString(0) == "all-done") closeAndWatch("closing");
        return true;
    }
    IMPLEMENT_REFCOUNTING(Client);
};

void connected(int fd, int pid) {
    postFunction(TID_UI, [pid] { g_pid = pid; });
    g_channel.reset(new Channel(fd, "web process"));
    Channel* channel = g_channel.get();
    g_connection = g_bindings.connect([channel](const std::string& payload) { return channel->sendPayload(payload); });
    g_channel->start(
        [](wire::Frame& frame) {
            wire::ResourceAsk ask;
            if (wire::decodeMessage(frame, ask)) {
                if (pathOf(ask.request.url.ToString()).rfind("/close-", 0) == 0 && g_closeAtAsk.exchange(false)) {
                    // The browser goes while the page's thread waits for this answer.
                    emit("ask " + pathOf(ask.request.url.ToString()) + " left unanswered");
                    postFunction(TID_UI, [] { closeAndWatch("closing at ask"); });
                    return;
                }
                answerAsk(ask);
                return;
            }
            if (g_bindings.attach(g_connection, frame)) return;
            wire::Frame copy = frame;
            postFunction(TID_UI, [copy] {
                if (!g_bindings.handle(g_connection, copy)) emit(std::string("unexpected ") + wire::kindName(copy.kind));
            });
        },
        [] {});
}

// Answers WebKit's request with `body`, readable by the page of the origin the request names; a
// picture is kept for an hour, as the album-art cache's are.
void answerScheme(WebKitURISchemeRequest* request, const std::string& body, const char* type = "text/plain") {
    GInputStream* stream = g_memory_input_stream_new_from_data(g_memdup2(body.data(), body.size()), static_cast<gssize>(body.size()), g_free);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    g_object_unref(stream);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    SoupMessageHeaders* sent = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin = sent ? soup_message_headers_get_one(sent, "Origin") : nullptr;
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin ? origin : "*");
    if (std::string(type) == "image/gif") soup_message_headers_append(headers, "Cache-Control", "max-age=3600");
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_response_set_content_type(response, type);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

struct BodyRead {
    WebKitURISchemeRequest* request;
    GInputStream* stream;
    std::string what;
    char buffer[4096];
};

// The engine's scheme: a kept answer, or a request with its body.
void serveScheme(WebKitURISchemeRequest* request, gpointer) {
    const std::string uri = webkit_uri_scheme_request_get_uri(request);
    const std::string rest = uri.substr(uri.find(':') + 1);
    const size_t query = rest.find('?');
    if (query == std::string::npos) {
        emit("served " + rest);
        if (rest == "kept-picture")
            answerScheme(request, std::string(kGif, sizeof kGif - 1), "image/gif");
        else
            answerScheme(request, "from the browser");
        return;
    }
    char* original = g_uri_unescape_string(rest.c_str() + query + 1, nullptr);
    auto* read = new BodyRead{request, webkit_uri_scheme_request_get_http_body(request),
                              std::string("served ") + webkit_uri_scheme_request_get_http_method(request) + " " +
                                  pathOf(original ? original : ""),
                              {}};
    g_free(original);
    g_object_ref(request);
    if (!read->stream) {
        emit(read->what + " without a body");
        answerScheme(request, "no body");
        g_object_unref(request);
        delete read;
        return;
    }
    g_input_stream_read_all_async(
        read->stream, read->buffer, sizeof read->buffer - 1, G_PRIORITY_DEFAULT, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            auto* r = static_cast<BodyRead*>(data);
            gsize n = 0;
            g_input_stream_read_all_finish(r->stream, result, &n, nullptr);
            const std::string body(r->buffer, n);
            emit(r->what + " body=" + body);
            answerScheme(r->request, "posted " + std::to_string(n) + " bytes");
            g_object_unref(r->stream);
            g_object_unref(r->request);
            delete r;
        },
        read);
}

// Prints what the test looks for in each request it gets, before answering it: printed after
// the answer, a busy machine could show the page's report of the answer first.
void routes(httplib::Server& server, const std::string& page) {
    server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
        printf("S: %s %s sign=%s hop=%s page=%s\n", req.method.c_str(), req.path.substr(0, 40).c_str(),
               req.get_header_value("X-Tarsek-Sign").c_str(), req.get_header_value("X-Hop").c_str(),
               req.get_header_value("X-Page").c_str());
        fflush(stdout);
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.Get("/page", [page](const httplib::Request&, httplib::Response& res) { res.set_content(page, "text/html"); });
    server.Get("/redirect", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/landed", 302); });
    server.Get(R"(/img-.*)", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(kGif, sizeof kGif - 1), "image/gif");
    });
    server.Get(R"(/.*)", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("from " + req.path.substr(0, 40), "text/plain");
    });
    server.Post(R"(/.*)", [](const httplib::Request&, httplib::Response& res) { res.set_content("server", "text/plain"); });
}

}  // namespace

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        printf("B: no display\n");
        return 2;
    }
    const std::string scenario = argc > 1 ? argv[1] : "";
    g_closeAtAsk = scenario == "close";
    g_loop = g_main_loop_new(nullptr, FALSE);
    WebKitTestHalf::UiQueue ui;
    CefRefPtr<Client> client = new Client;

    httplib::Server server;
    // One request a connection: a connection WebKit's network process still held kept the server's
    // worker waiting up to five seconds for a next request after stop(), and the app's end with it.
    server.set_keep_alive_max_count(1);
    routes(server, g_closeAtAsk ? kClosePage : kPage);
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&server] { server.listen_after_bind(); });

    std::string error;
    std::unique_ptr<RendererListener> listener = RendererListener::open(connected, &error);
    if (!listener) {
        emit(error);
        return 1;
    }
    WebKitWebView* view = WebKitTestHalf::openView(*listener, {"--type=renderer"});
    WebKitWebContext* context = webkit_web_view_get_context(view);
    // As the engine's context: WebKit keeps what pages loaded in its memory cache.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
    webkit_web_context_register_uri_scheme(context, kServedScheme, serveScheme, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kServedScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kServedScheme);
    CefRefPtr<CefBrowser> browser = new Vorlyn::Fixture::FakeBrowser(kBrowserId);
    g_bindings.addPage(webkit_web_view_get_page_id(view), {kBrowserId, kMainFrameId, browser, client.get()});
    webkit_web_view_load_uri(view, ("http://127.0.0.1:" + std::to_string(port) + "/page").c_str());
    WebKitTestHalf::runWithDeadline(g_loop, 40, [] { emit("deadline passed"); });
    server.stop();
    serving.join();
    g_bindings.removePage(kBrowserId);
    g_channel.reset();
    listener.reset();
    return g_status;
}
