/*
 * Turns date text into seconds by lowering its case, splitting it into words and sorting each word
 * by its shape: time, number or month name. parseHttpDate keeps -1 in a field until a word fills
 * it, so the final range check also catches missing parts. Words of no known shape, such as
 * weekday names or "gmt", are passed over.
 */
#include "cef/engine/network/HttpDate.h"

#include <algorithm>
#include <climits>
#include <sstream>

#include "cef/cef_time.h"
#include "text/Ascii.h"

namespace cef_engine {
namespace {

// The number the digits at `at` spell (at most INT_MAX: a larger year is beyond any time anyway),
// advancing `at` past them; -1 when there is no digit there.
int takeNumber(const std::string& word, size_t& at) {
    if (at >= word.size() || !Text::isAsciiDigit(word[at])) return -1;
    long long n = 0;
    for (; at < word.size() && Text::isAsciiDigit(word[at]); ++at) n = std::min<long long>(n * 10 + (word[at] - '0'), INT_MAX);
    return static_cast<int>(n);
}

// "h:m:s", each of one or two digits; false for anything else.
bool readTime(const std::string& word, int& h, int& m, int& s) {
    size_t at = 0;
    int* parts[] = {&h, &m, &s};
    for (int i = 0; i < 3; ++i) {
        const size_t start = at;
        *parts[i] = takeNumber(word, at);
        if (*parts[i] < 0 || at - start > 2) return false;
        if (i < 2 && (at >= word.size() || word[at++] != ':')) return false;
    }
    return true;
}

}  // namespace

std::optional<time_t> parseHttpDate(const std::string& text) {
    static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                          "jul", "aug", "sep", "oct", "nov", "dec"};
    std::string s = Text::asciiLower(text);
    // "09-jun-21" becomes three words, so both separator styles are read alike.
    for (char& c : s)
        if (c == ',' || c == '-') c = ' ';
    std::istringstream in(s);
    std::string word;
    int day = -1, year = -1, month = -1, h = -1, m = -1, sec = -1;
    while (in >> word) {
        if (word.find(':') != std::string::npos && h < 0) {
            if (!readTime(word, h, m, sec)) return std::nullopt;
        } else if (Text::isAsciiDigit(word[0])) {
            size_t at = 0;
            const int n = takeNumber(word, at);
            // In "09 jun 21" the 9 becomes the day and 21 gives 2021; a 94 there gives 1994.
            // "2021" has four digits, so it is the year even before a day is known.
            if (day < 0 && at <= 2) day = n;
            else year = n < 70 && at <= 2 ? 2000 + n : (n < 100 && at <= 2 ? 1900 + n : n);
        } else {
            for (int i = 0; i < 12; ++i)
                if (word.compare(0, 3, kMonths[i]) == 0) month = i;
        }
    }
    if (day < 1 || day > 31 || month < 0 || year < 1601 || h < 0 || h > 23 || m > 59 || sec > 59)
        return std::nullopt;
    CefTime t;
    t.year = year;
    // The table index counts from 0 and CefTime from 1: "jun" is 5 here and 6 there.
    t.month = month + 1;
    t.day_of_month = day;
    t.hour = h;
    t.minute = m;
    t.second = sec;
    return t.GetTimeT();
}

}  // namespace cef_engine
