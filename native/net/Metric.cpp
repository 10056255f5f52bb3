/*
 * Collects text and integer values in two maps and turns them into one CEF dictionary on request.
 * report() passes the record by reference to a process-wide sink, which runs synchronously on the
 * calling thread. A sink that needs the record after it returns must therefore copy what it needs.
 */
#include "net/Metric.h"

#include "Util/src/Version.h"

Metric::Metric(const Foundation::WString& name)
    : Metric(name, std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now())) {}

Metric::Metric(const Foundation::WString& name, TimePoint created) : m_name(name), m_created(created) {}

Metric::~Metric() = default;

void Metric::setValue(const Foundation::WString& key, const Foundation::WString& value) { m_values[key] = value; }

void Metric::setCounter(const Foundation::WString& key, int32_t value) { m_counters[key] = value; }

CefRefPtr<CefDictionaryValue> Metric::toDictionary() const {
    CefRefPtr<CefDictionaryValue> dictionary = CefDictionaryValue::Create();
    for (const auto& value : m_values)
        dictionary->SetString(CefString(value.first.str()), CefString(value.second.str()));
    for (const auto& counter : m_counters)
        dictionary->SetInt(CefString(counter.first.str()), counter.second);
    dictionary->SetString("appVersion", Vorlyn::kProgramVersion);
    return dictionary;
}

int32_t Metric::secondsSinceEpoch() const {
    // The count is in microseconds, so 1700000000999999 gives 1700000000.
    return static_cast<int32_t>(m_created.time_since_epoch().count() / 1000000);
}

namespace {

Metric::Sink& testSink() {
    static Metric::Sink sink;
    return sink;
}

Metric::Sink& reporter() {
    static Metric::Sink sink;
    return sink;
}

}  // namespace

void Metric::setSinkForTesting(Sink sink) { testSink() = std::move(sink); }

void Metric::setReporter(Sink sink) { reporter() = std::move(sink); }

void Metric::report() const {
    // The test sink is asked first and ends the call, so the reporter does not see a record that a
    // test watches.
    if (testSink()) {
        testSink()(*this);
        return;
    }
    if (reporter())
        reporter()(*this);
}
