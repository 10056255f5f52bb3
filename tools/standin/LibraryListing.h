#pragma once
// The remote library listings of scripted answers: "csv[:<option>,<option>...]" answers 200 with
// a listing in comma-separated text, a header line naming the columns ("trackId", "title",
// "artist", "album", "trackNumber", "duration") and one line per track. Options, each a name or a
// name, "-" and a number:
//   rows-<n>       that many tracks (3 when not given; 0 for the header alone)
//   crlf           CR LF line ends (LF when not given)
//   nofinal        no line end after the last line
//   block-<bytes>  sent in chunks of that size (chunked transfer), each after the pause of slow
//   slow-<ms>      the pause before each chunk
//   cut-<row>      the whole length declared, and the connection closed in the middle of that track
//   extra-<row>    that track has one field more than the header
//   quote-<row>    that track's title and artist quoted, holding a comma, a doubled quote and a
//                  CR LF ("Song <row>, ""live""" and "Artist\r\n<n>")
//   openquote-<row> that track's title opens a quote that never closes
//   long-<bytes>   after the tracks, one line of that many bytes without a line end
// Thread: the server's worker threads; no state.

#include <string>

#include <httplib.h>

namespace Standin {

class LibraryListing {
public:
    // The answer is one of these listings.
    static bool isListing(const std::string& script);
    static void answer(const std::string& script, httplib::Response& response);
};

}  // namespace Standin
