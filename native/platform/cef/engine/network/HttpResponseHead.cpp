/*
 * Builds a response's status, MIME type and header list from header lines fed one at a time. A
 * status line resets what was collected, so after a 100 block followed by a 200 block only the
 * latter remains. addLine answers true at the blank line that ends a block, which is when the
 * results are ready to read.
 */
#include "cef/engine/network/HttpResponseHead.h"

#include "text/Ascii.h"

namespace cef_engine {

bool HttpResponseHead::addLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.substr(0, 5) == "HTTP/") {
        startBlock(line);
        return false;
    }
    if (line.empty()) return true;
    const size_t colon = line.find(':');
    // A line without a colon is dropped and the block goes on.
    if (colon == std::string_view::npos) return false;
    std::string name(line.substr(0, colon));
    std::string value(Text::trimmed(line.substr(colon + 1)));
    const std::string key = Text::asciiLower(name);
    if (key == "content-type") {
        // "Text/HTML; charset=utf-8" gives "text/html"; the header list keeps the full value.
        response_.mimeType = Text::asciiLower(Text::trimmed(std::string_view(value).substr(0, value.find(';'))));
    } else if (key == "location" && location_.empty()) {
        location_ = value;
    }
    response_.headers.emplace_back(std::move(name), std::move(value));
    return false;
}

bool HttpResponseHead::isRedirect() const {
    const int s = response_.status;
    return (s == 301 || s == 302 || s == 303 || s == 307 || s == 308) && !location_.empty();
}

void HttpResponseHead::startBlock(std::string_view statusLine) {
    response_ = ResponseData();
    location_.clear();
    // "HTTP/1.1 200 OK": the status is the three digits after the first blank (100 to 999), the
    // text follows the second.
    const size_t sp = statusLine.find(' ');
    if (sp == std::string_view::npos) return;
    const std::string_view rest = statusLine.substr(sp + 1);
    if (rest.size() >= 3 && rest[0] >= '1' && rest[0] <= '9' && Text::isAsciiDigit(rest[1]) && Text::isAsciiDigit(rest[2]) &&
        (rest.size() == 3 || rest[3] == ' '))
        response_.status = (rest[0] - '0') * 100 + (rest[1] - '0') * 10 + (rest[2] - '0');
    // For "404 Not Found" the text is "Not Found"; without a second blank it stays as ResponseData
    // starts it.
    const size_t sp2 = rest.find(' ');
    if (sp2 != std::string_view::npos) response_.statusText = std::string(rest.substr(sp2 + 1));
}

}  // namespace cef_engine
