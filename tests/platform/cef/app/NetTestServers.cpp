#define CPPHTTPLIB_OPENSSL_SUPPORT
#include "NetTestServers.h"

#include "AppSupport.h"

#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <vector>

#include "standin/HugeBody.h"
#include "support/LoopbackListener.h"

namespace {

std::function<void(bool whole)> g_hugePageEnded;

// A body of 16 GiB of `made`'s shape for the document bound scenario `shape`, which is told when
// the server stops sending it.
void answerHugePage(const std::string& shape, Standin::HugeShape made, httplib::Response& res) {
    Standin::answerHuge(size_t(16) << 30, made == Standin::HugeShape::Text, "text/html", res, made,
                        [shape](bool whole, size_t sent) {
                            EngineTestApp::emit("server huge-page " + shape + " ended whole=" + std::to_string(whole) +
                                                " sent=" + std::to_string(sent));
                            if (g_hugePageEnded) g_hugePageEnded(whole);
                        });
}

// The pages of the document bound scenarios whose document is small: what grows is what the page's
// world receives besides, after the load (the client calls the page's start() once it has loaded:
// a child frame, an XMLHttpRequest, a fetch or an image) or during it (a script the parser waits
// for). Each ticks every half second, so that a run shows whether its timers still run.
const std::map<std::string, std::string> kHugeWorldPages = [] {
    const std::string ticks = "<script>var ticks = 0; setInterval(function () { console.log('tick ' + ++ticks); }, 500);";
    auto afterLoad = [&](const std::string& shape, const std::string& start) {
        return "<html><body><p>loaded</p>" + ticks + "\nfunction start() { var url = '/huge-body?for=" + shape +
               "&body='; " + start + " }</script></body></html>";
    };
    return std::map<std::string, std::string>{
        {"frame", afterLoad("frame", "var f = document.createElement('iframe'); f.src = url + 'gzip-nodes'; "
                                     "document.body.appendChild(f);")},
        {"frame-brotli", afterLoad("frame-brotli", "var f = document.createElement('iframe'); "
                                                   "f.src = url + 'brotli-nodes'; document.body.appendChild(f);")},
        {"xhr", afterLoad("xhr", "var x = new XMLHttpRequest(); x.open('GET', url + 'gzip-text'); x.send();")},
        {"fetch", afterLoad("fetch", "fetch(url + 'none').then(function (r) { window.kept = r; });")},
        {"image", afterLoad("image", "var i = new Image(); i.src = url + 'gzip-text'; document.body.appendChild(i);")},
        {"script", "<html><head>" + ticks + "</script><script src=\"/huge-body?for=script&body=none\"></script>"
                   "</head><body>never shown</body></html>"},
    };
}();

// The pages of the memory scenarios (memory-<shape>, NetTestApp): each ticks every half second and
// says what it did on its console; the client calls start() once it has loaded.
// working: a long list filled as a person scrolls (5 MB of text at a time, 60 MB in all), then
//   200 MiB of typed arrays kept and let go, five times: what a working page holds and frees.
// bomb: 100 MiB of typed arrays kept every half second, without end.
// reset: the same, each step starting a navigation of its own host and stopping it (window.stop()),
//   which starts and ends a main load while the document and all it holds stay.
// quiet: nothing but its ticks.
// network-bomb: a script without end pulled after the load, which WebKit's network process expands.
const std::map<std::string, std::string> kMemoryPages = [] {
    const std::string head = "<html><body><p>loaded</p><script>var ticks = 0; setInterval(function () { "
                             "console.log('tick ' + ++ticks); }, 500);\nvar kept = [];\n"
                             "function keep(mib) { var a = new Float64Array(mib * 131072); a.fill(1.5); "
                             "kept.push(a); }\n";
    const std::string tail = "</script></body></html>";
    return std::map<std::string, std::string>{
        {"working", head +
                        "var list = document.createElement('div'); document.body.appendChild(list);\n"
                        "var line = new Array(1001).join('x'); var megabytes = 0;\n"
                        "function text() { for (var i = 0; i < 5000; ++i) { var p = document.createElement('p'); "
                        "p.textContent = line + i; list.appendChild(p); } megabytes += 5; "
                        "if (megabytes < 60) setTimeout(text, 50); else arrays(0); }\n"
                        "function arrays(n) { if (n == 5) { console.log('worked'); return; } kept = []; "
                        "for (var i = 0; i < 10; ++i) keep(20); console.log('kept ' + n); kept = []; "
                        "setTimeout(function () { arrays(n + 1); }, 300); }\n"
                        "function start() { text(); }" + tail},
        {"bomb", head + "function start() { setInterval(function () { keep(100); }, 500); }" + tail},
        {"reset", head + "var steps = 0;\n"
                         "function step() { keep(100); console.log('step ' + ++steps); if (steps == 16) { "
                         "console.log('survived'); return; } location.href = '/stalled?' + steps; "
                         "setTimeout(function () { window.stop(); setTimeout(step, 200); }, 300); }\n"
                         "function start() { step(); }" + tail},
        {"quiet", head + "function start() {}" + tail},
        {"network-bomb", head + "function start() { var s = document.createElement('script'); "
                                "s.src = '/huge-body?for=network-bomb&body=gzip-text'; document.head.appendChild(s); }" +
                             tail},
    };
}();

void routes(httplib::Server& s) {
    s.Get("/memory-page", [](const httplib::Request& req, httplib::Response& res) {
        const auto page = kMemoryPages.find(req.get_param_value("shape"));
        if (page == kMemoryPages.end()) {
            res.status = 404;
            return;
        }
        res.set_content(page->second, "text/html");
    });
    // A document that takes its time: a navigation to it is still under way a few seconds later.
    s.Get("/stalled", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(std::chrono::seconds(3));  // paces the server, not a test wait
        res.set_content("late", "text/plain");
    });
    s.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("hello world", "text/plain; charset=utf-8");
    });
    s.Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/json", [](size_t offset, httplib::DataSink& sink) {
            if (offset < 30) {
                std::string part(10, static_cast<char>('a' + offset / 10));
                sink.write(part.data(), part.size());
            } else {
                sink.done();
            }
            return true;
        });
    });
    s.Get("/big", [](const httplib::Request& req, httplib::Response& res) {
        size_t n = std::stoul(req.get_param_value("n"));
        res.set_content_provider(n, "application/octet-stream",
                                 [](size_t offset, size_t length, httplib::DataSink& sink) {
                                     std::string block(std::min<size_t>(length, 64 * 1024), '\0');
                                     for (size_t i = 0; i < block.size(); ++i) block[i] = bigBodyByteAt(offset + i);
                                     sink.write(block.data(), block.size());
                                     return true;
                                 });
    });
    s.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
            std::string part(4096, 'e');
            std::this_thread::sleep_for(std::chrono::milliseconds(5));  // paces the server, not a test wait
            return sink.write(part.data(), part.size());
        });
    });
    // A document larger than the engine keeps: one that declares 100 MiB, or one of 16 GiB of the
    // shape the query names, without a length (none) or compressed under a length that is far
    // smaller (gzip-text, gzip-nodes: some 20 MiB, more than a connection holds on its way, so that
    // the server sends as the client expands). The server says when it stops sending.
    s.Get("/huge-page", [](const httplib::Request& req, httplib::Response& res) {
        if (req.has_param("declared")) {
            Standin::answerHuge(100 << 20, false, "text/html", res);
            return;
        }
        const std::string shape = req.get_param_value("shape");
        const auto worldPage = kHugeWorldPages.find(shape);
        if (worldPage != kHugeWorldPages.end()) {
            res.set_content(worldPage->second, "text/html");
            return;
        }
        answerHugePage(shape, Standin::hugeShapeNamed(shape), res);
    });
    // The body a page of the document bound scenarios asks for (`for`: its shape), of the shape
    // `body` names.
    s.Get("/huge-body", [](const httplib::Request& req, httplib::Response& res) {
        answerHugePage(req.get_param_value("for"), Standin::hugeShapeNamed(req.get_param_value("body")), res);
    });
    // A document without end, slow enough never to reach the engine's bound: its head's script
    // says it streams, then small elements follow until the client goes, 400 kB a second. The
    // server compresses it, and its compressor sends what compresses this well in bursts of
    // megabytes, each of which keeps the web process parsing: the first one, 4 MB, right after the
    // head. The compressor holds its output until it has 16 kB of it, which these elements fill
    // only after some 16 MB, half a minute: text that does not compress follows the script, so
    // that the head leaves at once, before the first burst. Its charset is said: without it, WebKit
    // holds what arrives until it has read the whole head for one, and the head's end could wait in
    // the compressor for that half minute.
    s.Get("/endless-page", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider(
            "text/html; charset=utf-8",
            [](size_t offset, httplib::DataSink& sink) {
                std::string part;
                if (offset == 0) {
                    part = "<html><head><script>console.log('streaming');</script><!-- ";
                    uint32_t noise = 2463534242u;
                    for (int i = 0; i < 64 * 1024; ++i) {
                        noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;
                        part += static_cast<char>('a' + noise % 26);
                    }
                    part += " --></head><body>";
                }
                const bool burst = offset > 0 && offset < (1 << 20);
                for (int i = 0; i < (burst ? 1 << 19 : offset == 0 ? 0 : 256); ++i) part += "<p>x</p>";
                std::this_thread::sleep_for(std::chrono::milliseconds(5));  // paces the server, not a test wait
                return sink.write(part.data(), part.size());
            },
            [](bool) { EngineTestApp::emit("server endless-page ended"); });
    });
    // The load queue's pages (LoadQueueScenarios): an answer that takes its time (3 s, or `ms`), a
    // page that navigates itself there every 5 ms, failed pages (500) that stop every load every
    // 5 ms or block their thread once their load has ended, and a page whose beforeunload handler blocks it. A
    // page's block ends after 90 s, so that a failing run leaves no busy process behind.
    s.Get("/slow-answer", [](const httplib::Request& req, httplib::Response& res) {
        const int ms = req.has_param("ms") ? std::stoi(req.get_param_value("ms")) : 3000;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));  // paces the server, not a test wait
        res.set_content("late", "text/plain");
    });
    s.Get("/self-navigating", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body><script>console.log('navigating'); let n = 0; setInterval(() => { "
                        "location.href = 'https://slow.tarsek.com/slow-answer?n=' + ++n; }, 5);</script></body></html>",
                        "text/html");
    });
    s.Get("/stopping-page", [](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        res.set_content("<html><body><p>server error</p><script>console.log('stopping'); "
                        "setInterval(() => window.stop(), 5);</script></body></html>",
                        "text/html");
    });
    s.Get("/blocking-page", [](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        res.set_content("<html><body><p>server error</p><script>addEventListener('load', () => setTimeout(() => { "
                        "console.log('blocking'); const end = Date.now() + 90000; while (Date.now() < end) {} }));"
                        "</script></body></html>",
                        "text/html");
    });
    s.Get("/blocking-unload", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body><script>addEventListener('beforeunload', () => { "
                        "const end = Date.now() + 90000; while (Date.now() < end) {} });</script></body></html>",
                        "text/html");
    });
    s.Get(R"(/redirect/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        int n = std::stoi(req.matches[1]);
        if (n == 0) {
            res.set_content("arrived", "text/plain");
            return;
        }
        res.set_redirect("/redirect/" + std::to_string(n - 1), 302);
    });
    s.Get("/redirect-to-refused", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/refused", 302);
    });
    s.Get("/redirect-to-dropped", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/dropped", 302);
    });
    s.Get("/moved", [](const httplib::Request& req, httplib::Response& res) {
        res.set_redirect(req.get_param_value("to"), 302);
    });
    // What a URL request's judge refuses must never arrive here.
    s.Get("/unwanted", [](const httplib::Request& req, httplib::Response& res) {
        EngineTestApp::emit("server reached /unwanted by=" + req.get_param_value("by"));
        res.set_content("must not be asked for", "text/plain");
    });
    // What the request handler blocks must never arrive here.
    s.Get("/blocked", [](const httplib::Request&, httplib::Response& res) {
        EngineTestApp::emit("server reached /blocked");
        res.set_content("must not be asked for", "text/plain");
    });
    s.Post("/echo-body", [](const httplib::Request& req, httplib::Response& res) {
        EngineTestApp::emit("server body bytes=" + std::to_string(req.body.size()));
        res.set_content(req.body, "application/octet-stream");
    });
    s.Get("/dropped", [](const httplib::Request&, httplib::Response& res) {
        EngineTestApp::emit("server reached /dropped");
        res.set_content("must not be asked for", "text/plain");
    });
    s.Get("/refused", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body>a page the client refuses</body></html>", "text/html");
    });
    s.Post("/see-other", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/method", 303); });
    s.Get("/method", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.method + " body=" + std::to_string(req.body.size()), "text/plain");
    });
    s.Get("/redirect-ftp", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("ftp://www.tarsek.com/file", 302);
    });
    s.Get("/status/404", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("no such page", "text/html");
    });
    s.Get("/status/500", [](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        res.set_content("server broke", "text/plain");
    });
    s.Get("/auth", [](const httplib::Request&, httplib::Response& res) {
        res.status = 401;
        res.set_header("WWW-Authenticate", "Basic realm=\"tarsek\"");
        res.set_content("sign in", "text/plain");
    });
    s.Get("/setcookie", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "session=abc; Path=/");
        res.set_content("<html><body>cookie</body></html>", "text/html");
    });
    auto echo = [](const httplib::Request& req, httplib::Response& res) {
        std::string s = req.method + " " + req.path + "\n";
        for (const auto& h : req.headers) s += h.first + ": " + h.second + "\n";
        s += "body=" + std::to_string(req.body.size()) + "\n";
        res.set_content(s, "text/plain");
    };
    s.Get("/echo", echo);
    s.Post("/echo", echo);
    // The network restart scenario's: each request that reaches the server says the cookies it
    // carried, and its answer sets a cookie that counts them.
    s.Get("/counted-echo", [echo](const httplib::Request& req, httplib::Response& res) {
        static std::atomic<int> reached{0};
        const int n = ++reached;
        EngineTestApp::emit("server counted-echo " + std::to_string(n) + " cookie=[" + req.get_header_value("Cookie") +
                            "]");
        res.set_header("Set-Cookie", "answered=" + std::to_string(n) + "; Path=/");
        echo(req, res);
    });
    // The page scenario: a page that needs the request handler's signature, its script, its
    // child frame, and what its XMLHttpRequests ask for.
    s.Get("/app/page.html", [](const httplib::Request& req, httplib::Response& res) {
        if (req.get_header_value("X-Signed") != "yes") {
            res.status = 403;
            res.set_content("unsigned", "text/plain");
            return;
        }
        res.set_header("Set-Cookie", "pagecookie=p1; Path=/");
        res.set_header("Set-Cookie", "secret=s1; Path=/; HttpOnly");
        res.set_content("<html><head><title>Page</title>\n"
                        "<script>console.log('inline ran');</script>\n"
                        "<script src=\"/app/a.js\"></script>\n"
                        "</head><body><img src=\"/app/pic.png\"><iframe src=\"/app/child.html\"></iframe>\n"
                        "</body></html>",
                        "text/html; charset=utf-8");
    });
    s.Get("/app/child.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<script>console.log('child ran ' + location.href);</script>\n"
                        "<script src=\"/app/child.js\"></script>",
                        "text/html");
    });
    s.Get("/app/child.js", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("console.log('child script referer=" + req.get_header_value("Referer") + "');",
                        "application/javascript");
    });
    s.Get("/app/data.json", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{\"answer\": 42}", "application/json");
    });
    s.Get("/app/a.js", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"JS(
function req(name, method, url, opts, next) {
    var x = new XMLHttpRequest(), events = [];
    x.onreadystatechange = function () { events.push('rs' + x.readyState); };
    ['load', 'error', 'abort', 'timeout', 'loadend'].forEach(function (t) {
        x.addEventListener(t, function () { events.push(t); });
    });
    x.open(method, url);
    (opts.headers || []).forEach(function (h) { x.setRequestHeader(h[0], h[1]); });
    if (opts.responseType) x.responseType = opts.responseType;
    x.addEventListener('loadend', function () {
        console.log('xhr ' + name + ' status=' + x.status + ' events=' + events.join(',') +
                    (opts.show ? ' ' + opts.show(x) : ''));
        next();
    });
    x.send(opts.body === undefined ? null : opts.body);
    if (opts.abort) x.abort();
    events.push('sent');
}
function has(x, text) { return x.responseText.indexOf(text) >= 0 ? 1 : 0; }
var steps = [
    function (next) { req('same', 'GET', '/echo', { headers: [['X-Page', '1'], ['Cookie', 'forged=1'], ['referer', 'x']],
        show: function (x) {
            return 'cookie=' + has(x, 'pagecookie=p1') + ' httponly-sent=' + has(x, 'secret=s1') +
                   ' referer=' + has(x, 'Referer: https://www.tarsek.com/app/page.html') + ' page-header=' +
                   has(x, 'X-Page: 1') + ' forged=' + has(x, 'forged') + ' signed=' + has(x, 'X-Signed: yes') +
                   ' origin=' + has(x, 'Origin:') + ' type=' + x.getResponseHeader('CONTENT-TYPE') +
                   ' native=' + has(x, 'native=n1');
        } }, next); },
    function (next) {
        var sent = new Uint8Array(256 * 40);
        for (var i = 0; i < sent.length; ++i) sent[i] = (i * 7) % 256;
        req('post', 'POST', '/echo-body', { body: sent, responseType: 'arraybuffer', show: function (x) {
            var got = new Uint8Array(x.response), same = got.length === sent.length;
            for (var i = 0; same && i < got.length; ++i) same = got[i] === sent[i];
            return 'same=' + (same ? 1 : 0) + ' length=' + got.length;
        } }, next); },
    function (next) { req('cross', 'GET', 'https://api.tarsek.com/hello', {}, next); },
    function (next) { req('acao', 'GET', 'https://api.tarsek.com/acao', { show: function (x) {
        return 'origin=' + has(x, 'Origin: https://www.tarsek.com'); } }, next); },
    function (next) { req('scheme', 'POST', 'reqsign://H/xhr', { body: 'sig', show: function (x) {
        return 'post=' + has(x, 'method=POST') + has(x, 'post=sig') + ' answer=' + x.getResponseHeader('x-answer');
    } }, next); },
    function (next) { req('scheme-other', 'GET', 'reqsign://other/x', {}, next); },
    function (next) { req('blocked', 'GET', '/blocked', {}, next); },
    function (next) { req('redirect-dropped', 'GET', '/redirect-to-dropped', {}, next); },
    function (next) { req('abort', 'GET', '/endless', { abort: true }, next); },
    function (next) { req('json', 'GET', '/app/data.json', { responseType: 'json', show: function (x) {
        return 'answer=' + x.response.answer; } }, next); },
    function (next) { req('bytes', 'GET', '/hello', { responseType: 'arraybuffer', show: function (x) {
        return 'length=' + x.response.byteLength; } }, next); },
    function (next) {
        var before = document.cookie;
        document.cookie = 'fromscript=s2; Path=/';
        console.log('cookie before=[' + before + '] after=[' + document.cookie + ']');
        next();
    }
];
(function run() {
    if (!steps.length) {
        console.log('xhr-suite done');
        // A part of the location set: the frame navigates to the URL with that part replaced.
        location.pathname = 'blocked';
        return;
    }
    steps.shift()(run);
})();
)JS", "application/javascript");
    });
    // The sends scenario: a page that tries each way WebKit has of sending what the web process is
    // not shown, each to a host of its own outside the service, and WebSockets to its own host.
    s.Get("/app/sends.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><head><title>Sends</title></head><body>\n"
                        "<a id=\"ping\" ping=\"https://ping.outside.tarsek.com/\" href=\"#pinged\">ping</a>\n"
                        "<script src=\"/app/sends.js\"></script></body></html>",
                        "text/html; charset=utf-8");
    });
    s.Get("/app/sends.js", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"JS(
const outside = (name) => 'https://' + name + '.outside.tarsek.com/';
function socket(url, where) {
    return new Promise((resolve) => {
        let s;
        try { s = new where.WebSocket(url); } catch (e) { resolve('threw ' + e.name); return; }
        s.onopen = () => resolve('opened');
        s.onerror = () => resolve('failed');
    });
}
function script(code) { return URL.createObjectURL(new Blob([code], {type: 'text/javascript'})); }
function inWorker(code) {
    return new Promise((resolve) => {
        const w = new Worker(script(code));
        w.onmessage = (m) => resolve(m.data);
        w.onerror = (e) => resolve('worker error ' + e.message);
    });
}
function link(rel, name) {
    const l = document.createElement('link');
    l.rel = rel;
    l.href = outside(name);
    document.head.appendChild(l);
    return 'added';
}
const frame = document.createElement('iframe');
document.body.appendChild(frame);
const cases = [
    ['preconnect', () => link('preconnect', 'preconnect')],
    ['prefetch', () => link('prefetch', 'prefetch')],
    ['socket', () => socket('wss://socket.outside.tarsek.com/', window)],
    ['own-socket', () => socket('wss://www.tarsek.com/app/socket', window)],
    ['relative-socket', () => socket('/app/relative-socket', window)],
    ['frame-socket', () => socket('wss://frame-socket.outside.tarsek.com/', frame.contentWindow)],
    ['worker-socket', () => inWorker(`if (typeof WebSocket === 'undefined') postMessage('none');
        else { const s = new WebSocket('wss://worker-socket.outside.tarsek.com/');
               s.onopen = () => postMessage('opened'); s.onerror = () => postMessage('failed'); }`)],
    ['worker-fetch', () => inWorker(`fetch('${outside('worker-fetch')}')
        .then(() => postMessage('answered'), () => postMessage('refused'));`)],
    ['shared-worker', () => typeof SharedWorker === 'undefined' ? 'none' : new Promise((resolve) => {
        const w = new SharedWorker(script(`onconnect = (e) => fetch('${outside('shared-worker')}')
            .then(() => e.ports[0].postMessage('answered'), () => e.ports[0].postMessage('refused'));`));
        w.port.onmessage = (m) => resolve(m.data);
    })],
    ['service-worker', () => !navigator.serviceWorker ? 'none' :
        navigator.serviceWorker.register('/app/sends-sw.js').then(() => navigator.serviceWorker.ready)
            .then(() => 'registered', (e) => 'failed ' + e)],
    ['beacon', () => navigator.sendBeacon(outside('beacon'), 'sent') ? 'queued' : 'not queued'],
    ['ping', () => { document.getElementById('ping').click(); return 'clicked'; }],
];
(async () => {
    for (const [name, run] of cases) console.log('sends ' + name + ' ' + await run());
    console.log('sends done');
})();
)JS", "application/javascript");
    });
    s.Get("/app/sends-sw.js", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("self.addEventListener('install', (e) => e.waitUntil(\n"
                        "    fetch('https://service-worker.outside.tarsek.com/').catch(() => {})));",
                        "application/javascript");
    });
    // A WebSocket's handshake the engine must refuse, whatever the request handler says.
    s.Get(R"(/app/(relative-)?socket)", [](const httplib::Request& req, httplib::Response& res) {
        EngineTestApp::emit("server reached " + req.path);
        res.set_content("no WebSocket here", "text/plain");
    });
    s.Get("/acao", [](const httplib::Request& req, httplib::Response& res) {
        std::string s;
        for (const auto& h : req.headers) s += h.first + ": " + h.second + "\n";
        res.set_header("Access-Control-Allow-Origin", "*");
        res.set_content(s, "text/plain");
    });
    s.Get("/page", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body>page</body></html>", "text/html");
    });
}

}  // namespace

void whenHugePageEnds(std::function<void(bool whole)> told) { g_hugePageEnded = std::move(told); }

HttpsServer::HttpsServer(const std::string& certDir, const std::string& certName)
    : server_(new httplib::SSLServer((certDir + "/" + certName + ".pem").c_str(),
                                     (certDir + "/" + certName + ".key").c_str())) {
    routes(*server_);
    // One connection serves the whole scenario: TLS handshakes are the slow part under sanitizers.
    server_->set_keep_alive_max_count(1000);
    // The library gives a handshake or a request five seconds, which a sanitized client on a busy
    // machine took longer than: the check of the test authority's certificate failed, and the page
    // with it. An idle kept-alive connection still closes after five seconds.
    server_->set_read_timeout(120);
    server_->set_write_timeout(120);
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Bound already: connections wait in the backlog until the loop accepts them.
}

HttpsServer::~HttpsServer() {
    server_->stop();
    thread_.join();
}

RawServer::RawServer() {
    listenFd_ = Vorlyn::Fixture::listenOnLoopback(&port_);
    if (pipe(stopPipe_) != 0) return;
    thread_ = std::thread([this] { run(); });
}

RawServer::~RawServer() {
    if (write(stopPipe_[1], "x", 1) < 0) {}
    if (thread_.joinable()) thread_.join();
    close(listenFd_);
    close(stopPipe_[0]);
    close(stopPipe_[1]);
}

void RawServer::run() {
    std::vector<int> open;
    for (;;) {
        pollfd p[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0) continue;
        if (p[1].revents) break;
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        int kept = serve(fd);
        if (kept >= 0) open.push_back(kept);
    }
    for (int fd : open) close(fd);
}

int RawServer::serve(int fd) {
    // Reads the request head (and a Content-Length body).
    std::string request;
    char buf[4096];
    size_t headEnd;
    while ((headEnd = request.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) {
            close(fd);
            return -1;
        }
        request.append(buf, static_cast<size_t>(n));
    }
    size_t cl = request.find("Content-Length: ");
    if (cl != std::string::npos) {
        size_t want = headEnd + 4 + std::stoul(request.substr(cl + 16));
        while (request.size() < want) {
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) break;
            request.append(buf, static_cast<size_t>(n));
        }
    }
    std::string path = request.substr(request.find(' ') + 1);
    path = path.substr(0, path.find(' '));
    auto send = [fd](const std::string& s) {
        if (write(fd, s.data(), s.size()) < 0) {}
    };
    auto finish = [&fd] {
        close(fd);
        fd = -1;
    };
    if (path == "/close") {
        finish();
    } else if (path == "/reset") {
        send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(1000, 'r'));
        linger l{1, 0};  // an abortive close sends a reset
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        finish();
    } else if (path == "/short") {
        send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
        finish();
    } else if (path == "/stall") {
        send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
        return fd;  // left open without another byte until the server stops
    } else if (path == "/badchunk") {
        send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\nzz\r\n");
        finish();
    } else if (path == "/status") {
        send("HTTP/1.1 404 Not Found\r\nX-Vorlyn-Expire: 5\r\nx-lower:   spaced  \r\nX-Dup: 1\r\nX-Dup: 2\r\n"
             "Content-Type: Text/HTML; charset=utf-8\r\nContent-Length: 5\r\nConnection: close\r\n\r\nnope!");
        finish();
    } else if (path == "/who") {
        // Says who asked: the client's agent and languages, as the request named them.
        auto header = [&request, headEnd](const std::string& name) {
            const std::string head = request.substr(0, headEnd);
            size_t at = head.find("\r\n" + name + ": ");
            if (at == std::string::npos) return std::string("-");
            at += name.size() + 4;
            return head.substr(at, head.find("\r\n", at) - at);
        };
        EngineTestApp::emit("raw-server who user-agent=" + header("User-Agent") +
                            " accept-language=" + header("Accept-Language"));
        send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok");
        finish();
    } else {
        send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: " +
             std::to_string(request.size()) + "\r\n\r\n" + request);
        finish();
    }
    return -1;
}

ConnectionWatch::ConnectionWatch(const std::vector<std::string>& names) : names_(names) {
    for (size_t i = 0; i < names_.size(); ++i) {
        int port = 0;
        listeners_.push_back(Vorlyn::Fixture::listenOnLoopback(&port));
        ports_.push_back(port);
    }
    if (pipe(stopPipe_) != 0) return;
    thread_ = std::thread([this] { run(); });
}

ConnectionWatch::~ConnectionWatch() {
    if (write(stopPipe_[1], "x", 1) < 0) {}
    if (thread_.joinable()) thread_.join();
    for (int fd : listeners_) close(fd);
    close(stopPipe_[0]);
    close(stopPipe_[1]);
}

int ConnectionWatch::port(const std::string& name) const {
    for (size_t i = 0; i < names_.size(); ++i)
        if (names_[i] == name) return ports_[i];
    return 0;
}

void ConnectionWatch::run() {
    std::vector<pollfd> watched;
    for (int fd : listeners_) watched.push_back({fd, POLLIN, 0});
    watched.push_back({stopPipe_[0], POLLIN, 0});
    for (;;) {
        if (poll(watched.data(), watched.size(), -1) < 0) continue;
        if (watched.back().revents) return;
        for (size_t i = 0; i + 1 < watched.size(); ++i) {
            if (!watched[i].revents) continue;
            int fd = accept4(watched[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            EngineTestApp::emit("outside connection " + names_[i]);
            close(fd);
        }
    }
}

int closedPort() {
    // Held bound and never listening for the program's life: a connection to it is refused, and no
    // server of a test run beside this one can take the port meanwhile (a port let go at once could
    // be, and then answered the connection).
    static int port = 0;
    static const int held = Vorlyn::Fixture::bindOnLoopback(&port);
    return held < 0 ? 0 : port;
}
