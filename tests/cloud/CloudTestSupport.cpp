#include "CloudTestSupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include "Util/ProcessSupport.h"
#include "Util/TempHomeAndLogLines.h"
#include "Util/src/Storage.h"
#include "audio/AudioSystem.h"
#include "bass/BassControl.h"
#include "cloud/CloudMetric.h"
#include "support/BuildPaths.h"

namespace CloudTest {

std::string fixture(const std::string& name) {
    return Vorlyn::Fixture::buildPath(CLOUD_TEST_FIXTURES_IN_BUILD) + "/" + name;
}

std::string sha256Of(const std::string& path) {
    QFile file(QString::fromStdString(path));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return "(unreadable)";
    return hash.result().toHex().toStdString();
}

void setUpProgram() {
    static const bool done = [] {
        static Vorlyn::Fixture::TempHome* home = new Vorlyn::Fixture::TempHome;
        (void)home;
        Vorlyn::Storage::InitStorageLocations();
        bass::control::forceNullOutput(true);
        return Vorlyn::Audio::Init();
    }();
    (void)done;
}

bool waitFor(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > Vorlyn::Fixture::kWaitMs)
            return done();
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(5);
    }
    return true;
}

Metrics::Metrics() {
    Vorlyn::Wendax::setCloudMetricSinkForTesting(
        [this](const Foundation::WString& platformName, const Foundation::WString& pageType) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_metrics.push_back(platformName.toUtf8() + " " + pageType.toUtf8());
        });
}

Metrics::~Metrics() { Vorlyn::Wendax::setCloudMetricSinkForTesting(nullptr); }

std::vector<std::string> Metrics::all() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_metrics;
}

size_t Metrics::count(const std::string& metric) {
    size_t n = 0;
    for (const std::string& m : all())
        n += m == metric;
    return n;
}

Events::Events(const QString& component) {
    m_connection = QObject::connect(&Vorlyn::Logging::instance(), &Vorlyn::Logging::eventLogged,
                                    [this, component](const Vorlyn::Logging::OpEvent& e) {
                                        if (e.component() != component || e.eventName().isEmpty())
                                            return;
                                        std::lock_guard<std::mutex> lock(m_mutex);
                                        m_events.push_back(e);
                                    });
}

Events::~Events() { QObject::disconnect(m_connection); }

std::vector<Vorlyn::Logging::OpEvent> Events::named(const QString& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Vorlyn::Logging::OpEvent> found;
    for (const Vorlyn::Logging::OpEvent& e : m_events) {
        if (e.eventName() == name)
            found.push_back(e);
    }
    return found;
}

std::vector<std::string> Events::names() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> names;
    for (const Vorlyn::Logging::OpEvent& e : m_events)
        names.push_back(e.eventName().toStdString());
    return names;
}

Vorlyn::Wendax::TaskPoster HeldTasks::poster() {
    return [this](CefThreadId thread, CefRefPtr<CefTask> task, int64_t delayMs) {
        if (delayMs <= 0)
            return CefPostTask(thread, task);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_delays.push_back(delayMs);
        m_held.push_back({thread, task});
        return true;
    };
}

std::vector<int64_t> HeldTasks::delays() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_delays;
}

size_t HeldTasks::releaseHeld() {
    std::vector<Held> held;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        held.swap(m_held);
    }
    for (const Held& h : held)
        CefPostTask(h.thread, h.task);
    return held.size();
}

}  // namespace CloudTest
