#include "Options.h"

#include <QCommandLineParser>

namespace Standin {

namespace {

// An absent option counts as success and leaves the target at its default. The target is written
// only after the check, so "--port 70000" leaves it alone and reports "--port takes a number from
// 0 to 65535"; text that is no number gets the same message.
bool number(const QCommandLineParser& parser, const QString& name, int low, int high, int& into, std::string& error) {
    if (!parser.isSet(name))
        return true;
    bool ok = false;
    const int value = parser.value(name).toInt(&ok);
    if (!ok || value < low || value > high) {
        error = "--" + name.toStdString() + " takes a number from " + std::to_string(low) + " to " +
                std::to_string(high);
        return false;
    }
    into = value;
    return true;
}

}  // namespace

// The list must begin with the program name, as Qt skips the first entry.
bool Options::parse(const QStringList& arguments, Options& options, std::string& error) {
    QCommandLineParser parser;
    // An entry with a third string takes a value; the others are plain flags.
    parser.addOptions({
        {"port", "The loopback port; 0 picks a free one.", "n"},
        {"certs", "The folder of the test authority's ca.pem and ca.key.", "folder"},
        {"start-page-status", "The start page's status.", "code"},
        {"start-page-delay-ms", "How late the start page answers.", "ms"},
        {"start-page-no-answer", "The start page never answers."},
        {"start-page-redirect", "The start page redirects (302) to this URL.", "url"},
        {"start-page-huge", "The start page is a page of this many MiB.", "MiB"},
        {"start-page-chunked", "The huge start page comes without its length."},
        {"start-page-gzip", "The huge start page comes compressed: its text, or a document of small elements.",
         "text|nodes"},
        {"start-page-coding", "How the compressed huge start page is compressed (gzip unless given).",
         "gzip|deflate|brotli"},
        {"demo-steps", "The demo steps the start page loads (comma-separated topics, or none).", "topics"},
        {"start-page", "The page of pages/ served as the start page, with the start page's status.", "file"},
        {"reload-after-ms", "The demo page loads itself again this long after it finished.", "ms"},
        {"unattended", "Nobody is at the client's window: the demo pops up no menu, which only a person can close."},
    });
    // Unlike Qt's process(), parse() does not exit the program on an unknown option, so the caller
    // decides what to do with the error.
    if (!parser.parse(arguments)) {
        error = parser.errorText().toStdString();
        return false;
    }
    // Catches a value given to a plain flag too: in "--unattended 1" the "1" is left over as a
    // positional argument.
    if (!parser.positionalArguments().isEmpty()) {
        error = "unexpected argument " + parser.positionalArguments().first().toStdString();
        return false;
    }
    if (parser.isSet("certs"))
        options.certs = parser.value("certs").toStdString();
    options.startPageNoAnswer = parser.isSet("start-page-no-answer");
    options.startPageRedirect = parser.value("start-page-redirect").toStdString();
    options.startPageChunked = parser.isSet("start-page-chunked");
    // Empty when the option is absent, which the check below accepts as no compression.
    options.startPageGzip = parser.value("start-page-gzip").toStdString();
    if (!options.startPageGzip.empty() && options.startPageGzip != "text" && options.startPageGzip != "nodes") {
        error = "--start-page-gzip takes text or nodes";
        return false;
    }
    // Assigned only when given, so that the default coding survives. The check after it runs
    // either way, so the default itself must be one of the three names.
    if (parser.isSet("start-page-coding"))
        options.startPageCoding = parser.value("start-page-coding").toStdString();
    if (options.startPageCoding != "gzip" && options.startPageCoding != "deflate" && options.startPageCoding != "brotli") {
        error = "--start-page-coding takes gzip, deflate or brotli";
        return false;
    }
    options.unattended = parser.isSet("unattended");
    if (parser.isSet("demo-steps")) {
        // Empty parts are dropped: "a,,b" gives two topics, while "," gives none and is refused.
        // The word "none" passes through as a list of one entry.
        options.demoSteps = parser.value("demo-steps").split(',', Qt::SkipEmptyParts);
        if (options.demoSteps.isEmpty()) {
            error = "--demo-steps takes a comma-separated list of topics, or none";
            return false;
        }
    }
    if (parser.isSet("start-page"))
        options.startPage = parser.value("start-page").toStdString();
    // The && chain stops at the first number out of range, so the message names that option and
    // the later ones keep their defaults. The upper limits are one hour for both delays and 64 GiB
    // for the huge page.
    return number(parser, "port", 0, 65535, options.port, error) &&
           number(parser, "start-page-status", 100, 599, options.startPageStatus, error) &&
           number(parser, "start-page-delay-ms", 0, 3600000, options.startPageDelayMs, error) &&
           number(parser, "start-page-huge", 0, 65536, options.startPageHugeMiB, error) &&
           number(parser, "reload-after-ms", 0, 3600000, options.reloadAfterMs, error);
}

}  // namespace Standin
