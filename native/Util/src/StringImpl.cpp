#include "Util/src/StringImpl.h"

#include "text/Utf.h"

namespace Foundation {

// The model's wide strings leave ill-formed input out rather than mark it: what they hold is
// saved in archives and compared as names, where a replacement character would be a new name.
std::wstring wideFromUtf8(std::string_view utf8) { return *Text::utf8ToUtf32(utf8, Text::IllFormed::Skip); }

std::string utf8FromWide(const std::wstring& wide) { return *Text::utf32ToUtf8(wide, Text::IllFormed::Skip); }

}  // namespace Foundation
