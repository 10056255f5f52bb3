#include "cef/engine/script/QtText.h"

namespace cef_engine {

QString toQString(const CefString& s) { return QString::fromUtf16(s.c_str(), static_cast<int>(s.length())); }

CefString fromQString(const QString& s) {
    return CefString(std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<size_t>(s.size())));
}

}  // namespace cef_engine
