/*
 * Folds a text's UTF-16 units in order: an empty text gives 0, "a" gives 0x9e377a1a.
 */
#include "Util/src/CodeUnitHash.h"

#include "text/Utf.h"

namespace Vorlyn {

uint32_t codeUnitHash(std::wstring_view text) {
    uint32_t seed = 0;
    for (const char16_t unit : Text::utf32ToUtf16(text))
        seed ^= static_cast<uint32_t>(unit) + 0x9e3779b9u + (seed << 6) + (seed >> 2);
    return seed;
}

}  // namespace Vorlyn
