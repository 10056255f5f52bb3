#pragma once
// The stand-in's command line:
//   --port <n>                    the loopback port to listen on; 0 (the default) picks a free one
//   --certs <folder>              where the test certificate authority's ca.pem and ca.key lie
//                                 (by default the build's own)
//   --start-page-status <code>    the start page answers with this status (200)
//   --start-page-delay-ms <ms>    the start page answers this late (0)
//   --start-page-no-answer        the start page never answers: the connection is held open
//   --start-page-redirect <url>   the start page answers 302 Found, to that URL
//   --start-page-huge <MiB>       the start page answers 200 with a page of that many MiB, made as
//                                 it is sent; with --start-page-chunked without announcing its length
//   --start-page-gzip <text|nodes>  the huge start page comes compressed (Content-Encoding: gzip),
//                                 its text, or an HTML document of small elements (HugeBody.h)
//   --start-page-coding <gzip|deflate|brotli>  the compression of --start-page-gzip (gzip)
//   --demo-steps <topics>         the start page loads only these steps of the demo (demo-<topic>.js,
//                                 comma-separated; "none" for demo.js alone); every step by default
//   --start-page <file>           the start page is that page of pages/ (a test's own page)
//                                 instead of the demo (webapp.html)
//   --reload-after-ms <ms>        the demo page loads itself again this long after "demo finished",
//                                 round after round, as a long session would (never by default)
// Thread: the main thread.

#include <QStringList>

#include <string>

namespace Standin {

struct Options {
    int port = 0;
    std::string certs;
    int startPageStatus = 200;
    int startPageDelayMs = 0;
    bool startPageNoAnswer = false;
    std::string startPageRedirect;
    int startPageHugeMiB = 0;
    bool startPageChunked = false;
    std::string startPageGzip;  // empty, "text" or "nodes"
    std::string startPageCoding = "gzip";  // "gzip", "deflate" or "brotli"
    // Empty: every step. A test's page runs only the steps it checks.
    QStringList demoSteps;
    bool unattended = false;
    std::string startPage = "webapp.html";
    // Below 0: the page never reloads itself.
    int reloadAfterMs = -1;

    // False, with the reason in `error`, for an unknown option or a value that is not a number
    // in range.
    static bool parse(const QStringList& arguments, Options& options, std::string& error);
};

}  // namespace Standin
