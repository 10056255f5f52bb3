/*
 * Puts the audio library into a known state around each test and gives the tests their tools for
 * waiting and measuring. SetUp resets the library, then forces the null output and sets the clock
 * before BASS_Init runs; TearDown resets it again. Samples pulled by decodeAll can go straight
 * into toneAmplitude, while sync calls arrive through SyncLog::proc, which appends them under the
 * same mutex that calls, count and waitFor take.
 */
#include "BassTestSupport.h"
#include "support/BuildPaths.h"

#include <cmath>

namespace BassTest {

std::string fixture(const std::string& name) {
    return Vorlyn::Fixture::buildPath(BASS_TEST_FIXTURES_IN_BUILD) + "/" + name;
}

std::string certificates() { return Vorlyn::Fixture::buildPath(BASS_TEST_CERTS_IN_BUILD); }

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        // The condition is tested before the clock, so one that already holds gives true even with
        // a zero deadline.
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

void BassFixture::SetUp() {
    bass::control::reset();
    bass::control::forceNullOutput(true);
    bass::control::setClockScale(kFastClock);
    // The loopback servers are reached directly, whatever proxy the environment names.
    BASS_SetConfigPtr(BASS_CONFIG_NET_PROXY, nullptr);
    loadPlugins();
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
}

void BassFixture::TearDown() { bass::control::reset(); }

SyncLog& BassFixture::syncLog() { return keep<SyncLog>(); }

void BassFixture::loadPlugins() {
    for (const char* name : {"bassflac.dll", "basswma.dll", "bass_aac.dll", "bass_alac.dll", "bassopus.dll"})
        ASSERT_NE(BASS_PluginLoad(name, 0), 0u) << name;
}

double toneAmplitude(const std::vector<int16_t>& pcm, int channels, int channel, double hz, int rate) {
    // Goertzel over the whole signal.
    const size_t n = pcm.size() / channels;
    if (n == 0) return 0;
    const double w = 2 * M_PI * hz / rate;
    const double c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = 0; i < n; ++i) {
        double s = pcm[i * channels + channel] / 32768.0 + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    // A sine of amplitude A has a magnitude near A * n / 2, hence the factor 2 / n. Rounding can
    // push a near-zero power below zero, which the max keeps out of the square root.
    return 2 * std::sqrt(std::max(power, 0.0)) / n;
}

std::vector<int16_t> decodeAll(HSTREAM stream, DWORD chunk) {
    std::vector<int16_t> all;
    std::vector<int16_t> buffer(chunk / 2);
    for (;;) {
        DWORD n = BASS_ChannelGetData(stream, buffer.data(), chunk);
        // Only 0xFFFFFFFF ends the loop; a result of 0 appends nothing and asks again. The count
        // is in bytes, so 8192 adds 4096 samples.
        if (n == 0xFFFFFFFF) break;
        all.insert(all.end(), buffer.begin(), buffer.begin() + n / 2);
    }
    return all;
}

void SyncLog::proc(HSYNC sync, DWORD channel, DWORD data, void* user) {
    auto* log = static_cast<SyncLog*>(user);
    // Notified under the lock: a waiter that sees the call may end the log's life at once.
    std::lock_guard<std::mutex> lock(log->mutex_);
    log->calls_.push_back({sync, channel, data, std::this_thread::get_id()});
    log->changed_.notify_all();
}

std::vector<SyncLog::Call> SyncLog::calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

size_t SyncLog::count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_.size();
}

bool SyncLog::waitFor(size_t n, std::chrono::milliseconds deadline) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, deadline, [&] { return calls_.size() >= n; });
}

}  // namespace BassTest
