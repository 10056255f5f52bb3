#pragma once
// The program's version, as written into log headers and archive names.

namespace Vorlyn {
inline constexpr char kProgramVersion[] = TARSEK_VERSION;
}
