// Feeds arbitrary bytes to what reads a page's document before any script runs, as a renderer
// gets it: the first line is the response's Content-Type, the rest the document. The Content-Type
// split, the charset named there or in the document's <meta> (looked up among the toolkit's
// codecs), the decoder and the HTML tokenizer. Nothing may crash, every element must name a line
// inside the document, and the text of a raw-text element (script, style, title, textarea) must be
// found in the document where its element stands.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cef/engine/network/ContentType.h"
#include "cef/engine/script/DocumentText.h"
#include "cef/engine/script/HtmlScanner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t newline = input.find('\n');
    const std::string contentType = newline == std::string::npos ? std::string() : input.substr(0, newline);
    const std::string bytes = newline == std::string::npos ? input : input.substr(newline + 1);
    std::string mime, charset;
    cef_engine::splitContentType(contentType, mime, charset);
    if (charset.empty()) charset = cef_engine::metaCharset(bytes);
    const QString text = cef_engine::decodeText(bytes, charset);
    const int lines = text.count(QLatin1Char('\n')) + 1;
    for (const cef_engine::HtmlElement& e : cef_engine::scanHtml(text)) {
        if (e.textLine < 1 || e.textLine > lines || e.tag.isEmpty()) abort();
        if (!e.text.isEmpty() && !text.contains(e.text)) abort();
    }
    return 0;
}
