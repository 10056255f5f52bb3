/*
 * Copies text both ways by pointer and explicit length, so a null character inside it does not end
 * it.
 */
#include "ipc/TextConversion.h"

namespace Vorlyn {

QString toQString(const CefString& text) {
    return QString(reinterpret_cast<const QChar*>(text.c_str()), static_cast<int>(text.length()));
}

CefString toCefString(const QString& text) {
    return CefString(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

}  // namespace Vorlyn
