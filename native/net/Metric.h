#pragma once
// A named record of facts about one occurrence, reported to the service as a client action.
// Any part of either process builds one, fills it and calls report(); the reporter the
// application object sets takes it to the metrics reporter of the browser process.
// Thread: a record belongs to the thread that builds it; report() may run on any thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>

#include "Util/src/StringImpl.h"
#include "platform/cef/cef_values.h"

class Metric {
public:
    typedef std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds> TimePoint;

    // Takes the creation time now.
    explicit Metric(const Foundation::WString& name);
    // With a creation time taken by the caller.
    Metric(const Foundation::WString& name, TimePoint created);
    virtual ~Metric();

    // Inserts or replaces a text value.
    void setValue(const Foundation::WString& key, const Foundation::WString& value);
    // Inserts or replaces an integer value.
    void setCounter(const Foundation::WString& key, int32_t value);

    const Foundation::WString& name() const { return m_name; }
    // The text values, then the integer values (an integer wins over a text of the same key),
    // then "appVersion" with the program's version, which always wins.
    CefRefPtr<CefDictionaryValue> toDictionary() const;
    // Whole seconds from 1970-01-01 00:00 UTC to the creation time, the fraction dropped; the
    // service's timestamps are signed 32-bit.
    int32_t secondsSinceEpoch() const;
    // Hands the record to the process's reporter; dropped where the process has none. With a test
    // sink set, hands it to that instead.
    void report() const;

    using Sink = std::function<void(const Metric&)>;
    // Tests watch the reported records here (empty: none); set it only while no report runs.
    static void setSinkForTesting(Sink sink);
    // The process's reporter, set by the application object for its life (empty: none); set it
    // only while no report runs.
    static void setReporter(Sink reporter);

private:
    Foundation::WString m_name;
    TimePoint m_created;
    std::map<Foundation::WString, Foundation::WString> m_values;
    std::map<Foundation::WString, int32_t> m_counters;
};
