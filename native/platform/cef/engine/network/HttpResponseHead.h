// The head of an HTTP/1.1 answer as libcurl hands it over, one line at a time: the status line,
// the header lines, and the blank line that ends the block. Each status line starts a new block
// (an interim 1xx answer, then the final one). Every header line is kept in received order; the
// mime type and the first Location are read from them.
// Thread: the owner's (an HttpJob on TID_IO).
#pragma once

#include <string>
#include <string_view>

#include "cef/engine/network/ResponseImpl.h"

namespace cef_engine {

class HttpResponseHead {
public:
    // Takes one line, with or without its line break; true when it ended a block. A status line
    // without a status of three digits from 100 to 999 gives status 0; a line without ':' is
    // ignored.
    bool addLine(std::string_view line);

    // The block read so far, or the last one completed.
    const ResponseData& response() const { return response_; }
    // The first Location of the block, as sent; "" when there is none.
    const std::string& location() const { return location_; }
    // A 1xx answer, after which the final one follows.
    bool isInterim() const { return response_.status >= 100 && response_.status < 200; }
    // An answer the load follows to its Location (301, 302, 303, 307, 308 with one).
    bool isRedirect() const;

private:
    void startBlock(std::string_view statusLine);

    ResponseData response_;
    std::string location_;
};

}  // namespace cef_engine
