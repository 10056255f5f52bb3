// CefTime: a broken-down UTC time as the engine passes dates (cookies, script dates).
// Fields out of their range (an hour of 25, a second of 70) are normalised arithmetically when the
// time is converted. A time holds what a signed 64-bit count of milliseconds since 1970 holds
// (about 292 million years either way): a conversion beyond that gives the earliest or the latest
// time it holds, so a cookie lifetime or a date from a server never overflows.
// Thread: any; plain value.
#pragma once

#include <ctime>

struct cef_time_t {
    int year;          // four digits
    int month;         // 1 (January) .. 12
    int day_of_week;   // 0 (Sunday) .. 6; ignored on input
    int day_of_month;  // 1 .. 31
    int hour;
    int minute;
    int second;
    int millisecond;
};

class CefTime : public cef_time_t {
public:
    CefTime();
    explicit CefTime(const cef_time_t& t);
    explicit CefTime(time_t t);

    void SetTimeT(time_t t);
    time_t GetTimeT() const;
    // Seconds since 1970-01-01 00:00 UTC with a fraction for the milliseconds; NaN is 1970.
    void SetDoubleT(double t);
    double GetDoubleT() const;
    // The current time.
    void Now();
    // Milliseconds since 1970 (what script dates count), normalising every field.
    long long GetMillisecondsT() const;
    void SetMillisecondsT(long long ms);
};

bool cef_time_to_timet(const cef_time_t* cef_time, time_t* time);
bool cef_time_from_timet(time_t time, cef_time_t* cef_time);
