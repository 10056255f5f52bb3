/*
 * Looks up a system message and strips its line ending; a failed lookup has length 0 and gives an
 * empty text.
 */
#include "Util/src/SystemErrorText.h"

#include <iterator>

#include "platform/win32/Messages.h"

namespace Vorlyn {

QString systemErrorText(uint32_t code) {
    wchar_t buffer[512] = {};
    // IGNORE_INSERTS keeps placeholders such as %1 as text, since no arguments are passed.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                        buffer, DWORD(std::size(buffer)), nullptr);
    QString text = QString::fromWCharArray(buffer, int(length));
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    return text;
}

}  // namespace Vorlyn
