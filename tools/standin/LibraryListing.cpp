/*
 * Turns a "csv..." script into a made-up track listing and sends it whole, in paced chunks, or
 * broken off partway. The text after the colon becomes a map of option numbers, from which the
 * complete body is built in memory before anything is sent. That body is then shared with a
 * content provider, which the HTTP library calls after the handler has returned. A cut takes
 * precedence over chunked sending, and a listing with neither block, pause nor cut goes out as an
 * ordinary response.
 */
#include "LibraryListing.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

namespace Standin {

namespace {

const char kType[] = "text/csv; charset=utf-8";

// Option name to number (0 for an option without one).
std::map<std::string, long> optionsOf(const std::string& script) {
    std::map<std::string, long> options;
    const size_t colon = script.find(':');
    if (colon == std::string::npos)
        return options;
    std::istringstream list(script.substr(colon + 1));
    for (std::string option; std::getline(list, option, ',');) {
        // Only the first dash separates name from number, so "slow--5" reads as -5; the sending
        // code clamps such values to 0.
        const size_t dash = option.find('-');
        options[option.substr(0, dash)] = dash == std::string::npos ? 0 : std::atol(option.c_str() + dash + 1);
    }
    return options;
}

long optionValue(const std::map<std::string, long>& options, const char* name, long otherwise) {
    const auto found = options.find(name);
    return found == options.end() ? otherwise : found->second;
}

// Equal offsets mean no cut. They stay 0 when the named row is not among those made.
struct Listing {
    std::string body;
    // Where the track that the options' "cut" names begins and ends in the body.
    size_t cutStart = 0;
    size_t cutEnd = 0;
};

// Rows count from 1, so the default of 0 for quote, openquote, extra and cut matches no row.
Listing makeListing(const std::map<std::string, long>& options) {
    const auto option = [&options](const char* name, long otherwise) { return optionValue(options, name, otherwise); };
    const std::string lineEnd = options.count("crlf") ? "\r\n" : "\n";
    const long rows = option("rows", 3);
    Listing listing;
    std::string& body = listing.body;
    body = "trackId,title,artist,album,trackNumber,duration";
    for (long row = 1; row <= rows; ++row) {
        // The line end goes before each row, not after it, which leaves the last line open for
        // "nofinal" to decide.
        body += lineEnd;
        if (row == option("cut", 0))
            listing.cutStart = body.size();
        char id[24];
        std::snprintf(id, sizeof id, "t%05ld", row);
        const std::string number = std::to_string(row % 7 + 1);
        std::string title = "Song " + std::to_string(row);
        std::string artist = "Artist " + number;
        // The artist's CR LF is there whatever line end the listing uses. When both options name
        // the same row, quote wins over openquote.
        if (row == option("quote", 0)) {
            title = "\"Song " + std::to_string(row) + ", \"\"live\"\"\"";
            artist = "\"Artist\r\n" + number + "\"";
        } else if (row == option("openquote", 0)) {
            title = "\"" + title;
        }
        body += std::string(id) + "," + title + "," + artist + ",Album " + std::to_string(row % 13 + 1) + "," +
                std::to_string(row % 12 + 1) + "," + std::to_string(180 + row % 120);
        if (row == option("extra", 0))
            body += ",extra";
        if (row == option("cut", 0))
            listing.cutEnd = body.size();
    }
    if (!options.count("nofinal"))
        body += lineEnd;
    // After "nofinal" the last track is still open, so a line end is added first to keep the long
    // line from running into it.
    if (const long length = option("long", 0)) {
        if (options.count("nofinal"))
            body += lineEnd;
        body += std::string(static_cast<size_t>(length), 'x');
    }
    return listing;
}

}  // namespace

bool LibraryListing::isListing(const std::string& script) { return script.compare(0, 3, "csv") == 0; }

void LibraryListing::answer(const std::string& script, httplib::Response& response) {
    const std::map<std::string, long> options = optionsOf(script);
    // The providers capture this shared pointer, which keeps the body alive until the sending
    // ends.
    auto listing = std::make_shared<Listing>(makeListing(options));
    const size_t block = static_cast<size_t>(std::max(optionValue(options, "block", 0), 0L));
    const auto pause = std::chrono::milliseconds(std::max(optionValue(options, "slow", 0), 0L));
    if (listing->cutEnd > listing->cutStart) {
        // The length of the whole listing, then only the bytes before the middle of the track.
        const size_t cutAt = listing->cutStart + (listing->cutEnd - listing->cutStart) / 2;
        const size_t piece = block ? block : cutAt;
        response.set_content_provider(listing->body.size(), kType,
                                      [listing, cutAt, piece, pause](size_t offset, size_t, httplib::DataSink& sink) {
                                          // Returning false before the declared length is reached
                                          // makes the server give up the response, so the client
                                          // sees a body shorter than announced.
                                          if (offset >= cutAt)
                                              return false;
                                          std::this_thread::sleep_for(pause);
                                          const size_t count = std::min(piece, cutAt - offset);
                                          return sink.is_writable() && sink.write(listing->body.data() + offset, count);
                                      });
        return;
    }
    if (block == 0 && pause.count() == 0) {
        response.set_content(listing->body, kType);
        return;
    }
    // With a pause but no block size the whole body is one chunk after one pause. The header line
    // keeps the body from being empty, so the piece is at least 1.
    const size_t piece = block ? block : listing->body.size();
    response.set_chunked_content_provider(kType, [listing, piece, pause](size_t offset, httplib::DataSink& sink) {
        if (offset >= listing->body.size()) {
            // Ends the chunked transfer properly; without it the provider would be called again.
            sink.done();
            return true;
        }
        std::this_thread::sleep_for(pause);
        const size_t count = std::min(piece, listing->body.size() - offset);
        return sink.is_writable() && sink.write(listing->body.data() + offset, count);
    });
}

}  // namespace Standin
