/*
 * Cuts a Content-Type value at its semicolons, taking the media type from before the first and the
 * charset from the parameters after it.
 */
#include "cef/engine/network/ContentType.h"

#include "text/Ascii.h"

namespace cef_engine {
namespace {

// Values may be quoted: charset="utf-8".
constexpr const char* kBlanksAndQuotes = " \t\r\n\"'";

}  // namespace

void splitContentType(const std::string& contentType, std::string& mimeType, std::string& charset) {
    size_t semi = contentType.find(';');
    mimeType = Text::asciiLower(Text::trimmed(contentType.substr(0, semi), kBlanksAndQuotes));
    charset.clear();
    // Without a semicolon the loop is skipped and charset stays empty; with several charset
    // parameters the last one wins.
    for (size_t at = semi; at != std::string::npos; at = contentType.find(';', at + 1)) {
        std::string param(Text::trimmed(contentType.substr(at + 1, contentType.find(';', at + 1) - at - 1), kBlanksAndQuotes));
        // Only the name is matched without regard to case; the value keeps its own, so
        // "Charset=UTF-8" gives "UTF-8".
        if (Text::asciiLower(param).rfind("charset=", 0) == 0)
            charset = std::string(Text::trimmed(param.substr(8), kBlanksAndQuotes));
    }
}

}  // namespace cef_engine
