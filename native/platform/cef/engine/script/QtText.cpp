#include "cef/engine/script/QtText.h"

namespace cef_engine {

// Not QString::fromUtf16, which takes a leading U+FEFF or U+FFFE for a byte-order mark: it drops
// the one and swaps every unit after the other.
QString toQString(const CefString& s) {
    return QString(reinterpret_cast<const QChar*>(s.c_str()), static_cast<int>(s.length()));
}

CefString fromQString(const QString& s) {
    return CefString(std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<size_t>(s.size())));
}

}  // namespace cef_engine
