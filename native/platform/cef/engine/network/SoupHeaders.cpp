/*
 * Flattens a libsoup header list into a vector by walking its iterator; a null list yields an
 * empty vector before libsoup is touched.
 */
#include "cef/engine/network/SoupHeaders.h"

#include <libsoup/soup.h>

namespace cef_engine {

std::vector<wire::Header> headerLines(SoupMessageHeaders* headers) {
    std::vector<wire::Header> lines;
    if (!headers) return lines;
    SoupMessageHeadersIter it;
    soup_message_headers_iter_init(&it, headers);
    const char *name, *value;
    while (soup_message_headers_iter_next(&it, &name, &value)) lines.push_back({name, value});
    return lines;
}

}  // namespace cef_engine
