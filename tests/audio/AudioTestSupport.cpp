/*
 * Runs the playback tests on one thread by turning the Qt event loop by hand, because signals and
 * queued calls are delivered only while it turns. SetUp creates the application object first and
 * then puts the audio library into its test state. The waits poll a condition between turns, and
 * the event log fills from the player's signal during them.
 */
#include "AudioTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>

#include "BassTestSupport.h"
#include "audio/Player.h"
#include "bass/BassControl.h"

namespace AudioTest {

namespace {

// Reuses an application that already exists. The arguments are static because QCoreApplication
// keeps referring to them for its whole life.
void ensureApplication() {
    static int argc = 1;
    static char name[] = "audio_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* application = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)application;
}

}  // namespace

QString fixture(const QString& name) { return QString::fromStdString(BassTest::fixture(name.toStdString())); }

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // zero deadline. The short sleep keeps the loop from spinning when no events are pending.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

void settle(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

void AudioFixture::SetUp() {
    ensureApplication();
    // A fatal failure in SetUp makes the test framework skip the test's body, so no test runs
    // without its cache folder.
    ASSERT_TRUE(m_cache.isValid());
    bass::control::reset();
    bass::control::forceNullOutput(true);
    bass::control::setClockScale(BassTest::kFastClock);
}

void AudioFixture::TearDown() { bass::control::reset(); }

QStringList AudioFixture::cacheFiles() const {
    return QDir(cacheFolder()).entryList({QStringLiteral("*.stream")}, QDir::Files, QDir::Name);
}

EventLog::EventLog(Vorlyn::Api::Player* player, std::function<void(const Event&)> handler)
    : mHandler(std::move(handler)) {
    // The lambda runs inside the emit and holds a pointer to this log, so the log must stay alive
    // and in place while the player can emit.
    QObject::connect(player, &Vorlyn::Api::Player::emitEvent, [this](const QString& name, const QVariantMap& object) {
        const Event event{name, object};
        events.push_back(event);
        // The handler gets the local event, not the stored element: if it makes the player emit
        // again, the vector may grow and move its elements.
        if (mHandler) mHandler(event);
    });
}

QStringList EventLog::names() const {
    QStringList found;
    for (const Event& event : events) found << event.name;
    return found;
}

std::vector<EventLog::Event> EventLog::named(const QString& name) const {
    std::vector<Event> found;
    for (const Event& event : events)
        if (event.name == name) found.push_back(event);
    return found;
}

// The search covers the whole log, so an event recorded before the call ends the wait at once.
bool EventLog::waitFor(const QString& name, std::chrono::milliseconds deadline) const {
    return AudioTest::waitFor([&] { return has(name); }, deadline);
}

}  // namespace AudioTest
