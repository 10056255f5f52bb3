// Injected failures: every call can be made to answer a chosen code (once, or from the n-th call
// on) without doing anything, to answer success with nothing, or to be missing from the DSP's
// ordinals; completion can be held back and the too-short bit forced.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "GnsdkTestSupport.h"

namespace {

using namespace GnsdkTest;
using gnsdk::control::Call;

// Adds to the fixture a feature, a token and audio that tests can spoil and rebuild. The switches
// in gnsdk::control outlast a single call, so each test that sets one has to take it back or let
// it run out before it expects normal answers. Only the table of single failures goes through
// restart(); the null-answer test fills feature_ and token_ itself, and the others need neither.
class GnsdkFaults : public GnsdkFixture {
protected:
    // A fresh layer: manager, DSP and user as the fixture makes them, a feature with 5 s of audio
    // and a serialised token of the user.
    void restart() {
        // Injections go first, or one left over could hit the set-up calls below. The shutdown's
        // answer is ignored on purpose: what the previous row left behind differs, and only the
        // initialize after it has to succeed. An ASSERT failing in here leaves restart() alone,
        // not the test that called it.
        gnsdk::control::reset();
        gnsdk_manager_shutdown();
        ASSERT_EQ(gnsdk_manager_initialize(&manager_, "x", 1), GNSDK_SUCCESS);
        ASSERT_EQ(dsp_.initialize(manager_), GNSDK_SUCCESS);
        ASSERT_EQ(gnsdk_manager_user_register_new("id", "tag", "1", &user_), GNSDK_SUCCESS);
        ASSERT_EQ(dsp_.begin(user_, "NanoFAPI-Q", 11025, 16, 1, &feature_), GNSDK_SUCCESS);
        uint8_t complete = 0;
        ASSERT_EQ(dsp_.write(feature_, pcm_.data(), pcm_.size(), &complete), GNSDK_SUCCESS);
        ASSERT_EQ(gnsdk_manager_user_serialize(user_, &token_), GNSDK_SUCCESS);
        // Package 9 has to be known for the row that enables a callback on it; package 10 stays
        // unregistered, so the register row can show that its failed call did not add it.
        ASSERT_EQ(gnsdk_manager_logging_register_package(9, "Nine"), GNSDK_SUCCESS);
    }

    // At 16 bits and one channel this is 5 * 11025 * 2 = 110250 bytes.
    const Bytes pcm_ = pcm16(noise(4), 5, 11025);
    gnsdk_feature_handle_t feature_ = nullptr;
    const char* token_ = nullptr;
};

// Each row runs on a fresh layer: prepare, arm one failure, call, check that nothing changed, call
// again. The second call must succeed, which shows both that the injection was used up and that
// the first call consumed nothing. The row freeing token_ relies on this: the injected free leaves
// the token allocated, so the repeat is its one real release.
TEST_F(GnsdkFaults, AnyCallAnswersTheInjectedCodeOnceAndDoesNothing) {
    struct Row {
        Call call;
        // Brings the layer to the state the call needs, such as shutting the manager down before
        // initialize, or ending the audio before data is asked for. It runs before the failure is
        // armed, so its own calls are real.
        std::function<void()> prepare;
        std::function<gnsdk_error_t()> invoke;
        // What shows that the failed call left everything as it was.
        std::function<void()> unchanged;
    };
    // The rows capture these by reference, and the members through this, so a table built once
    // still sees the handles each restart() makes and the garbage written before each call.
    gnsdk_manager_handle_t manager = nullptr;
    gnsdk_user_handle_t user = nullptr;
    gnsdk_feature_handle_t feature = nullptr;
    const char* text = nullptr;
    uint32_t quality = 0;
    uint8_t complete = 0;
    auto nothing = [] {};
    const std::vector<Row> rows = {
        {Call::ManagerInitialize, [] { gnsdk_manager_shutdown(); },
         [&] { return gnsdk_manager_initialize(&manager, "x", 1); },
         [&] {
             EXPECT_EQ(manager, nullptr);
             EXPECT_EQ(gnsdk_manager_user_register_new("id", "tag", "1", &user), GNSDK_ERR_NOT_INITIALIZED);
         }},
        {Call::ManagerShutdown, nothing, [] { return gnsdk_manager_shutdown(); },
         [&] { EXPECT_EQ(gnsdk_manager_user_serialize(user_, &text), GNSDK_SUCCESS); }},
        {Call::LoggingRegisterPackage, nothing, [] { return gnsdk_manager_logging_register_package(10, "Ten"); },
         [] { EXPECT_EQ(gnsdk_manager_logging_enable_callback(logNothing, nullptr, 10, 1), GNSDK_ERR_UNKNOWN_PACKAGE); }},
        {Call::LoggingEnableCallback, nothing, [] { return gnsdk_manager_logging_enable_callback(logNothing, nullptr, 9, 7); },
         nothing},
        {Call::UserRegisterNew, nothing, [&] { return gnsdk_manager_user_register_new("id", "tag", "1", &user); },
         [&] { EXPECT_EQ(user, nullptr); }},
        {Call::UserSerialize, nothing, [&] { return gnsdk_manager_user_serialize(user_, &text); },
         [&] { EXPECT_EQ(text, nullptr); }},
        {Call::UserDeserialize, nothing, [&] { return gnsdk_manager_user_deserialize(token_, &user); },
         [&] { EXPECT_EQ(user, nullptr); }},
        {Call::UserRelease, nothing, [&] { return gnsdk_manager_user_release(user_); },
         [&] { EXPECT_EQ(gnsdk_manager_user_serialize(user_, &text), GNSDK_SUCCESS); }},
        {Call::StringFree, nothing, [&] { return gnsdk_manager_string_free(token_); }, nothing},
        {Call::DspInitialize, [&] { dsp_.shutdown(); }, [&] { return dsp_.initialize(manager_); },
         [&] { EXPECT_EQ(dsp_.begin(user_, "NanoFAPI-Q", 11025, 16, 1, &feature), GNSDK_ERR_NOT_INITIALIZED); }},
        {Call::DspShutdown, nothing, [&] { return dsp_.shutdown(); },
         [&] { EXPECT_EQ(dsp_.write(feature_, pcm_.data(), pcm_.size(), &complete), GNSDK_SUCCESS); }},
        {Call::FeatureBegin, nothing, [&] { return dsp_.begin(user_, "NanoFAPI-Q", 11025, 16, 1, &feature); },
         [&] { EXPECT_EQ(feature, nullptr); }},
        {Call::FeatureWrite, nothing, [&] { return dsp_.write(feature_, pcm_.data(), pcm_.size(), &complete); }, nothing},
        {Call::FeatureEndOfAudio, nothing, [&] { return dsp_.endOfAudio(feature_); },
         [&] { EXPECT_EQ(dsp_.write(feature_, pcm_.data(), pcm_.size(), &complete), GNSDK_SUCCESS); }},
        {Call::FeatureData, [&] { dsp_.endOfAudio(feature_); }, [&] { return dsp_.data(feature_, &quality, &text); },
         [&] { EXPECT_EQ(text, nullptr); }},
        {Call::FeatureRelease, nothing, [&] { return dsp_.release(feature_); },
         [&] { EXPECT_EQ(dsp_.write(feature_, pcm_.data(), pcm_.size(), &complete), GNSDK_SUCCESS); }},
    };
    gnsdk_error_t code = 0xC0DE0000;
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.call));
        restart();
        row.prepare();
        // Incremented before use, so each row has its own code, from 0xC0DE0001 for the first to
        // 0xC0DE0010 for the sixteenth. An answer left from another row could not pass for this
        // one's.
        ++code;
        // Garbage instead of null: the rows that expect nullptr afterwards thereby prove that a
        // failed call clears its output, not that it left the variable alone.
        manager = reinterpret_cast<gnsdk_manager_handle_t>(0x77);
        user = reinterpret_cast<gnsdk_user_handle_t>(0x77);
        feature = reinterpret_cast<gnsdk_feature_handle_t>(0x77);
        text = reinterpret_cast<const char*>(0x77);
        gnsdk::control::failCall(row.call, code, 1, true);
        EXPECT_EQ(row.invoke(), code);
        row.unchanged();
        EXPECT_EQ(row.invoke(), GNSDK_SUCCESS) << "the failure was injected once";
    }
}

// Four writes to a new feature are compared with the whole list of expected answers. With nth 3
// and once set, writes 1 and 2 run, write 3 answers 0xBAD3 and write 4 runs again; without once,
// write 4 fails too. An nth of 0 acts like 1.
TEST_F(GnsdkFaults, FailsFromTheNthCallOnOrOnlyAtIt) {
    struct Row {
        unsigned nth;
        bool once;
        std::vector<gnsdk_error_t> answers;
    };
    const gnsdk_error_t bad = 0xBAD3;
    const Row rows[] = {
        {1, false, {bad, bad, bad, bad}},
        {3, false, {0, 0, bad, bad}},
        {3, true, {0, 0, bad, 0}},
        {0, true, {bad, 0, 0, 0}},
    };
    const Bytes second = pcm16(noise(8), 1, 11025);
    for (const Row& row : rows) {
        // Arming starts the count anew, so the four writes of the previous row do not bring the
        // third call closer. Only writes count; the begin below does not.
        gnsdk::control::failCall(Call::FeatureWrite, bad, row.nth, row.once);
        gnsdk_feature_handle_t feature = nullptr;
        ASSERT_EQ(dsp_.begin(user_, "Cantametrix-Q", 11025, 16, 1, &feature), GNSDK_SUCCESS);
        std::vector<gnsdk_error_t> answers;
        for (int i = 0; i < 4; ++i) {
            uint8_t complete = 0;
            answers.push_back(dsp_.write(feature, second.data(), second.size(), &complete));
        }
        EXPECT_EQ(answers, row.answers) << row.nth << (row.once ? " once" : "");
        // Replaces the failure code, which the rows without once would otherwise go on answering.
        gnsdk::control::failCall(Call::FeatureWrite, 0);
        EXPECT_EQ(dsp_.release(feature), GNSDK_SUCCESS);
    }
}

TEST_F(GnsdkFaults, CallsThatGiveAHandleOrATextCanAnswerSuccessWithNull) {
    ASSERT_EQ(dsp_.begin(user_, "NanoFAPI-Q", 11025, 16, 1, &feature_), GNSDK_SUCCESS);
    uint8_t complete = 0;
    ASSERT_EQ(dsp_.write(feature_, pcm_.data(), pcm_.size(), &complete), GNSDK_SUCCESS);
    // The data row needs a feature whose audio has ended.
    ASSERT_EQ(dsp_.endOfAudio(feature_), GNSDK_SUCCESS);
    ASSERT_EQ(gnsdk_manager_user_serialize(user_, &token_), GNSDK_SUCCESS);
    // A copy, so that the deserialize row does not depend on the buffer the layer handed out.
    const std::string token = token_;

    // Each row makes its call into a variable that holds garbage first; `null` tells what it held after.
    struct Row {
        Call call;
        std::function<gnsdk_error_t(bool& null)> invoke;
    };
    // The call is written as an argument, so it has finished before this body reads *out; null
    // therefore describes the variable after the call. The generic pointer lets one lambda serve
    // the manager, user, feature and text outputs.
    auto answer = [](auto* out, gnsdk_error_t code, bool& null) {
        null = *out == nullptr;
        return code;
    };
    const std::vector<Row> rows = {
        {Call::ManagerInitialize, [&](bool& null) {
             auto out = reinterpret_cast<gnsdk_manager_handle_t>(0x77);
             return answer(&out, gnsdk_manager_initialize(&out, "x", 1), null);
         }},
        {Call::UserRegisterNew, [&](bool& null) {
             auto out = reinterpret_cast<gnsdk_user_handle_t>(0x77);
             return answer(&out, gnsdk_manager_user_register_new("id", "tag", "1", &out), null);
         }},
        {Call::UserDeserialize, [&](bool& null) {
             auto out = reinterpret_cast<gnsdk_user_handle_t>(0x77);
             return answer(&out, gnsdk_manager_user_deserialize(token.c_str(), &out), null);
         }},
        {Call::UserSerialize, [&](bool& null) {
             auto out = reinterpret_cast<const char*>(0x77);
             return answer(&out, gnsdk_manager_user_serialize(user_, &out), null);
         }},
        {Call::FeatureBegin, [&](bool& null) {
             auto out = reinterpret_cast<gnsdk_feature_handle_t>(0x77);
             return answer(&out, dsp_.begin(user_, "NanoFAPI-Q", 11025, 16, 1, &out), null);
         }},
        {Call::FeatureData, [&](bool& null) {
             auto out = reinterpret_cast<const char*>(0x77);
             return answer(&out, dsp_.data(feature_, nullptr, &out), null);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.call));
        // Armed for the second call only, so the three calls below show a real answer, a null one
        // and a real one again. The true result says that this call has an output that can be
        // nulled.
        ASSERT_TRUE(gnsdk::control::answerNull(row.call, 2, true));
        bool null = true;
        ASSERT_EQ(row.invoke(null), GNSDK_SUCCESS);
        EXPECT_FALSE(null) << "the first call runs";
        ASSERT_EQ(row.invoke(null), GNSDK_SUCCESS);
        EXPECT_TRUE(null) << "the second answers null";
        ASSERT_EQ(row.invoke(null), GNSDK_SUCCESS);
        EXPECT_FALSE(null) << "the third runs again";
    }
    // These hand out neither a handle nor a text, so the request is refused with false.
    // FeatureWrite does have an output, but it is only the completion byte.
    for (Call call : {Call::ManagerShutdown, Call::FeatureWrite, Call::FeatureRelease, Call::StringFree, Call::UserRelease})
        EXPECT_FALSE(gnsdk::control::answerNull(call)) << static_cast<int>(call);
}

// Hides one ordinal at a time and asks for all seven, 49 lookups in total: the answer must be null
// exactly when the asked ordinal is the hidden one. The reset inside the loop keeps hidden
// ordinals from adding up, and the last loop checks that the final reset brought each one back.
TEST_F(GnsdkFaults, GetProcAnswersNullForAHiddenRole) {
    const uint32_t ordinals[] = {1, 2, 5, 6, 7, 8, 9};
    for (uint32_t hidden : ordinals) {
        gnsdk::control::hideProc(hidden);
        for (uint32_t ordinal : ordinals)
            EXPECT_EQ(gnsdk_dsp_get_proc(ordinal) == nullptr, ordinal == hidden) << hidden << " hidden, " << ordinal << " asked";
        gnsdk::control::reset();
    }
    for (uint32_t ordinal : ordinals) EXPECT_NE(gnsdk_dsp_get_proc(ordinal), nullptr) << "after reset: " << ordinal;
}

TEST_F(GnsdkFaults, CompletionCanBeHeldBackAndTheTooShortBitForced) {
    constexpr uint32_t rate = 8000;
    const Bytes twenty = pcm16(mix(tone(700), noise(6)), 20, rate);
    // 15 s of 16-bit mono at 8000 Hz is 15 * 8000 * 2 = 240000 bytes, the length at which
    // NanoFAPI-Q reports completion in this test.
    const Bytes fifteen(twenty.begin(), twenty.begin() + 15 * rate * 2);
    const Fingerprint reference = fingerprint(user_, "NanoFAPI-Q", fifteen, {rate, 16, 1});

    gnsdk::control::holdCompletion(true);
    // Written in pieces of rate * 2 = 16000 bytes, one second each, so the number of the
    // completing write is also the second it fell in. Held back, completion is never seen and
    // completeAtWrite stays 0, though all 20 s are written.
    const Fingerprint held = fingerprint(user_, "NanoFAPI-Q", twenty, {rate, 16, 1}, rate * 2);
    EXPECT_EQ(held.completeAtWrite, 0u);
    EXPECT_EQ(held.text, reference.text) << "the audio past the threshold is still not fingerprinted";
    gnsdk::control::holdCompletion(false);
    // The same audio and pieces without the hold complete at the 15th write, which shows that the
    // 0 above came from the hold and not from the input.
    EXPECT_EQ(fingerprint(user_, "NanoFAPI-Q", twenty, {rate, 16, 1}, rate * 2).completeAtWrite, 15u);

    gnsdk::control::forceTooShort(true);
    for (const char* algorithm : kAlgorithms) {
        // Twenty seconds would not be too short by themselves, as the last check shows for
        // Cantametrix-Q with quality 0. Forcing sets quality to 1 and still leaves a text to read.
        const Fingerprint forced = fingerprint(user_, algorithm, twenty, {rate, 16, 1});
        EXPECT_EQ(forced.quality, 1u) << algorithm;
        EXPECT_FALSE(forced.text.empty()) << algorithm;
    }
    gnsdk::control::forceTooShort(false);
    EXPECT_EQ(fingerprint(user_, "Cantametrix-Q", twenty, {rate, 16, 1}).quality, 0u);
}

}  // namespace
