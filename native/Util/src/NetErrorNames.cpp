/*
 * Wraps the plain char name from the error list in a QString.
 */
#include "Util/src/NetErrorNames.h"

#include "cef/cef_errorcode_list.h"

namespace Vorlyn {

QString cefErrorCodeToString(int code) { return QString::fromLatin1(cef_errorcode_name(code)); }

}  // namespace Vorlyn
