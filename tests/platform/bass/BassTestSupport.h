#pragma once
// Shared helpers of the audio layer's tests: the fixture files, a set-up that plays through the null
// output at a fast clock, waits with deadlines, tone measurement, and a recorder of sync calls.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bass/BassControl.h"
#include "bass/bass.h"

namespace BassTest {

using namespace std::chrono_literals;

// The null output's clock in the tests: a 2-second tone plays in 100 ms.
constexpr double kFastClock = 20.0;
// How long any wait in these tests may take before it counts as a failure.
constexpr auto kDeadline = 20s;

std::string fixture(const std::string& name);
std::string certificates();

// Polls `done` until it holds or `deadline` passes; false on the deadline.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline = kDeadline);

class SyncLog;

// Each test starts from a reset library, initialised on the null output at the fast clock, with
// every plug-in loaded; it is reset again afterwards.
class BassFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    static void loadPlugins();
    // An object that outlives the test body: a callback of a stream still open when the body ends
    // may use it until the reset frees the library.
    template <class T, class... Args>
    T& keep(Args&&... args) {
        auto object = std::make_shared<T>(std::forward<Args>(args)...);
        kept_.push_back(object);
        return *object;
    }
    SyncLog& syncLog();

private:
    std::vector<std::shared_ptr<void>> kept_;
};

// The amplitude (full scale 1) of `hz` in channel `channel` of interleaved 16-bit samples.
double toneAmplitude(const std::vector<int16_t>& pcm, int channels, int channel, double hz, int rate);
// Every sample of a decode channel, by GetData until it fails.
std::vector<int16_t> decodeAll(HSTREAM stream, DWORD chunk = 16384);

// Counts the calls of a sync proc: its type tag, data, channel and thread.
class SyncLog {
public:
    struct Call {
        HSYNC sync;
        DWORD channel;
        DWORD data;
        std::thread::id thread;
    };
    static void proc(HSYNC sync, DWORD channel, DWORD data, void* user);

    std::vector<Call> calls() const;
    size_t count() const;
    // Waits until at least `n` calls were made.
    bool waitFor(size_t n, std::chrono::milliseconds deadline = kDeadline) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Call> calls_;
};

}  // namespace BassTest
