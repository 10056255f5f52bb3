#pragma once
// The system's message text for an error code or HRESULT, as logs show it.
// Thread: any; no state.

#include <QString>

#include <cstdint>

namespace Vorlyn {

// The text without its trailing line break; empty when the system has none for `code`.
QString systemErrorText(uint32_t code);

}  // namespace Vorlyn
