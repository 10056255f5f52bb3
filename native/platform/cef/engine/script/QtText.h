// CefString and QString are both UTF-16: they convert unit for unit, lone surrogates included.
// Thread: any.
#pragma once

#include <QString>

#include "cef/cef_string.h"

namespace cef_engine {

QString toQString(const CefString& s);
CefString fromQString(const QString& s);

}  // namespace cef_engine
