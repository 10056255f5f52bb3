// The text of a document or script: its charset, and its bytes decoded into the page's text.
// Thread: any; stateless.
#pragma once

#include <QString>

#include <string>

namespace cef_engine {

// The charset a document names in a <meta> element (charset="x" or http-equiv content-type), read
// from its first bytes; "" when none.
std::string metaCharset(const std::string& bytes);

// Decodes a document or script: a byte order mark first, then `charset` (from the Content-Type
// or the document), else UTF-8. "utf-16" without a mark is little-endian.
QString decodeText(const std::string& bytes, const std::string& charset);

}  // namespace cef_engine
