// Feeds arbitrary bytes to what reads a page's document before any script runs: the charset
// lookup, the decoder, the Content-Type split and the HTML tokenizer. Nothing may crash, and every
// element must name a line inside the document.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cef/engine/network/ContentType.h"
#include "cef/engine/script/DocumentText.h"
#include "cef/engine/script/HtmlScanner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const charsets[] = {"", "utf-8", "utf-16", "utf-16be", "iso-8859-1", "windows-1252", "bogus"};
    if (size == 0) return 0;
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string charset = charsets[data[0] % (sizeof charsets / sizeof charsets[0])];
    std::string mime, named;
    cef_engine::splitContentType(bytes.substr(0, 64), mime, named);
    if (charset.empty()) charset = cef_engine::metaCharset(bytes);
    QString text = cef_engine::decodeText(bytes, charset);
    int lines = text.count(QLatin1Char('\n')) + 1;
    for (const cef_engine::HtmlElement& e : cef_engine::scanHtml(text))
        if (e.textLine < 1 || e.textLine > lines || e.tag.isEmpty()) abort();
    return 0;
}
