// The network through the real engine: cef_net_test_app runs URL requests against loopback HTTPS
// and raw servers and prints one summary line per request, checked here as a table.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/BuildPaths.h"
#include "support/ChildProcessRun.h"

namespace {

// Where the build put what these tests use.
const std::string kCefTestCerts = Vorlyn::Fixture::buildPath(CEF_TEST_CERTS_IN_BUILD);
const std::string kCefTestApp = Vorlyn::Fixture::buildPath(CEF_TEST_APP_IN_BUILD);

const AppRun& requestsRun() {
    static AppRun run = runTestApp({kCefTestCerts, "requests"}, kCefTestApp);
    return run;
}

std::string line(const std::string& prefix) {
    const AppRun& run = requestsRun();
    int i = run.find(prefix);
    return i < 0 ? "(missing " + prefix + ")" : run.lines[static_cast<size_t>(i)];
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A figure of a line "memory <when> web=<MiB> network=<MiB>" of the run (-1: the process had ended);
// a large one when there is no such line.
long memory(const AppRun& run, const std::string& when, const std::string& process) {
    const std::string value = run.field("B:memory " + when + " ", process);
    return value.empty() ? 1L << 30 : std::stol(value);
}

}  // namespace

TEST(CefNetwork, RequestScenarioEndsCleanly) {
    const AppRun& run = requestsRun();
    ASSERT_FALSE(run.timedOut) << run.text();
    EXPECT_EQ(0, run.exitCode) << run.text();
    EXPECT_TRUE(run.has("B:done")) << run.text();
    // Nothing is delivered inside Create: every request is still pending when Create returns.
    EXPECT_GT(run.count("B:created "), 30);
    for (const auto& l : run.lines) {
        if (l.rfind("B:created ", 0) == 0) {
            EXPECT_TRUE(contains(l, "null=0 status=2")) << l;
        }
    }
}

TEST(CefNetwork, UrlRequestsCompleteWithTheMappedStatusAndError) {
    struct Case {
        const char* name;
        const char* expected;  // the fields the summary line must hold, in order
    };
    const Case cases[] = {
        // main paths: data then progress per block, totals, status text and mime as received
        {"hello", "status=1 error=0 http=200 text=OK mime=text/plain bytes=11 total=11 order=ok thread=ok"},
        {"chunked", "status=1 error=0 http=200 text=OK mime=application/json bytes=30 total=-1 order=ok"},
        {"big", "status=1 error=0 http=200 text=OK mime=application/octet-stream bytes=1000000 total=1000000 order=ok"},
        {"nodata", "status=1 error=0 http=200 text=OK mime=application/octet-stream bytes=0 total=100000 order=ok"},
        // a failing status is a successful transfer with its body
        {"404", "status=1 error=0 http=404 text=Not Found mime=text/html bytes=12"},
        {"500", "status=1 error=0 http=500 text=Internal Server Error mime=text/plain bytes=12"},
        {"auth", "status=1 error=0 http=401 text=Unauthorized mime=text/plain bytes=7"},
        {"raw-status", "status=1 error=0 http=404 text=Not Found mime=text/html bytes=5"},
        // redirects
        {"redirects", "status=1 error=0 http=200 text=OK mime=text/plain bytes=7"},
        {"redirect-limit", "status=4 error=-310 http=none"},
        {"redirect-ftp", "status=4 error=-311 http=none"},
        {"see-other", "status=1 error=0 http=200"},
        // requests that cannot be sent
        {"bad-header", "status=4 error=-4 http=none"},
        {"missing-file", "status=4 error=-6 http=none"},
        {"upload-file", "status=1 error=0 http=200 text=OK mime=text/plain bytes=188 total=188 order=ok thread=ok upload=300005/300005"},
        // schemes
        {"data-url", "status=1 error=0 http=200 text=OK mime=text/plain bytes=5"},
        {"ftp", "status=4 error=-302 http=none"},
        {"file", "status=4 error=-302 http=none"},
        {"unregistered", "status=4 error=-302 http=none"},
        {"bad-url", "status=4 error=-300 http=none"},
        // the error table, one loopback scenario per row
        {"refused", "status=4 error=-102 http=none"},
        {"empty", "status=4 error=-324 http=none"},
        {"reset", "status=4 error=-101 http=200"},
        {"short", "status=4 error=-100 http=200 text=OK mime= bytes=10 total=100"},
        // nothing after the first block: the idle time-out, reached by moving the engine clock
        {"stalled", "status=4 error=-7 http=200 text=OK mime= bytes=10 total=100"},
        {"bad-chunk", "status=4 error=-321 http=200"},
        {"unknown-ca", "status=4 error=-202 http=none"},
        {"wrong-host", "status=4 error=-200 http=none"},
        {"expired", "status=4 error=-201 http=none"},
        {"not-resolved", "status=4 error=-105 http=none"},
        // cancel mid-body: nothing after it, one cancelled completion
        {"cancel", "status=3 error=-3 http=200"},
        // callbacks on the creating thread
        {"on-io", "status=1 error=0 http=200 text=OK mime=text/plain bytes=11 total=11 order=ok thread=ok"},
        {"on-file", "status=1 error=0 http=200 text=OK mime=text/plain bytes=11 total=11 order=ok thread=ok"},
        // custom scheme handlers
        {"scheme", "status=1 error=0 http=200 text=Fine mime= bytes=47 total=-1 order=ok"},
        {"scheme-limit", "status=1 error=0 http=200 text=Fine mime= bytes=10 total=10"},
        {"scheme-teapot", "status=1 error=0 http=418 text=Fine"},
        {"scheme-refuse", "status=4 error=-2 http=none"},
        {"scheme-cancel", "status=4 error=-2 http=none"},
        {"scheme-none", "status=4 error=-302 http=none"},
        {"copy", "status=1 error=0 http=200 text=OK mime=text/plain bytes=7"},
    };
    for (const Case& c : cases) {
        std::string l = line(std::string("B:req ") + c.name + " ");
        EXPECT_TRUE(contains(l, c.expected)) << c.name << ": " << l;
        EXPECT_TRUE(contains(l, "thread=ok")) << c.name << ": " << l;
    }
    // Several of the engine's blocks, each in its place.
    EXPECT_TRUE(contains(line("B:long-body big "), "pattern=ok")) << line("B:long-body big ");
    EXPECT_TRUE(contains(line("B:req cancel "), "after-cancel=0"));
    EXPECT_EQ(1, requestsRun().count("B:clock advanced=1"));
    EXPECT_EQ(1, requestsRun().count("B:req cancel "));
}

// What a playlist's relative segment URIs are resolved against: where the request ended.
TEST(CefNetwork, AResponseNamesTheUrlThatAnsweredAfterRedirects) {
    const std::string redirected = line("B:req redirects ");
    const std::string plain = line("B:req hello ");
    const size_t at = redirected.find(" url=");
    ASSERT_NE(at, std::string::npos) << redirected;
    EXPECT_EQ(redirected.substr(redirected.size() - std::string("/redirect/0").size()), "/redirect/0") << redirected;
    EXPECT_EQ(redirected.compare(at, std::string(" url=https://").size(), " url=https://"), 0) << redirected;
    EXPECT_EQ(plain.substr(plain.size() - std::string("/hello").size()), "/hello") << plain;
}

// A URL request's redirect is put to the URL-request handler on IO, without browser or frame: a
// target it empties or fails on, or a redirected request it refuses or fails on, is never asked
// for, and the request fails as an unsafe redirect with the reason in the engine's log; an admitted
// hop leaves with the headers the handler left it. Without a handler redirects are followed unasked.
TEST(CefNetwork, AUrlRequestsRedirectIsPutToItsJudgeAndARefusedOneFails) {
    struct Case {
        const char* name;
        const char* to;          // where the redirect leads, as the server was told (escaped)
        const char* completion;  // what the summary line holds
        bool asked;              // whether the judge saw the redirected request
        bool refused;
    };
    const Case cases[] = {
        {"judged", "/echo", "status=1 error=0 http=200", true, false},
        {"judged-redirect", "/unwanted?by=redirect", "status=4 error=-311 http=none", false, true},
        {"judged-before", "/unwanted?by=before", "status=4 error=-311 http=none", true, true},
        {"judged-throw", "/unwanted?by=throw", "status=4 error=-311 http=none", true, true},
        {"judged-redirect-throw", "/unwanted?by=redirect-throw", "status=4 error=-311 http=none", false, true},
    };
    const AppRun& run = requestsRun();
    EXPECT_EQ(run.count("B:judge set=1"), 6) << run.text();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string summary = line(std::string("B:req ") + c.name + " ");
        EXPECT_TRUE(contains(summary, c.completion)) << summary;
        std::string escaped = c.to;
        for (size_t at = escaped.find_first_of("?="); at != std::string::npos; at = escaped.find_first_of("?=", at))
            escaped.replace(at, 1, escaped[at] == '?' ? "%3F" : "%3D");
        const std::string from = "https://www.tarsek.com/moved?to=" + escaped;
        const std::string target = std::string("https://www.tarsek.com") + c.to;
        EXPECT_TRUE(run.has("B:judge redirect browser=0 frame=0 io=1 " + from + " -> " + target)) << run.text();
        EXPECT_EQ(c.asked, run.has("B:judge before browser=0 frame=0 io=1 GET " + target + " secret=s1")) << run.text();
        EXPECT_EQ(c.refused ? 1 : 0, run.count("B:engine log ", {"redirect of a URL request from " + from + " to " +
                                                                 target + " refused by the URL-request handler"}))
            << run.text();
    }
    // The admitted hop carried what the judge left of the request.
    const std::string echoed = line("B:body judged ");
    EXPECT_TRUE(contains(echoed, "GET /echo|")) << echoed;
    EXPECT_TRUE(contains(echoed, "|X-Judged: yes|")) << echoed;
    EXPECT_FALSE(contains(echoed, "X-Secret")) << echoed;
    // Nothing refused was asked for; without a judge the same redirect is followed unasked.
    EXPECT_TRUE(contains(line("B:req unjudged "), "status=1 error=0 http=200")) << line("B:req unjudged ");
    EXPECT_EQ(run.count("B:server reached /unwanted"), 1) << run.text();
    EXPECT_TRUE(run.has("B:server reached /unwanted by=nobody")) << run.text();
    EXPECT_EQ(run.count("B:judge redirect"), 5) << run.text();
}

TEST(CefNetwork, ResponsesKeepHeaderLinesAsReceived) {
    std::string h = line("B:headers raw-status ");
    // Received case, values trimmed, duplicates kept in order; GetHeader is exact-case.
    EXPECT_TRUE(contains(h, "X-Vorlyn-Expire=5;")) << h;
    EXPECT_TRUE(contains(h, "x-lower=spaced;")) << h;
    EXPECT_TRUE(contains(h, "X-Dup=1;X-Dup=2;")) << h;
    EXPECT_TRUE(contains(h, "first-dup=1 lower=")) << h;
    EXPECT_TRUE(contains(line("B:req raw-status "), "mime=text/html")) << "media type lower case, no parameters";
}

TEST(CefNetwork, RequestHeadersGoOutVerbatim) {
    std::string body = line("B:body verbatim ");
    EXPECT_TRUE(contains(body, "POST /echo HTTP/1.1~|")) << body;
    EXPECT_TRUE(contains(body, "|Accept:  text/html~|")) << "leading blank kept: " << body;
    EXPECT_TRUE(contains(body, "|Origin: www.tarsek.com~|")) << body;
    EXPECT_TRUE(contains(body, "|Referer: www.tarsek.com/page~|")) << body;
    EXPECT_TRUE(contains(body, "|X-Dup: 1~|X-Dup: 2~|")) << body;
    EXPECT_TRUE(contains(body, "|Content-Encoding: qel-1.0~|")) << body;
    EXPECT_TRUE(contains(body, "|User-Agent: TarsekTest/1.0~|")) << body;
    EXPECT_TRUE(contains(body, "|payload")) << body;
    // The caller's Content-Length goes once; no Expect, no form content type added.
    size_t first = body.find("Content-Length");
    EXPECT_NE(std::string::npos, first);
    EXPECT_EQ(std::string::npos, body.find("Content-Length", first + 1)) << body;
    EXPECT_FALSE(contains(body, "Expect")) << body;
    EXPECT_FALSE(contains(body, "Content-Type")) << body;
}

TEST(CefNetwork, A303AnswerTurnsPostIntoGetWithoutBody) {
    EXPECT_TRUE(contains(line("B:body see-other "), "GET body=0")) << line("B:body see-other ");
}

TEST(CefNetwork, NativeRequestsCarryCookiesOnlyWithTheCookieFlag) {
    EXPECT_EQ("B:cookie ui-set=0", line("B:cookie ui-set"));
    EXPECT_EQ("B:cookie io-set=1 mismatch=0 suffix=0 badname=0 ftp=0", line("B:cookie io-set"));
    EXPECT_FALSE(contains(line("B:body cookie-flags0 "), "sid=v1"));
    EXPECT_TRUE(contains(line("B:body cookie-flag4 "), "Cookie: sid=v1")) << line("B:body cookie-flag4 ");
}

TEST(CefNetwork, CustomSchemesKeepTheirUrlTextAndReachTheFactoryWithoutBrowser) {
    EXPECT_TRUE(requestsRun().has("B:factory reqsign browser=0 frame=0 reqsign://H/a/B?c=d"));
    EXPECT_TRUE(requestsRun().has("B:handler process reqsign://H/a/B?c=d io=1"));
    // A fresh response reaches the handler: 200, no mime type.
    EXPECT_TRUE(requestsRun().has("B:handler headers mime=[] status=200"));
    EXPECT_TRUE(contains(line("B:body scheme "), "url=reqsign://H/a/B?c=d method=POST post=signed"))
        << line("B:body scheme ");
    EXPECT_TRUE(contains(line("B:headers scheme "), "X-Answer=42;"));
}

TEST(CefNetwork, RequestsRefusedOffEngineThreadsAndCopiedAtCreate) {
    EXPECT_TRUE(requestsRun().has("B:off-thread null=1"));
    EXPECT_TRUE(requestsRun().has("B:copy sent=https://www.tarsek.com/redirect/0 readonly=1"));
    EXPECT_TRUE(contains(line("B:auth auth "), "proxy=0 host=www.tarsek.com port=443"));
}

// A page over loopback HTTPS through the real two-process engine: its document, script, image,
// child frame and XMLHttpRequests pass the request handler; then frame loads the handler cancels or
// that redirect, and the renderer's own URL requests to the browser's custom scheme.
namespace {

// Each test of the page runs the whole scenario in a process of its own: 11 to 25 s alone, and
// here once 94 s at a load average of 53, near the runs' usual deadline, which ended such a run
// before its later steps (a load to a restricted port is the fifth). The network tests have five
// minutes (CMakeLists.txt).
const AppRun& pageRun() {
    static AppRun run = runTestApp({kCefTestCerts, "page"}, kCefTestApp, false, 240);
    return run;
}

std::string pageLine(const std::string& prefix) {
    const AppRun& run = pageRun();
    int i = run.find(prefix);
    return i < 0 ? "(missing " + prefix + ")" : run.lines[static_cast<size_t>(i)];
}

}  // namespace

TEST(CefPage, ScenarioEndsCleanly) {
    const AppRun& run = pageRun();
    ASSERT_FALSE(run.timedOut) << run.text();
    EXPECT_EQ(0, run.exitCode) << run.text();
    EXPECT_TRUE(run.has("B:done")) << run.text();
}

TEST(CefPage, EveryPageLoadPassesTheRequestHandlerWithBrowserAndFrameOnIo) {
    const AppRun& run = pageRun();
    // WebKit does not tell what a request is for: each is a sub-resource (6) to the handler. The
    // page itself only loads because the handler's in-place signature reached the server.
    for (const char* l : {"B:rh before type=6 browser=1 frame=main io=1 https://www.tarsek.com/app/page.html",
                          "B:rh before type=6 browser=1 frame=main io=1 https://www.tarsek.com/app/a.js",
                          "B:rh before type=6 browser=1 frame=main io=1 https://www.tarsek.com/app/pic.png",
                          "B:rh before type=6 browser=1 frame=main io=1 reqsign://H/xhr",
                          "B:console inline ran", "B:art served",
                          "B:console child ran https://www.tarsek.com/app/child.html",
                          "B:factory reqsign browser=1 frame=1 reqsign://H/xhr"})
        EXPECT_TRUE(run.has(l)) << l << "\n" << run.text();
    // The script runs after the inline one, and the load ends with the page's status.
    EXPECT_LT(run.find("B:console inline ran"), run.find("B:console xhr same "));
    EXPECT_TRUE(run.has("B:load-end main=1 200 https://www.tarsek.com/app/page.html"));
    // A renderer's own URL request never asks the request handler.
    for (const auto& l : run.lines)
        EXPECT_TRUE(l.rfind("B:rh before", 0) != 0 || l.find("reqsign://H/renderer") == std::string::npos) << l;
    EXPECT_TRUE(run.has("B:factory reqsign browser=0 frame=0 reqsign://H/renderer"));
}

TEST(CefPage, TheChildFramesLoadsAndLoadEventsNameTheChildFrame) {
    const AppRun& run = pageRun();
    // WebKit does not tell which frame a request is for: the child's pass the handler as the page's.
    // Its load events name the child frame the browser knows by its id, under the page's frame.
    const std::string child = "frame=child(https://www.tarsek.com/app/page.html)";
    for (const std::string& l : {
             std::string("B:rh before type=6 browser=1 frame=main io=1 https://www.tarsek.com/app/child.html"),
             std::string("B:rh before type=6 browser=1 frame=main io=1 https://www.tarsek.com/app/child.js"),
             "B:load-start " + child + " https://www.tarsek.com/app/child.html",
             std::string("B:load-end main=0 200 https://www.tarsek.com/app/child.html"),
             // The child's script is asked for from the child's document.
             std::string("B:console child script referer=https://www.tarsek.com/app/child.html"),
         })
        EXPECT_TRUE(run.has(l)) << l << "\n" << run.text();
    // No load of the child's is told as the main frame's.
    for (const auto& l : run.lines)
        EXPECT_TRUE(l.find("/app/child.") == std::string::npos || l.rfind("B:load-", 0) != 0 ||
                    (l.find("main=1") == std::string::npos && l.find("frame=main") == std::string::npos))
            << l;
    EXPECT_LT(run.find("B:load-end main=0 200 https://www.tarsek.com/app/child.html"),
              run.find("B:load-end main=1 200 https://www.tarsek.com/app/page.html"));
}

TEST(CefPage, XmlHttpRequestsFollowTheOriginRulesAndReportTheirEvents) {
    struct Case {
        const char* name;
        const char* expected;
    };
    const char* loaded = "status=200 events=rs1,sent,rs2,rs3,rs4,load,loadend";
    // The handler answers in parts of 7 bytes; the page hears loading once per part that reaches it,
    // and how many of them WebKit reads together depends on timing (several under the sanitizers'
    // load, sometimes one): at least once. Streaming before the end is CefServedLoads' to check.
    const char* loadedInParts = "status=200 events=rs1,sent,rs2,rs3,";
    const char* failed = "status=0 events=rs1,sent,rs4,error,loadend";
    const Case cases[] = {
        // same origin: cookies (HttpOnly too) and Referer added, the page's own Cookie and Referer
        // refused, the handler's signature applied, no Origin for a same-origin GET
        {"same", "cookie=1 httponly-sent=1 referer=1 page-header=1 forged=0 signed=1 origin=0 type=text/plain"},
        {"same", loaded},
        {"cross", failed},  // another origin, neither whitelisted nor allowed by the answer
        {"acao", "origin=1"},  // Access-Control-Allow-Origin "*", and the request carried Origin
        {"acao", loaded},
        {"scheme", "post=11 answer=42"},  // whitelisted custom scheme answered in the browser
        {"scheme", loadedInParts},
        {"scheme", ",rs4,load,loadend"},
        {"scheme-other", failed},  // the same scheme on a host the whitelist does not name
        {"blocked", failed},       // cancelled by OnBeforeResourceLoad
        {"redirect-dropped", failed},  // its redirect's target emptied by OnResourceRedirect
        {"abort", "status=0 events=rs1,rs4,abort,loadend"},
        {"json", "answer=42"},
        {"bytes", "length=11"},
    };
    for (const Case& c : cases) {
        std::string l = pageLine(std::string("B:console xhr ") + c.name + " ");
        EXPECT_NE(std::string::npos, l.find(c.expected)) << c.name << ": " << l;
    }
    // WebKit withholds what the page may not read, and says so on the console.
    for (const char* url : {"https://api.tarsek.com/hello", "reqsign://other/x"})
        EXPECT_TRUE(pageRun().has(std::string("B:console XMLHttpRequest cannot load ") + url +
                                  " due to access control checks."))
            << url;
}

TEST(CefPage, ThePageAndTheEngineShareOneCookieJar) {
    EXPECT_TRUE(pageRun().has("B:cookie native-set=1"));
    // What the client set reaches the page's request; what the page's answer set, HttpOnly too,
    // reaches the engine's own.
    EXPECT_NE(std::string::npos, pageLine("B:console xhr same ").find(" native=1")) << pageLine("B:console xhr same ");
    const std::string engine = pageLine("B:body page-cookies ");
    for (const char* cookie : {"pagecookie=p1", "secret=s1"})
        EXPECT_NE(std::string::npos, engine.find(cookie)) << cookie << ": " << engine;
}

TEST(CefPage, APagesPostBodyReachesTheServerByteForByte) {
    EXPECT_NE(std::string::npos, pageLine("B:console xhr post ").find("status=200")) << pageLine("B:console xhr post ");
    EXPECT_NE(std::string::npos, pageLine("B:console xhr post ").find("same=1 length=10240"))
        << pageLine("B:console xhr post ");
    EXPECT_TRUE(pageRun().has("B:server body bytes=10240")) << pageRun().text();
}

TEST(CefPage, TheTestServersAreReachedOnlyWithTheTestConfiguration) {
    // Without host rules the name is not the loopback server's: the load fails before any answer.
    AppRun unmapped = runTestApp({kCefTestCerts, "page-without-rules"}, kCefTestApp);
    ASSERT_FALSE(unmapped.timedOut) << unmapped.text();
    EXPECT_EQ(0, unmapped.exitCode) << unmapped.text();
    EXPECT_GE(unmapped.find("B:load-error "), 0) << unmapped.text();
    EXPECT_EQ(-1, unmapped.find("B:load-end")) << unmapped.text();
    // Mapped, but without the extra authority the test server's certificate is not trusted.
    AppRun untrusted = runTestApp({kCefTestCerts, "page-without-ca"}, kCefTestApp);
    ASSERT_FALSE(untrusted.timedOut) << untrusted.text();
    EXPECT_TRUE(untrusted.has("B:load-error -202 https://www.tarsek.com/app/page.html")) << untrusted.text();
    EXPECT_EQ(-1, untrusted.find("B:load-end")) << untrusted.text();
}

TEST(CefPage, DocumentCookieShowsStoredCookiesButNotHttpOnlyOnes) {
    EXPECT_EQ("B:console cookie before=[native=n1; pagecookie=p1] after=[native=n1; pagecookie=p1; fromscript=s2]",
              pageLine("B:console cookie "));
}

// WebKit's network process holds the pages' jar and takes it along when it ends; WebKit starts
// another with an empty jar and says nothing. The page's requests then left without the client's
// cookies (a silent log-out), and what the page set never reached the engine's store. A request the
// page's web process sends before it has heard of the end fails inside WebKit and reaches no
// server: the page tries again, as a page does, and the first request to reach the server carries
// every cookie.
TEST(CefPage, CookiesOutliveARestartOfWebKitsNetworkProcess) {
    const AppRun run = runTestApp({kCefTestCerts, "network-restart"}, kCefTestApp, false, 240);
    ASSERT_FALSE(run.timedOut) << run.text();
    EXPECT_EQ(0, run.exitCode) << run.text();
    ASSERT_TRUE(run.has("B:cookie set=11")) << run.text();
    ASSERT_TRUE(run.has("B:killed 1")) << run.text();
    EXPECT_EQ(run.find("B:console fetch after gave up"), -1) << run.text();
    struct Case {
        const char* line;
        std::vector<const char*> holds;
    };
    const Case cases[] = {
        {"B:console fetch before cookie=", {"session=s1", "kept=k1"}},
        // The first request after the kill to reach the server starts the new process, which has
        // every cookie before it leaves.
        {"B:server counted-echo 2 ", {"session=s1", "kept=k1"}},
        {"B:console fetch after cookie=", {"session=s1", "kept=k1"}},
        // What the new process takes from the page, by its script and by its answer, reaches the
        // store, and the store kept its own.
        {"B:store after ", {" late=l1", " answered=2", " session=s1", " kept=k1"}},
    };
    for (const Case& c : cases) {
        const int at = run.find(c.line);
        ASSERT_GE(at, 0) << c.line << "\n" << run.text();
        const std::string& line = run.lines[static_cast<size_t>(at)];
        for (const char* cookie : c.holds) EXPECT_NE(std::string::npos, line.find(cookie)) << line;
    }
    EXPECT_LT(run.find("B:killed 1"), run.find("B:server counted-echo 2 ")) << run.text();
}

TEST(CefPage, FrameLoadsCancelledByTheHandlerOrRedirected) {
    // Started by the page's `location.pathname = 'blocked'`.
    EXPECT_TRUE(pageRun().has("B:rh before type=6 browser=1 frame=main io=1 https://www.tarsek.com/blocked"));
    EXPECT_TRUE(pageRun().has("B:load-error -3 https://www.tarsek.com/blocked"));
    // Neither the page's request nor its navigation there ever left.
    EXPECT_EQ(-1, pageRun().find("B:server reached /blocked")) << pageRun().text();
    EXPECT_TRUE(pageRun().has("B:rh redirect https://www.tarsek.com/redirect/1 -> https://www.tarsek.com/redirect/0"));
    // The redirected request is a load of its own for the handler, which may change it (a client
    // signs it afresh for its new URL) or cancel it.
    expectOrder(pageRun(), {"B:rh redirect https://www.tarsek.com/redirect/1 -> https://www.tarsek.com/redirect/0",
                            "B:rh before type=6 browser=1 frame=main io=1 https://www.tarsek.com/redirect/0",
                            "B:rh handler frame=main https://www.tarsek.com/redirect/0"});
    // The frame's URL is where the document came from.
    EXPECT_TRUE(pageRun().has("B:load-end main=1 200 https://www.tarsek.com/redirect/0")) << pageRun().text();
}

TEST(CefPage, ADocumentFromAStringIsNotPutToTheRequestHandlerButItsRequestsAre) {
    const AppRun& run = pageRun();
    const std::string document = "https://www.tarsek.com/blocked/string.html";
    EXPECT_TRUE(run.has("B:load-end main=1 200 " + document)) << run.text();
    EXPECT_EQ(run.find("B:rh before type=6 browser=1 frame=main io=1 " + document), -1) << run.text();
    EXPECT_EQ(run.find("B:rh handler frame=main " + document), -1) << run.text();
    EXPECT_TRUE(run.has("B:rh before type=6 browser=1 frame=main io=1 https://www.tarsek.com/app/from-string.png"))
        << run.text();
}

// A server chooses how large a document is: one that says it is beyond the bound fails its load.
TEST(CefPage, ADocumentThatDeclaresMoreThanTheEngineKeepsFailsItsLoad) {
    const std::string declared = "https://www.tarsek.com/huge-page?declared=1";
    EXPECT_TRUE(pageRun().has("B:load-error -8 " + declared)) << pageRun().text();
    EXPECT_EQ(pageRun().find("B:load-end main=1 200 " + declared), -1) << pageRun().text();
}

// One that never says so, sent without a length or compressed by any coding (gzip, deflate, brotli:
// text, or an HTML document of small elements, whose parse keeps the web process's main thread
// busy), fails its load once it has decoded more than the bound ahead of its web process, or its
// web process has grown past its limit, and the load ends for real: the server stops sending, the
// web process that held the document and WebKit's network process stop growing, and the next load
// starts and ends as usual. The end of that web process is the load's failure, no crash of the
// renderer's. The same holds for the page's whole life and whatever its world receives besides its
// document: a script the parser waits for without end, which WebKit's network process holds for the
// web process, ends with that process at its limit (its transfer stops, the page shows without it
// and lives on; a smaller limit than the machine's in this run); after the load, a child frame of a
// compressed document (gzip, brotli), an XMLHttpRequest of a compressed body, a fetch without end
// and an image of a compressed body end the page's web process past its memory limit, or as a hang
// where what it receives keeps the page's thread for good, told to the client as an end the engine
// chose (TS_PROCESS_OOM, TS_PROCESS_WAS_KILLED; no crash). Memory in MiB, as the test application
// read it at the load's start (and end), at its error (or the process's end), once the server
// stopped and after the next load. Growing a web process by the bound takes long under the
// sanitizers on a loaded machine: the run has four minutes (the tests here five, CMakeLists.txt).
struct PastTheBound {
    std::string shape;
    // What ends: the load, the page's web process after the load, or (WebKit's network process
    // ended at its limit) only the transfer, the page living on without it.
    enum End { Load, Page, Transfer } end;
};

void PrintTo(const PastTheBound& c, std::ostream* out) { *out << c.shape; }

class CefPagePastTheBound : public ::testing::TestWithParam<PastTheBound> {};

TEST_P(CefPagePastTheBound, EndsItsLoadForReal) {
    const PastTheBound c = GetParam();
    const AppRun run = runTestApp({kCefTestCerts, "huge-page-" + c.shape}, kCefTestApp, false, 240);
    ASSERT_FALSE(run.timedOut) << run.text();
    EXPECT_EQ(0, run.exitCode) << run.text();
    const std::string url = "https://www.tarsek.com/huge-page?shape=" + c.shape;
    if (c.end == PastTheBound::Transfer) {
        expectOrder(run, {"B:memory start ", "B:server huge-page " + c.shape + " ended whole=0 ", "B:memory ended ",
                          "B:done"});
        EXPECT_EQ(run.find("B:terminated"), -1) << run.text();
        EXPECT_EQ(run.find("B:load-error -8"), -1) << run.text();
        return;
    }
    if (c.end == PastTheBound::Page) {
        expectOrder(run, {"B:memory start ", "B:load-end 200 " + url, "B:memory loaded ", "B:terminated ",
                          "B:memory ended ", "B:load-end 200 https://www.tarsek.com/page", "B:memory settled ",
                          "B:done"});
        EXPECT_EQ(run.find("B:load-error"), -1) << run.text();
        ASSERT_EQ(run.count("B:terminated"), 1) << run.text();
        // Past its memory, or as a hang where what it receives keeps its thread: never a crash.
        const std::string& ended = run.lines[static_cast<size_t>(run.find("B:terminated "))];
        EXPECT_TRUE(ended == "B:terminated 3" || ended == "B:terminated 1") << run.text();
    } else {
        expectOrder(run, {"B:memory start ", "B:load-error -8 " + url, "B:memory ended ",
                          "B:load-end 200 https://www.tarsek.com/page", "B:memory settled ", "B:done"});
        EXPECT_EQ(run.find("B:load-end 200 " + url), -1) << run.text();
        EXPECT_EQ(run.find("B:terminated"), -1) << run.text();
    }
    // The transfer stops with the load; a compressed body may have arrived whole before (WebKit reads
    // it off the wire long before it has expanded it).
    EXPECT_GE(run.find("B:server huge-page " + c.shape + " ended whole="), 0) << run.text();
    EXPECT_EQ(run.find("B:server still sending"), -1) << run.text();

    // The web process is gone (-1), or no larger than it was.
    EXPECT_LE(memory(run, "settled", "web"), std::max(memory(run, "error", "web"), 0L) + 64) << run.text();
    // WebKit's network process holds what it expanded until the web process takes it, and a web
    // process busy parsing takes little: it may grow to its own limit, the machine's in these runs
    // but the script's (at most 1024 MiB, polled every half second; 600 to 670 MiB of its own
    // memory were seen in the child frame's run): what it held at the start leaves room for a
    // poll's growth past the limit.
    constexpr long kNetworkLimitMiB = 1024;
    const long network = memory(run, "start", "network");
    EXPECT_GT(network, 0) << run.text();
    EXPECT_LE(memory(run, "error", "network"), network + kNetworkLimitMiB) << run.text();
    // It may still expand what it had received until the web process's end reaches it, then no more.
    EXPECT_LE(memory(run, "ended", "network"), network + kNetworkLimitMiB) << run.text();
    EXPECT_LE(memory(run, "settled", "network"), memory(run, "ended", "network") + 64) << run.text();
}

INSTANTIATE_TEST_SUITE_P(Shapes, CefPagePastTheBound,
                         ::testing::Values(PastTheBound{"none", PastTheBound::Load},
                                           PastTheBound{"gzip-text", PastTheBound::Load},
                                           PastTheBound{"gzip-nodes", PastTheBound::Load},
                                           PastTheBound{"deflate-nodes", PastTheBound::Load},
                                           PastTheBound{"brotli-text", PastTheBound::Load},
                                           PastTheBound{"script", PastTheBound::Transfer},
                                           PastTheBound{"frame", PastTheBound::Page},
                                           PastTheBound{"frame-brotli", PastTheBound::Page},
                                           PastTheBound{"xhr", PastTheBound::Page},
                                           PastTheBound{"fetch", PastTheBound::Page},
                                           PastTheBound{"image", PastTheBound::Page}),
                         [](const ::testing::TestParamInfo<PastTheBound>& info) {
                             std::string name = info.param.shape;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

// A page's web process is ended for what it holds now, whenever that is, never for what it once
// held or for how much it grew since a load: the bound is WebKit's memory limit (a smaller one in
// these runs but the working page's), and what the page does cannot move it. A working page that
// fills a long list with 60 MB of text and then keeps and lets go of 200 MiB of typed arrays five
// times lives on; a page that keeps 100 MiB more every half second is ended, told as past its
// memory limit (3, TS_PROCESS_OOM), also when each of its steps starts and stops a main load of its
// own: the load under way, not committed, holds nothing yet, and a failure of it past the bound
// would show the person the load-error page for a page that held too much. Two pages: one that grows its web process, or WebKit's network process with a script without
// end, is ended or loses that script, and the other page, which received nothing, lives on (its
// timer still ticks afterwards) and is never told an end.
struct MemoryRun {
    std::string scenario;
    // What the run must show, in order; what it must never show.
    std::vector<std::string> shown;
    std::vector<std::string> never;
};

void PrintTo(const MemoryRun& c, std::ostream* out) { *out << c.scenario; }

class CefPageMemory : public ::testing::TestWithParam<MemoryRun> {};

TEST_P(CefPageMemory, EndsWhatHoldsTooMuchAndNothingElse) {
    const MemoryRun c = GetParam();
    const AppRun run = runTestApp({kCefTestCerts, c.scenario}, kCefTestApp, false, 200);
    ASSERT_FALSE(run.timedOut) << run.text();
    EXPECT_EQ(0, run.exitCode) << run.text();
    expectOrder(run, c.shown);
    for (const std::string& line : c.never) EXPECT_EQ(run.find(line), -1) << line << "\n" << run.text();
    EXPECT_EQ(run.find("B:finished gave up"), -1) << run.text();
}

INSTANTIATE_TEST_SUITE_P(
    Pages, CefPageMemory,
    ::testing::Values(
        MemoryRun{"memory-working",
                  {"B:A load-end 200 https://www.tarsek.com/memory-page?shape=working", "B:A console kept 4",
                   "B:A console worked", "B:A memory worked ", "B:finished done", "B:done"},
                  {"B:A terminated", "B:A load-error"}},
        MemoryRun{"memory-reset",
                  {"B:A load-end 200 https://www.tarsek.com/memory-page?shape=reset", "B:A console step 2",
                   "B:A terminated 3", "B:finished ", "B:done"},
                  {"B:A console survived", "B:A load-error"}},
        MemoryRun{"memory-two-bomb",
                  {"B:A load-end 200 https://www.tarsek.com/memory-page?shape=bomb", "B:A terminated 3",
                   "B:B ticks after 4", "B:finished done", "B:done"},
                  {"B:B terminated", "B:B load-error"}},
        MemoryRun{"memory-two-network-bomb",
                  {"B:A load-end 200 https://www.tarsek.com/memory-page?shape=network-bomb",
                   "B:server huge-page network-bomb ended whole=0", "B:B ticks after 4", "B:finished done", "B:done"},
                  {"B:B terminated", "B:B load-error"}}),
    [](const ::testing::TestParamInfo<MemoryRun>& info) {
        std::string name = info.param.scenario.substr(7);
        name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
        return name;
    });

// A load the client asks for while the document streams without end (slow, far from the bound) is
// carried out within seconds: the old load is told as aborted, and the new one ends. The document's
// head took 50 s to say it streams at a load average of 45: the run has four minutes.
TEST(CefPage, ALoadDuringADocumentWithoutEndIsCarriedOut) {
    const AppRun run = runTestApp({kCefTestCerts, "replace-endless"}, kCefTestApp, false, 240);
    ASSERT_FALSE(run.timedOut) << run.text();
    EXPECT_EQ(0, run.exitCode) << run.text();
    expectOrder(run, {"B:replacing", "B:load-error -3 https://www.tarsek.com/endless-page",
                      "B:load-end 200 https://www.tarsek.com/page", "B:done"});
    EXPECT_EQ(run.count("B:load-error"), 1) << run.text();
    EXPECT_EQ(run.find("B:terminated"), -1) << run.text();
}

TEST(CefPage, ALoadToARestrictedPortFailsAsUnsafe) {
    const AppRun& run = pageRun();
    ASSERT_FALSE(run.timedOut) << run.text();
    EXPECT_TRUE(run.has("B:load-error -312 https://www.tarsek.com:25/restricted")) << run.text();
    EXPECT_EQ(run.find("B:load-end main=1 200 about:blank"), -1) << run.text();
    EXPECT_EQ(run.find("B:load-start frame=main about:blank"), -1) << run.text();
}

TEST(CefPage, ARedirectWhoseTargetTheHandlerEmptiesIsCancelledAndNeverFollowed) {
    const AppRun& run = pageRun();
    EXPECT_TRUE(run.has("B:rh redirect https://www.tarsek.com/redirect-to-dropped -> https://www.tarsek.com/dropped"))
        << run.text();
    EXPECT_EQ(run.find("B:server reached /dropped"), -1) << run.text();
}

TEST(CefPage, AServerRedirectOfANavigationAsksOnBeforeBrowseAgain) {
    const AppRun& run = pageRun();
    // Refused at the redirect's target, the load fails as the one the client asked for.
    expectOrder(run, {"B:before-browse https://www.tarsek.com/redirect-to-refused redirect=0",
                      "B:before-browse https://www.tarsek.com/refused redirect=1",
                      "B:load-error -3 https://www.tarsek.com/redirect-to-refused"});
    // Refused there, the redirect's target is never shown.
    EXPECT_EQ(run.find("B:load-end main=1 200 https://www.tarsek.com/refused"), -1) << run.text();
    EXPECT_TRUE(run.has("B:before-browse https://www.tarsek.com/redirect/1 redirect=1")) << run.text();
}

TEST(CefPage, RendererRequestsReachTheBrowsersSchemeAndAreCancelledWithTheRenderer) {
    const AppRun& run = pageRun();
    EXPECT_TRUE(run.has("R:body renderer url=reqsign://H/renderer method=POST X-Renderer:1 post=from-renderer"));
    EXPECT_NE(std::string::npos, pageLine("R:req renderer ").find("status=1 error=0 http=200 text=Fine"));
    EXPECT_NE(std::string::npos, pageLine("R:req renderer ").find(" url=reqsign://H/renderer")) << "across the socket";
    EXPECT_TRUE(run.has("R:headers renderer X-Answer=42; first-dup= lower="));
    // Cancel in the renderer reaches the handler; the renderer's request completes cancelled.
    EXPECT_NE(std::string::npos, pageLine("R:req renderer-cancel ").find("status=3 error=-3 http=none"));
    EXPECT_TRUE(run.has("B:handler cancel reqsign://H/hang io=1"));
    // The renderer dies while a request of it waits in a handler: the handler is cancelled.
    EXPECT_TRUE(run.has("B:handler cancel reqsign://H/hang-until-death io=1"));
    EXPECT_TRUE(run.has("B:terminated 1"));
}

// Main-frame loads told to the load handler: each by its end or by its error, an error with the URL
// the load started with (the one the client asked for, which it recognises), the page shown before
// staying when the load never committed.
namespace {

const AppRun& loadsRun() {
    static AppRun run = runTestApp({kCefTestCerts, "loads"}, kCefTestApp);
    return run;
}

}  // namespace

TEST(CefLoads, EachLoadIsToldByItsEndOrByItsErrorWithTheUrlItStartedWith) {
    const AppRun& run = loadsRun();
    ASSERT_FALSE(run.timedOut) << run.text();
    EXPECT_EQ(0, run.exitCode) << run.text();
    const std::string page = "https://www.tarsek.com/page";
    expectOrder(run, {
                         "B:load ended 200 " + page,
                         // Refused by OnBeforeBrowse: it never starts, and the page stays.
                         "B:load failed -3 https://www.tarsek.com/refused showing=" + page,
                         // A redirect refused by OnBeforeBrowse, then one whose target
                         // OnResourceRedirect emptied: WebKit names the target, or nothing.
                         "B:load failed -3 https://www.tarsek.com/redirect-to-refused showing=" + page,
                         "B:load failed -3 https://www.tarsek.com/redirect-to-dropped showing=" + page,
                         // A judge that throws refuses: the navigation, and the redirect.
                         "B:load failed -3 https://www.tarsek.com/page?browse-judge=throws showing=" + page,
                         "B:load failed -3 https://www.tarsek.com/moved?to=/page%3Fredirect-judge%3Dthrows showing=" + page,
                         // WebKit refuses a redirect to a restricted port, and one to a data: URL
                         // (told as the refused redirect it is, and showing its empty document).
                         "B:load failed -312 https://www.tarsek.com/moved?to=https%3A%2F%2Fwww.tarsek.com%3A25%2Fport showing=" + page,
                         "B:load failed -311 https://www.tarsek.com/moved?to=data%3Atext%2Fhtml%2Cmoved "
                         "showing=https://www.tarsek.com/moved?to=data%3Atext%2Fhtml%2Cmoved",
                         "B:done",
                     });
    EXPECT_EQ(run.count("B:load "), 8) << run.text();
}

// Whatever a page sends is judged before it leaves, or never leaves: WebKit opens WebSockets,
// preconnects, prefetches and the loads of shared and service workers where the web process is not
// shown them. Each case sends to a host of its own, which the request handler refuses and which no
// connection may reach; WebSockets to the page's own host, which the handler admits, are refused
// all the same.
TEST(CefPage, NothingThePageSendsLeavesUnjudged) {
    const AppRun run = runTestApp({kCefTestCerts, "sends"}, kCefTestApp);
    ASSERT_FALSE(run.timedOut) << run.text();
    EXPECT_EQ(0, run.exitCode) << run.text();
    struct Case {
        const char* name;
        const char* pageSaw;
        const char* asked;  // what the request handler was asked about, if anything
    } const cases[] = {
        {"preconnect", "added", nullptr},
        {"prefetch", "added", nullptr},
        {"socket", "threw SecurityError", "wss://socket.outside.tarsek.com/"},
        {"own-socket", "threw SecurityError", "wss://www.tarsek.com/app/socket"},
        {"relative-socket", "threw SecurityError", "wss://www.tarsek.com/app/relative-socket"},
        {"frame-socket", "threw SecurityError", "wss://frame-socket.outside.tarsek.com/"},
        {"worker-socket", "none", nullptr},
        {"worker-fetch", "refused", "https://worker-fetch.outside.tarsek.com/"},
        {"shared-worker", "none", nullptr},
        {"service-worker", "none", nullptr},
        {"beacon", "queued", "https://beacon.outside.tarsek.com/"},
        {"ping", "clicked", "https://ping.outside.tarsek.com/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(run.has(std::string("B:console sends ") + c.name + " " + c.pageSaw)) << run.text();
        if (c.asked) {
            EXPECT_TRUE(run.has(std::string("B:rh before ") + c.asked)) << run.text();
        }
        EXPECT_EQ(-1, run.find(std::string("B:outside connection ") + c.name)) << run.text();
    }
    EXPECT_EQ(-1, run.find("B:server reached /app/")) << run.text();
}
