// The small text helpers of protocol work, where names are ASCII and compared without regard to
// case: lower-casing, trimming, the match of a host name against a domain, and decimal numbers.
// Bytes outside ASCII pass unchanged.
// Thread: any; no state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Text {

// True for the ten characters '0' to '9', whatever the locale.
bool isAsciiDigit(char c);
std::string asciiLower(std::string_view text);
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);
// `text` without the characters of `blanks` at either end.
std::string_view trimmed(std::string_view text, std::string_view blanks = " \t\r\n");
// True when `host` is `domain` or a name under it ("music.tarsek.com" under "tarsek.com", never
// "nottarsek.com"). Both are compared as given: callers pass lower-case names.
bool isSameOrSubdomain(std::string_view host, std::string_view domain);
// The number that `text` spells as decimal digits after an optional '-', nothing else around
// them; a number beyond 64 bits gives the nearest end of the range instead of wrapping. Nullopt
// for any other text.
std::optional<int64_t> saturatedDecimal(std::string_view text);

}  // namespace Text
