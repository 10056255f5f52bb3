#pragma once
// What a process tells its dumps about itself: entries of a name and a value, each at most 63
// UTF-16 units (longer text is cut), handed to the exception handler as one array.
// Thread: any; plain values.

#include <cstddef>

namespace breakpad {

struct CustomInfoEntry {
    static constexpr size_t kNameMaxLength = 64;
    static constexpr size_t kValueMaxLength = 64;

    CustomInfoEntry();
    CustomInfoEntry(const char16_t* name, const char16_t* value);

    // Copies up to 63 units and the terminator; null clears the field.
    void set_name(const char16_t* text);
    void set_value(const char16_t* text);

    char16_t name[kNameMaxLength];
    char16_t value[kValueMaxLength];
};

// The entries the handler copies at construction; the caller keeps nothing alive for it.
struct CustomClientInfo {
    const CustomInfoEntry* entries;
    size_t count;
};

}  // namespace breakpad
