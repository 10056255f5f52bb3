/*
 * ASCII-only text helpers that do not depend on the locale. Both case functions share one
 * per-character fold, and the view functions return or compare parts of the caller's text without
 * copying.
 */
#include "text/Ascii.h"

#include <limits>

namespace Text {
namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lowerAscii(c);
    return out;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

std::string_view trimmed(std::string_view text, std::string_view blanks) {
    const size_t begin = text.find_first_not_of(blanks);
    // Text made only of blanks, or empty, gives an empty view.
    if (begin == std::string_view::npos) return std::string_view();
    const size_t end = text.find_last_not_of(blanks);
    return text.substr(begin, end - begin + 1);
}

bool isSameOrSubdomain(std::string_view host, std::string_view domain) {
    if (host == domain) return true;
    // The size test comes first because it guarantees a character before the suffix, which must be
    // a dot.
    return !domain.empty() && host.size() > domain.size() &&
           host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
           host[host.size() - domain.size() - 1] == '.';
}

std::optional<int64_t> saturatedDecimal(std::string_view text) {
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    // Counted towards the negative end, which holds one more than the positive one.
    constexpr int64_t kLeast = std::numeric_limits<int64_t>::min();
    int64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // The test runs before the multiplication, so nothing overflows. At n =
        // -922337203685477580 the digit 8 still fits and gives exactly kLeast, while 9 saturates.
        // Once there n stays at kLeast, but later characters are still checked.
        n = n < (kLeast + digit) / 10 ? kLeast : n * 10 - digit;
    }
    if (negative) return n;
    // kLeast has no positive counterpart, so negating it would overflow.
    return n == kLeast ? std::numeric_limits<int64_t>::max() : -n;
}

}  // namespace Text
