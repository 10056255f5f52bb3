#pragma once
// The one conversion between the engine's text and the toolkit's: both are UTF-16, so each unit is
// copied as it stands (no byte-order mark handling, nothing dropped or replaced).
// Thread: any; no state.

#include <QString>

#include "platform/cef/cef_string.h"

namespace Vorlyn {

QString toQString(const CefString& text);
CefString toCefString(const QString& text);

}  // namespace Vorlyn
