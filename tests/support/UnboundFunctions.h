#pragma once
// The members of a table of loaded functions (a struct made with TARSEK_LOADED_FUNCTIONS, or several
// as bases of one) that are still null after its load. The table holds nothing but function
// pointers, so every slot of its size is one member, whether it came from a list or was added by
// hand beside one, which no binding reaches.

#include <cstring>
#include <string>
#include <type_traits>

namespace TestSupport {

// The positions of the null members, counted from 0 in declaration order ("" when every one is bound).
template <class Functions>
std::string unboundFunctions(const Functions& functions) {
    using Slot = void (*)();
    static_assert(std::is_trivially_copyable_v<Functions> && sizeof(Functions) % sizeof(Slot) == 0,
                  "a table of loaded functions holds nothing but function pointers");
    Slot slots[sizeof(Functions) / sizeof(Slot)];
    std::memcpy(slots, &functions, sizeof slots);
    std::string unbound;
    for (size_t i = 0; i < sizeof slots / sizeof(Slot); ++i)
        if (!slots[i]) unbound += (unbound.empty() ? "" : " ") + std::to_string(i);
    return unbound;
}

}  // namespace TestSupport
