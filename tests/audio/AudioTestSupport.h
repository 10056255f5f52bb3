#pragma once
// What the playback tests share: the toolkit's event loop on the test thread, waits with
// deadlines that keep the loop turning (the factory and the streams answer through it), the audio
// library on its null output at a fast clock, and a recorder of the player's page events.

#include <gtest/gtest.h>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <vector>

namespace Vorlyn::Api {
class Player;
}

namespace AudioTest {

using namespace std::chrono_literals;

// How long any wait in these tests may take before it counts as a failure.
constexpr std::chrono::milliseconds kDeadline = 20s;

// A fixture file of the audio layer's tests (a 2-second tone in every format, "short.mp3", ...).
QString fixture(const QString& name);

// Turns the toolkit's event loop of this thread until `done` holds; false on the deadline.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds deadline = kDeadline);
// Turns the event loop for a while, for tests that show something does not happen.
void settle(std::chrono::milliseconds time = 200ms);

// Each test starts from a reset audio library that plays through the null output at a fast clock
// (a 2-second tone plays in 100 ms), with a fresh folder for the stream cache; the library is reset
// afterwards.
class AudioFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    QString cacheFolder() const { return m_cache.path(); }
    // The ".stream" files in the cache folder.
    QStringList cacheFiles() const;

private:
    QTemporaryDir m_cache;
};

// The page events a player emitted, in order.
class EventLog {
public:
    struct Event {
        QString name;
        QVariantMap object;
    };

    // Records every `emitEvent` of `player`; `handler`, when given, runs inside the emit after the
    // event was recorded, as a page handler does.
    explicit EventLog(Vorlyn::Api::Player* player, std::function<void(const Event&)> handler = nullptr);

    QStringList names() const;
    // The events of that name.
    std::vector<Event> named(const QString& name) const;
    bool has(const QString& name) const { return !named(name).empty(); }
    // Waits until an event of that name was recorded.
    bool waitFor(const QString& name, std::chrono::milliseconds deadline = kDeadline) const;

    std::vector<Event> events;

private:
    std::function<void(const Event&)> mHandler;
};

}  // namespace AudioTest
