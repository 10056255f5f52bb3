/*
 * Converts between calendar fields and counts of milliseconds, seconds or fractional seconds since
 * 1970-01-01. SetMillisecondsT and GetMillisecondsT do the work and the other conversions go
 * through them, so rounding and clamping rules live in one place.
 */
#include "cef/cef_time.h"

#include <chrono>
#include <cmath>
#include <limits>

#include "cef/engine/runtime/Int64Range.h"

namespace {

// Days from 1970-01-01 to the civil date (proleptic Gregorian; months may be out of range).
long long daysFromCivil(long long y, long long m, long long d) {
    // Bring the month into 1..12 first, carrying into the year.
    long long m0 = m - 1;
    // Month 13 of 2023 becomes January 2024, and month 0 becomes December of the year before.
    y += m0 >= 0 ? m0 / 12 : -((11 - m0) / 12);
    m = ((m0 % 12) + 12) % 12 + 1;
    // Years are counted from March here, which puts the leap day at the very end; January and
    // February therefore belong to the previous year.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    // Days since 1 March: for 1 January the month index is 10, and (153 * 10 + 2) / 5 gives 306.
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era is 400 years, or 146097 days. For 1970-01-01 era is 4 and doe is 135080, so the sum
    // is 719468 and the result 0.
    return era * 146097 + doe - 719468;
}

// The inverse of daysFromCivil: day 0 gives doy 306 and mp 10, hence 1 January, and the year is
// moved back from its March start to 1970.
void civilFromDays(long long z, int& y, int& m, int& d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// For b > 0, without negating a (the earliest time has no positive counterpart).
long long floorDiv(long long a, long long b) { return a / b - (a % b < 0 ? 1 : 0); }
// The result lies in 0..b-1 even for negative a: -1 modulo 86400000 is 86399999.
long long floorMod(long long a, long long b) { return a % b + (a % b < 0 ? b : 0); }

constexpr long long kLatestMs = std::numeric_limits<long long>::max();
constexpr long long kEarliestMs = std::numeric_limits<long long>::min();

// Fields of any int value, or seconds of any time_t, fit a 128-bit count of milliseconds; the
// time holds only what fits 64 bits.
long long clampedMs(__int128 ms) {
    if (ms > kLatestMs) return kLatestMs;
    if (ms < kEarliestMs) return kEarliestMs;
    return static_cast<long long>(ms);
}

}  // namespace

CefTime::CefTime() : cef_time_t{0, 0, 0, 0, 0, 0, 0, 0} {}
CefTime::CefTime(const cef_time_t& t) : cef_time_t(t) {}
CefTime::CefTime(time_t t) : CefTime() { SetTimeT(t); }

long long CefTime::GetMillisecondsT() const {
    // The 128-bit type makes the whole expression below wide; in 64 bits an extreme year would
    // overflow before it could be clamped.
    const __int128 days = daysFromCivil(year, month, day_of_month);
    return clampedMs(((days * 24 + hour) * 60 + minute) * 60000 + __int128(second) * 1000 + millisecond);
}

void CefTime::SetMillisecondsT(long long ms) {
    // Rounding down keeps the time of day non-negative before 1970: -1 ms is day -1 with 86399999
    // ms left, that is 1969-12-31 23:59:59.999.
    const long long days = floorDiv(ms, 86400000LL);
    const long long rest = floorMod(ms, 86400000LL);
    civilFromDays(days, year, month, day_of_month);
    day_of_week = static_cast<int>(((days % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
    hour = static_cast<int>(rest / 3600000);
    minute = static_cast<int>(rest / 60000 % 60);
    second = static_cast<int>(rest / 1000 % 60);
    millisecond = static_cast<int>(rest % 1000);
}

void CefTime::SetTimeT(time_t t) { SetMillisecondsT(clampedMs(__int128(t) * 1000)); }

// Rounds down as well, so -1 ms is second -1 and not 0.
time_t CefTime::GetTimeT() const { return static_cast<time_t>(floorDiv(GetMillisecondsT(), 1000)); }

void CefTime::SetDoubleT(double t) { SetMillisecondsT(cef_engine::clampedToInt64(std::round(t * 1000.0))); }

double CefTime::GetDoubleT() const { return static_cast<double>(GetMillisecondsT()) / 1000.0; }

void CefTime::Now() {
    using namespace std::chrono;
    SetMillisecondsT(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

bool cef_time_to_timet(const cef_time_t* cef_time, time_t* time) {
    if (!cef_time || !time) return false;
    *time = CefTime(*cef_time).GetTimeT();
    return true;
}

bool cef_time_from_timet(time_t time, cef_time_t* cef_time) {
    if (!cef_time) return false;
    *cef_time = CefTime(time);
    return true;
}
