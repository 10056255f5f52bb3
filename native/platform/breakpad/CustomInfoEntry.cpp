/*
 * Constructors and setters share one bounded copy, which leaves each field terminated.
 */
#include "breakpad/CustomInfoEntry.h"

namespace breakpad {

namespace {

template <size_t N>
void copyTerminated(char16_t (&field)[N], const char16_t* text) {
    size_t at = 0;
    for (; text && text[at] != u'\0' && at + 1 < N; ++at)
        field[at] = text[at];
    // Runs at least once, as copying stops at N - 1: 70 units into 64 leave 63 and a zero.
    for (; at < N; ++at)
        field[at] = u'\0';
}

}  // namespace

CustomInfoEntry::CustomInfoEntry() {
    set_name(nullptr);
    set_value(nullptr);
}

CustomInfoEntry::CustomInfoEntry(const char16_t* name, const char16_t* value) {
    set_name(name);
    set_value(value);
}

void CustomInfoEntry::set_name(const char16_t* text) { copyTerminated(name, text); }

void CustomInfoEntry::set_value(const char16_t* text) { copyTerminated(value, text); }

}  // namespace breakpad
