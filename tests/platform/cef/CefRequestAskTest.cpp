// A page's requests in WebKit's web process, asked about in the browser before they leave: the
// verdict admits, blocks, changes or serves them, a redirect is asked again, a load WebKit answers
// from its memory cache is asked of nobody, a media load is asked as any other, a request with a
// body goes to the browser's scheme instead, oversized requests are blocked, and a browser that
// goes leaves no request waiting.
#include <gtest/gtest.h>

#include "support/BuildPaths.h"
#include "support/ChildProcessRun.h"

namespace {

// Where the build put what these tests use.
const std::string kCefRequestAskApp = Vorlyn::Fixture::buildPath(CEF_REQUEST_ASK_APP_IN_BUILD);

TEST(CefRequestAsk, EachRequestGoesAsTheBrowsersVerdictSays) {
    AppRun run = runTestApp({}, kCefRequestAskApp, true);
    ASSERT_FALSE(run.timedOut) << run.text();
    EXPECT_EQ(run.exitCode, 0) << run.text();
    EXPECT_EQ(run.count("B: unexpected"), 0) << run.text();

    // Every request is asked, for the page's browser and main frame, with WebKit's headers.
    EXPECT_EQ(run.count("B: ask GET /page", {"browser=1 frame=7", "accept=1"}), 2) << "loaded, then again\n" << run.text();
    struct Case {
        const char* report;
        const char* server;  // what the server saw of it, "" when it must see nothing
        const char* path;
    };
    const Case cases[] = {
        {"R: report img-admitted loaded", "S: GET /img-admitted.gif sign= hop= page=", "/img-admitted.gif"},
        {"R: report img-blocked failed", "", "/img-blocked.gif"},
        {"R: report fetch-admitted ok from /fetch-admitted", "S: GET /fetch-admitted sign= hop= page=", "/fetch-admitted"},
        {"R: report fetch-blocked failed", "", "/fetch-blocked"},
        // The verdict's headers replace the page's: one added reaches the server, one dropped does not.
        {"R: report signed ok from /signed", "S: GET /signed sign=by the browser hop= page=", "/signed"},
        // Served by the browser from its own scheme: the server never sees it.
        {"R: report served ok from the browser", "", "/served"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(run.count(c.report), 1) << run.text();
        EXPECT_EQ(run.count(std::string("B: ask GET ") + c.path, {"browser=1 frame=7", "accept=1"}), 1) << run.text();
        EXPECT_EQ(run.count(std::string("S: GET ") + c.path), *c.server ? 1 : 0) << run.text();
        if (*c.server) {
            EXPECT_TRUE(run.has(c.server)) << run.text();
        }
    }
    EXPECT_EQ(run.count("B: served kept-1"), 1) << run.text();

    // Loaded again, the page takes the served picture from WebKit's memory cache, which WebKit
    // tells as a request of the URL alone: it is asked of nobody, neither here nor on the browser's
    // scheme, so the browser prepares no answer that would never be loaded.
    EXPECT_EQ(run.count("R: report img-cached loaded"), 1) << run.text();
    EXPECT_EQ(run.count("R: report img-cached-again loaded"), 1) << run.text();
    EXPECT_EQ(run.count("B: ask GET /img-cached.gif"), 1) << run.text();
    EXPECT_EQ(run.count("B: served kept-picture"), 1) << run.text();
    EXPECT_EQ(run.count("B: served GET /img-cached.gif"), 0) << run.text();
    // A media load comes as a request of the URL alone too, and leaves: it is asked, and refused,
    // never reaches its server.
    EXPECT_EQ(run.count("R: report media failed"), 1) << run.text();
    EXPECT_EQ(run.count("B: ask GET /media.wav"), 1) << run.text();
    EXPECT_EQ(run.count("S: GET /media.wav"), 0) << run.text();

    // A redirect is asked again, saying where from; only the second hop's header reaches its server.
    expectOrder(run, {"B: ask GET /redirect", "S: GET /redirect sign= hop=first", "B: ask GET /landed browser=1 frame=7 from=/redirect status=302",
                      "S: GET /landed sign= hop=second page=", "R: report redirect ok from /landed"});
    EXPECT_TRUE(run.has("S: GET /landed sign= hop=second page=")) << run.text();

    // A request with a body is never asked: the browser gets it on its own scheme, body and all.
    EXPECT_EQ(run.count("B: ask POST"), 0) << run.text();
    EXPECT_EQ(run.count("B: served POST /post?q=1 body=the body \u00e9"), 1) << run.text();
    EXPECT_EQ(run.count("R: report post ok posted 11 bytes"), 1) << run.text();
    EXPECT_EQ(run.count("S: POST"), 0) << run.text();

    // A URL of 10 MB and headers of 1 MB are blocked in the web process, logged, and never leave.
    EXPECT_EQ(run.count("R: report long-url failed"), 1) << run.text();
    EXPECT_EQ(run.count("", {"page's request to", "/long?u", "blocked: a URL of"}), 1) << run.text();
    EXPECT_EQ(run.count("R: report big-headers failed"), 1) << run.text();
    EXPECT_EQ(run.count("", {"page's request to", "/big-headers blocked:", "characters of headers"}), 1) << run.text();
    EXPECT_EQ(run.count("B: ask GET /long"), 0) << run.text();
    EXPECT_EQ(run.count("S: GET /long"), 0) << run.text();
    EXPECT_EQ(run.count("S: GET /big-headers"), 0) << run.text();

    expectOrder(run, {"R: report all-done", "B: closing", "R: end on-renderer=1", "B: web process ended"});
}

TEST(CefRequestAsk, ABrowserThatGoesLeavesNoRequestWaiting) {
    AppRun run = runTestApp({"close"}, kCefRequestAskApp, true);
    ASSERT_FALSE(run.timedOut) << run.text();
    EXPECT_EQ(run.exitCode, 0) << run.text();
    // The request waiting for its answer and those after it are blocked at once; the process ends by
    // itself, not by the guard that ends a process whose thread stays blocked.
    expectOrder(run, {"B: closing at ask", "R: end on-renderer=1", "B: web process ended"});
    EXPECT_EQ(run.count("", {"did not end; ending it"}), 0) << run.text();
    // The question left unanswered is blocked; those the page asks later (before the process ends,
    // which WebKit's scheduling decides) are blocked too, without waiting.
    const int unanswered = run.find("B: ask /close-");
    ASSERT_GE(unanswered, 0) << run.text();
    const std::string path = run.lines[unanswered].substr(7, 8);
    EXPECT_EQ(run.count("", {"page's request to", path + " blocked: the browser gave no verdict"}), 1) << run.text();
    EXPECT_EQ(run.count("", {"page's request to", "/close-", "blocked: the browser gave no verdict"}),
              run.count("", {"page's request to", "/close-", "blocked:"}))
        << run.text();
    EXPECT_EQ(run.count("", {"in time"}), 0) << run.text();
    EXPECT_EQ(run.count("S: GET /close"), 0) << run.text();
    EXPECT_EQ(run.count("R: report after-close", {"ok"}), 0) << run.text();
}

}  // namespace
