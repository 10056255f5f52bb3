// The dates of HTTP headers and cookie attributes ("Wed, 09 Jun 2021 10:18:14 GMT", the older
// "Wednesday, 09-Jun-21 10:18:14 GMT" and "Wed Jun  9 10:18:14 2021"), read as browsers read a
// cookie's Expires: words in any order, the first "h:m:s" the time, a number of one or two digits
// the day, another number the year (two digits: 70..99 are 19xx, 00..69 are 20xx), a word
// starting with a month's three letters the month.
// Thread: any; stateless.
#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace cef_engine {

// Seconds since 1970, or nullopt for text that is no date: a part missing, a field out of its
// range (day 1..31, hour 0..23, minute and second 0..59), or a year before 1601. A year beyond
// what a time holds gives the latest time (see CefTime).
std::optional<time_t> parseHttpDate(const std::string& text);

}  // namespace cef_engine
