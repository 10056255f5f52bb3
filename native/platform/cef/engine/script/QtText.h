// CefString and QString are both UTF-16: they convert unit for unit, lone surrogates included.
// Thread: any.
#pragma once

#include <QString>

#include <string_view>

#include "cef/cef_string.h"

namespace cef_engine {

QString toQString(const CefString& s);
CefString fromQString(const QString& s);
// UTF-8 text as CefString converts it (ill-formed spans become U+FFFD), without the detour.
QString qStringFromUtf8(std::string_view utf8);

}  // namespace cef_engine
