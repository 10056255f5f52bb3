#include "cef/engine/script/QtText.h"

namespace cef_engine {

// Not QString::fromUtf16, which takes a leading U+FEFF or U+FFFE for a byte-order mark: it drops
// the one and swaps every unit after the other.
QString toQString(const CefString& s) {
    return QString(reinterpret_cast<const QChar*>(s.c_str()), static_cast<int>(s.length()));
}

QString qStringFromUtf8(std::string_view utf8) {
    // ASCII, as most names and texts are, reads the same under every conversion.
    unsigned char bits = 0;
    for (char c : utf8) bits |= static_cast<unsigned char>(c);
    if (bits < 0x80) return QString::fromLatin1(utf8.data(), static_cast<int>(utf8.size()));
    const std::u16string units = Text::utf8ToUtf16(utf8);
    return QString(reinterpret_cast<const QChar*>(units.data()), static_cast<int>(units.size()));
}

CefString fromQString(const QString& s) {
    return CefString(std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<size_t>(s.size())));
}

}  // namespace cef_engine
