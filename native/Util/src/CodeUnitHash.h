#pragma once
// The hash that names cached pictures: boost's range hash over the UTF-16 code units of a text
// (a character outside the Basic Multilingual Plane as its two surrogates), in 32-bit unsigned
// arithmetic, as the client computes it on every platform so that keys do not depend on the width
// of wchar_t: seed 0; per code unit c, seed ^= c + 0x9e3779b9 + (seed << 6) + (seed >> 2).
// Thread: any; no state.

#include <cstdint>
#include <string_view>

namespace Vorlyn {

uint32_t codeUnitHash(std::wstring_view text);

}  // namespace Vorlyn
