// Features of one user on eight threads at once give the texts a single thread gives, while the
// logging callback is called from all of them.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "GnsdkTestSupport.h"

namespace {

using namespace GnsdkTest;
using namespace std::chrono_literals;

constexpr uint32_t kRate = 11025;
constexpr size_t kThreads = 8;

// Fingerprints `pcm` with the three algorithms at once, a quarter second per write, until every
// feature is complete, as the client's fingerprinter does; the texts by algorithm.
std::map<std::string, std::string> fingerprintAll(const Dsp& dsp, gnsdk_user_handle_t user, const Bytes& pcm) {
    std::map<std::string, std::string> texts;
    std::vector<gnsdk_feature_handle_t> features;
    for (const char* algorithm : kAlgorithms) {
        gnsdk_feature_handle_t feature = nullptr;
        // EXPECT rather than ASSERT, here and below, because a fatal assertion returns without a
        // value and this function has one to return.
        EXPECT_EQ(dsp.begin(user, algorithm, kRate, 16, 1, &feature), GNSDK_SUCCESS);
        features.push_back(feature);
    }
    // A second of 16-bit mono is 22050 bytes, so a quarter is 5512 after rounding down. The number
    // is even, so no sample is split between two writes.
    const size_t chunk = kRate / 2;
    bool complete = false;
    for (size_t at = 0; at < pcm.size() && !complete; at += chunk) {
        // Starts true in each round and stays so only if all features report completion in that
        // same round. A feature that is done early therefore still gets the following chunks.
        complete = true;
        for (gnsdk_feature_handle_t feature : features) {
            uint8_t done = 0;
            EXPECT_EQ(dsp.write(feature, pcm.data() + at, std::min(chunk, pcm.size() - at), &done), GNSDK_SUCCESS);
            complete = complete && done;
        }
    }
    EXPECT_TRUE(complete);
    for (size_t i = 0; i < features.size(); ++i) {
        const char* text = nullptr;
        EXPECT_EQ(dsp.endOfAudio(features[i]), GNSDK_SUCCESS);
        EXPECT_EQ(dsp.data(features[i], nullptr, &text), GNSDK_SUCCESS);
        // Features were begun in the order of kAlgorithms, so the index joins the two. A null text
        // is kept as an empty one, so the map still has an entry per algorithm.
        texts[kAlgorithms[i]] = text ? text : "";
        EXPECT_EQ(dsp.release(features[i]), GNSDK_SUCCESS);
    }
    return texts;
}

// Collects the ids of the threads that log. The callback gets this object back as its data pointer
// and may run on several threads at once, hence the lock around the set.
struct CallingThreads {
    std::mutex mutex;
    std::set<std::thread::id> ids;
    static void callback(void* data, uint32_t, uint32_t, const char*, va_list) {
        auto* self = static_cast<CallingThreads*>(data);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->ids.insert(std::this_thread::get_id());
    }
};

// GoogleTest runs TearDown before it destroys the test object, so a member is still alive during
// the shutdown, where a local of the test body would be gone.
class GnsdkThreads : public GnsdkFixture {
protected:
    // Outlives the fixture's shutdown, the last call that may reach the callback.
    CallingThreads calling_;
};

TEST_F(GnsdkThreads, EightThreadsOnOneUserGiveTheTextsOfOneThread) {
    std::vector<Bytes> inputs;
    for (size_t i = 0; i < kThreads; ++i) {
        // Each thread gets its own input, so that texts swapped between threads can show up.
        // Thread 0 has a 220 Hz tone with noise of seed 100, thread 1 a sweep from 150 Hz with
        // noise of seed 1.
        const Signal signal = i % 2 ? mix(sweep(100 + 50.0 * i, 4000, 120), noise(static_cast<uint32_t>(i)))
                                    : mix(tone(220 * (i + 1)), noise(static_cast<uint32_t>(100 + i)));
        inputs.push_back(pcm16(signal, 121, kRate));
    }
    std::vector<std::map<std::string, std::string>> expected;
    // The reference run ends before the callback is enabled, so its log lines add no thread id.
    for (const Bytes& pcm : inputs) expected.push_back(fingerprintAll(dsp_, user_, pcm));

    ASSERT_EQ(gnsdk_manager_logging_register_package(225, "Tarsek_Importer_Helper"), GNSDK_SUCCESS);
    ASSERT_EQ(gnsdk_manager_logging_enable_callback(&CallingThreads::callback, &calling_, 225, GNSDK_LOG_LEVEL_INFO),
              GNSDK_SUCCESS);

    // All threads start together, so their features overlap.
    std::mutex mutex;
    std::condition_variable ready;
    size_t waiting = 0;
    std::vector<std::map<std::string, std::string>> got(kThreads);
    std::vector<bool> started(kThreads, false);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            {
                std::unique_lock<std::mutex> lock(mutex);
                ++waiting;
                ready.notify_all();
                // The last thread to arrive makes the count 8 and wakes the rest. The time limit
                // turns a missing thread into a failed check instead of a hang. The flag is
                // written under the lock because vector<bool> packs its elements into shared
                // words.
                started[i] = ready.wait_for(lock, 20s, [&] { return waiting == kThreads; });
            }
            // Runs outside the lock, or the features would not overlap. Each thread writes only
            // its own element of `got`.
            got[i] = fingerprintAll(dsp_, user_, inputs[i]);
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (size_t i = 0; i < kThreads; ++i) {
        EXPECT_TRUE(started[i]) << "thread " << i << " waited 20 s for the others";
        EXPECT_EQ(got[i], expected[i]) << "thread " << i;
        EXPECT_EQ(got[i].size(), 3u);
    }
    // Freed when the test body ends, before TearDown's shutdown, which may log through the
    // callback and needs the same mutex. This thread makes no SDK call after enabling the
    // callback, so its own id has to come from that call.
    std::lock_guard<std::mutex> lock(calling_.mutex);
    EXPECT_EQ(calling_.ids.size(), kThreads + 1) << "the callback ran on every fingerprinting thread and this one";
}

TEST_F(GnsdkThreads, AShutdownWhileFeaturesRunEndsThemWithAnError) {
    const Bytes second = pcm16(noise(77), 1, kRate);
    std::mutex mutex;
    std::condition_variable written;
    size_t writing = 0;
    std::vector<gnsdk_error_t> ended(kThreads, GNSDK_SUCCESS);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            gnsdk_feature_handle_t feature = nullptr;
            gnsdk_error_t code = dsp_.begin(user_, kAlgorithms[i % 3], kRate, 16, 1, &feature);
            // Has no end but an error: the same second of noise is written again and again until
            // the shutdown makes a write fail.
            for (bool first = true; code == GNSDK_SUCCESS; first = false) {
                uint8_t complete = 0;
                code = dsp_.write(feature, second.data(), second.size(), &complete);
                // Counted once the first write has returned, whatever its code, so the shutdown
                // below meets features already in use.
                if (first) {
                    std::lock_guard<std::mutex> lock(mutex);
                    ++writing;
                    written.notify_all();
                }
            }
            ended[i] = code;
        });
    }
    {
        // The block frees the mutex before the shutdown. The check is not fatal, because leaving
        // the test with threads not yet joined would terminate the program.
        std::unique_lock<std::mutex> lock(mutex);
        EXPECT_TRUE(written.wait_for(lock, 20s, [&] { return writing == kThreads; })) << writing << " threads wrote";
    }
    // Must come before the joins, since it is what ends the threads' loops.
    EXPECT_EQ(dsp_.shutdown(), GNSDK_SUCCESS);
    for (std::thread& thread : threads) thread.join();
    for (size_t i = 0; i < kThreads; ++i) EXPECT_EQ(ended[i], GNSDK_ERR_INVALID_HANDLE) << "thread " << i;
}

}  // namespace
