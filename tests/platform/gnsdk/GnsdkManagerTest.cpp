// The manager's and the DSP's calls: their answers to bad arguments and to a layer that is not
// initialised, the roles by ordinal, checked handles, and shutdowns that leave things open.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "GnsdkTestSupport.h"

namespace {

using namespace GnsdkTest;

// Checks the codes the layer returns for wrong arguments, wrong order, bad handles and a layer
// that is not running. Many tests list their calls as rows of a label, a closure and an expected
// code, which expectRows runs from top to bottom; closures capture locals by reference, so a row
// may depend on what earlier rows left behind. The plain GnsdkManager tests bring the layer up and
// down themselves, while the GnsdkCalls tests start from the fixture's running manager, DSP and
// user. Output variables often start with a made-up value, so that a null afterwards shows the
// call wrote it.
struct Row {
    const char* what;
    std::function<gnsdk_error_t()> call;
    gnsdk_error_t expected;
};

// Runs the calls in the order given. A wrong code is reported with its label and the later rows
// still run.
void expectRows(const std::vector<Row>& rows) {
    for (const Row& row : rows) EXPECT_EQ(row.call(), row.expected) << row.what;
}

TEST(GnsdkManager, RefusesEveryCallBeforeInitialisation) {
    gnsdk::control::reset();
    // The answer is ignored on purpose: whether or not an earlier test left the layer running, it
    // is down after this.
    gnsdk_manager_shutdown();
    // The DSP's functions can be looked up before anything is initialised; it is calling them that
    // is refused.
    const Dsp dsp = resolveDsp();
    // A made-up value, so the null check after the rows proves that a refused call cleared it. The
    // register row does so first, and the later rows therefore pass a null user. They still answer
    // GNSDK_ERR_NOT_INITIALIZED, so the state is checked before the handle.
    gnsdk_user_handle_t user = reinterpret_cast<gnsdk_user_handle_t>(0x12345670);
    const char* text = nullptr;
    gnsdk_feature_handle_t feature = nullptr;
    expectRows({
        {"shutdown", [] { return gnsdk_manager_shutdown(); }, GNSDK_ERR_NOT_INITIALIZED},
        {"register package", [] { return gnsdk_manager_logging_register_package(225, "Package"); }, GNSDK_ERR_NOT_INITIALIZED},
        {"enable callback", [] { return gnsdk_manager_logging_enable_callback(logNothing, nullptr, 225, 3); },
         GNSDK_ERR_NOT_INITIALIZED},
        {"register user", [&] { return gnsdk_manager_user_register_new("id", "tag", "1", &user); }, GNSDK_ERR_NOT_INITIALIZED},
        {"deserialize", [&] { return gnsdk_manager_user_deserialize("TKU1.00.00.00", &user); }, GNSDK_ERR_NOT_INITIALIZED},
        {"serialize", [&] { return gnsdk_manager_user_serialize(user, &text); }, GNSDK_ERR_NOT_INITIALIZED},
        {"string free", [] { return gnsdk_manager_string_free("text"); }, GNSDK_ERR_NOT_INITIALIZED},
        {"user release", [&] { return gnsdk_manager_user_release(user); }, GNSDK_ERR_NOT_INITIALIZED},
        {"DSP initialise", [&] { return dsp.initialize(nullptr); }, GNSDK_ERR_NOT_INITIALIZED},
        {"DSP shutdown", [&] { return dsp.shutdown(); }, GNSDK_ERR_NOT_INITIALIZED},
        {"feature begin", [&] { return dsp.begin(user, "Cantametrix-Q", 44100, 16, 2, &feature); }, GNSDK_ERR_NOT_INITIALIZED},
    });
    EXPECT_EQ(user, nullptr) << "a failed user call leaves a null handle";
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(feature, nullptr);
}

TEST(GnsdkManager, InitialisesWithAnyNonEmptyLicenceAndAnswersTheSameHandleUntilShutdown) {
    gnsdk::control::reset();
    gnsdk_manager_shutdown();
    // Not a real handle. The rows that pass its address must set it to null even though they fail.
    gnsdk_manager_handle_t manager = reinterpret_cast<gnsdk_manager_handle_t>(0x5000);
    // As an array, its sizeof is the length including the terminator, 12 here.
    const char licence[] = "any licence";
    expectRows({
        {"null out", [&] { return gnsdk_manager_initialize(nullptr, licence, sizeof licence); }, GNSDK_ERR_INVALID_ARG},
        {"null licence", [&] { return gnsdk_manager_initialize(&manager, nullptr, 10); }, GNSDK_ERR_INVALID_ARG},
        {"empty licence", [&] { return gnsdk_manager_initialize(&manager, licence, 0); }, GNSDK_ERR_INVALID_ARG},
    });
    EXPECT_EQ(manager, nullptr);
    // One byte is the shortest licence that passes, since a length of 0 was refused above.
    ASSERT_EQ(gnsdk_manager_initialize(&manager, "x", 1), GNSDK_SUCCESS);
    ASSERT_NE(manager, nullptr);
    gnsdk_manager_handle_t again = nullptr;
    // A second initialise, even with another licence, succeeds and hands back the running
    // manager's handle.
    EXPECT_EQ(gnsdk_manager_initialize(&again, licence, sizeof licence), GNSDK_SUCCESS);
    EXPECT_EQ(again, manager);
    EXPECT_EQ(gnsdk_manager_shutdown(), GNSDK_SUCCESS);
    // Initialise was called twice but one shutdown was enough, so the calls are not counted in
    // pairs.
    EXPECT_EQ(gnsdk_manager_shutdown(), GNSDK_ERR_NOT_INITIALIZED);
    ASSERT_EQ(gnsdk_manager_initialize(&again, licence, sizeof licence), GNSDK_SUCCESS);
    EXPECT_NE(again, manager) << "a handle from before a shutdown never comes back";
    const Dsp dsp = resolveDsp();
    // This handle belongs to the manager that was shut down. A new one is running, so the refusal
    // concerns the handle and not the state.
    EXPECT_EQ(dsp.initialize(manager), GNSDK_ERR_INVALID_HANDLE);
    EXPECT_EQ(dsp.initialize(again), GNSDK_SUCCESS);
    EXPECT_EQ(dsp.initialize(again), GNSDK_SUCCESS) << "initialising the DSP again is harmless";
    EXPECT_EQ(gnsdk_manager_shutdown(), GNSDK_SUCCESS);
}

TEST(GnsdkManager, ResolvesTheSevenRolesByOrdinalAndNothingElse) {
    // Each named role must lead to a function.
    for (uint32_t ordinal : {GNSDK_DSP_INITIALIZE, GNSDK_DSP_SHUTDOWN, GNSDK_DSP_FEATURE_BEGIN, GNSDK_DSP_FEATURE_WRITE,
                             GNSDK_DSP_FEATURE_END_OF_AUDIO, GNSDK_DSP_FEATURE_DATA, GNSDK_DSP_FEATURE_RELEASE})
        EXPECT_NE(gnsdk_dsp_get_proc(ordinal), nullptr) << ordinal;
    // Values below, between and above the roles' ordinals must give null and not a neighbouring
    // function.
    for (uint32_t ordinal : {0u, 3u, 4u, 10u, 0xFFFFFFFFu}) EXPECT_EQ(gnsdk_dsp_get_proc(ordinal), nullptr) << ordinal;
    // The looked-up pointer is the exported function itself, so calling by ordinal and calling by
    // name are the same.
    EXPECT_EQ(gnsdk_dsp_get_proc(GNSDK_DSP_FEATURE_RELEASE), reinterpret_cast<gnsdk_proc_t>(&gnsdk_dsp_feature_release));
    // The other six ordinals, written as plain numbers. Comparing each pair once shows that no two
    // of them lead to the same function, which a copied line in the lookup would cause.
    const std::vector<gnsdk_proc_t> roles = {gnsdk_dsp_get_proc(1), gnsdk_dsp_get_proc(2), gnsdk_dsp_get_proc(5),
                                             gnsdk_dsp_get_proc(6), gnsdk_dsp_get_proc(7), gnsdk_dsp_get_proc(8)};
    for (size_t i = 0; i < roles.size(); ++i)
        for (size_t j = i + 1; j < roles.size(); ++j) EXPECT_NE(roles[i], roles[j]) << i << " " << j;
}

// With the fixture's layer already running, the refusals below come from the arguments, handles or
// order of calls and not from missing initialisation.
class GnsdkCalls : public GnsdkFixture {};

TEST_F(GnsdkCalls, RefuseNullPointersAndEmptyTexts) {
    // The serialize row with a null user is the one that must clear this; the row with a null out
    // pointer cannot touch it.
    const char* text = reinterpret_cast<const char*>(0x77);
    gnsdk_user_handle_t user = reinterpret_cast<gnsdk_user_handle_t>(0x77);
    // One byte over the longest client id accepted; the 256-byte id at the end of the test is the
    // longest.
    const std::string longId(257, 'x');
    expectRows({
        {"package without name", [] { return gnsdk_manager_logging_register_package(225, nullptr); }, GNSDK_ERR_INVALID_ARG},
        {"package with empty name", [] { return gnsdk_manager_logging_register_package(225, ""); }, GNSDK_ERR_INVALID_ARG},
        {"null callback", [] { return gnsdk_manager_logging_enable_callback(nullptr, nullptr, 225, 3); }, GNSDK_ERR_INVALID_ARG},
        {"user: null out", [] { return gnsdk_manager_user_register_new("id", "tag", "1", nullptr); }, GNSDK_ERR_INVALID_ARG},
        {"user: null client id", [&] { return gnsdk_manager_user_register_new(nullptr, "tag", "1", &user); }, GNSDK_ERR_INVALID_ARG},
        {"user: empty client id", [&] { return gnsdk_manager_user_register_new("", "tag", "1", &user); }, GNSDK_ERR_INVALID_ARG},
        {"user: null tag", [&] { return gnsdk_manager_user_register_new("id", nullptr, "1", &user); }, GNSDK_ERR_INVALID_ARG},
        {"user: empty tag", [&] { return gnsdk_manager_user_register_new("id", "", "1", &user); }, GNSDK_ERR_INVALID_ARG},
        {"user: null version", [&] { return gnsdk_manager_user_register_new("id", "tag", nullptr, &user); }, GNSDK_ERR_INVALID_ARG},
        {"user: client id of 257 bytes", [&] { return gnsdk_manager_user_register_new(longId.c_str(), "tag", "1", &user); },
         GNSDK_ERR_INVALID_ARG},
        {"serialize: null out", [&] { return gnsdk_manager_user_serialize(user_, nullptr); }, GNSDK_ERR_INVALID_ARG},
        {"deserialize: null out", [] { return gnsdk_manager_user_deserialize("TKU1.00.00.00", nullptr); }, GNSDK_ERR_INVALID_ARG},
        {"deserialize: null text", [&] { return gnsdk_manager_user_deserialize(nullptr, &user); }, GNSDK_ERR_INVALID_ARG},
        {"string free: null", [] { return gnsdk_manager_string_free(nullptr); }, GNSDK_ERR_INVALID_ARG},
        {"string free: a text the layer never gave", [] { return gnsdk_manager_string_free("mine"); }, GNSDK_ERR_UNKNOWN_STRING},
        {"serialize: null user", [&] { return gnsdk_manager_user_serialize(nullptr, &text); }, GNSDK_ERR_INVALID_HANDLE},
    });
    EXPECT_EQ(user, nullptr);
    EXPECT_EQ(text, nullptr);
    std::string exactly256(256, 'y');
    // The version may be empty, although a null version was refused above. Client id and tag may
    // be neither.
    EXPECT_EQ(gnsdk_manager_user_register_new(exactly256.c_str(), "tag", "", &user), GNSDK_SUCCESS);
}

TEST_F(GnsdkCalls, FeatureBeginTakesTheThreeNamesExactlyAndTheFormatsInRange) {
    struct Begin {
        const char* algorithm;
        uint32_t rate, bits, channels;
        gnsdk_error_t expected;
    };
    // The accepted rows mark the edges: 8000 and 192000 Hz, 8 and 16 bits, 1 and 8 channels. The
    // refused ones step just outside, such as 7999 Hz or 9 channels. Names must match exactly, so
    // another case, a trailing space or a shortened name is unknown, and a null name counts as an
    // unknown algorithm, not as an invalid argument.
    const Begin rows[] = {
        {"Cantametrix-Q", 44100, 16, 2, GNSDK_SUCCESS},
        {"MicroFAPI-Q", 8000, 8, 1, GNSDK_SUCCESS},
        {"NanoFAPI-Q", 192000, 16, 8, GNSDK_SUCCESS},
        {"cantametrix-q", 44100, 16, 2, GNSDK_ERR_UNKNOWN_ALGORITHM},
        {"Cantametrix-Q ", 44100, 16, 2, GNSDK_ERR_UNKNOWN_ALGORITHM},
        {"Cantametrix", 44100, 16, 2, GNSDK_ERR_UNKNOWN_ALGORITHM},
        {"", 44100, 16, 2, GNSDK_ERR_UNKNOWN_ALGORITHM},
        {nullptr, 44100, 16, 2, GNSDK_ERR_UNKNOWN_ALGORITHM},
        {"Cantametrix-Q", 7999, 16, 2, GNSDK_ERR_UNSUPPORTED_FORMAT},
        {"Cantametrix-Q", 192001, 16, 2, GNSDK_ERR_UNSUPPORTED_FORMAT},
        {"Cantametrix-Q", 0, 16, 2, GNSDK_ERR_UNSUPPORTED_FORMAT},
        {"Cantametrix-Q", 44100, 24, 2, GNSDK_ERR_UNSUPPORTED_FORMAT},
        {"Cantametrix-Q", 44100, 32, 2, GNSDK_ERR_UNSUPPORTED_FORMAT},
        {"Cantametrix-Q", 44100, 0, 2, GNSDK_ERR_UNSUPPORTED_FORMAT},
        {"Cantametrix-Q", 44100, 16, 0, GNSDK_ERR_UNSUPPORTED_FORMAT},
        {"Cantametrix-Q", 44100, 16, 9, GNSDK_ERR_UNSUPPORTED_FORMAT},
        {"Cantametrix-Q", 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, GNSDK_ERR_UNSUPPORTED_FORMAT},
    };
    for (const Begin& row : rows) {
        // Set anew for each row, so that a null left by an earlier refusal cannot pass for the
        // result of this one.
        gnsdk_feature_handle_t feature = reinterpret_cast<gnsdk_feature_handle_t>(0x77);
        EXPECT_EQ(dsp_.begin(user_, row.algorithm, row.rate, row.bits, row.channels, &feature), row.expected)
            << (row.algorithm ? row.algorithm : "null") << " " << row.rate << " " << row.bits << " " << row.channels;
        // GNSDK_SUCCESS is zero, so a non-zero expectation marks a refusal, which must leave a
        // null handle.
        if (row.expected) {
            EXPECT_EQ(feature, nullptr);
        } else {
            EXPECT_NE(feature, nullptr);
            // Releases the feature at once, so no row runs with features of earlier rows still
            // open.
            EXPECT_EQ(dsp_.release(feature), GNSDK_SUCCESS);
        }
    }
    // The arguments are those of the first row that succeeds, so the null out pointer alone causes
    // the refusal.
    EXPECT_EQ(dsp_.begin(user_, "Cantametrix-Q", 44100, 16, 2, nullptr), GNSDK_ERR_INVALID_ARG);
}

TEST_F(GnsdkCalls, FeatureCallsKeepTheirOrderAndRefuseNullPointers) {
    gnsdk_feature_handle_t feature = nullptr;
    ASSERT_EQ(dsp_.begin(user_, "NanoFAPI-Q", 11025, 16, 1, &feature), GNSDK_SUCCESS);
    // Four seconds are above the 3-second minimum for a text, so the text checked at the end is
    // not empty, and below NanoFAPI-Q's 15 seconds, so no write completes the feature.
    const Bytes pcm = pcm16(tone(440), 4, 11025);
    // Starts at 7, so the 0 expected below must have been written by a call.
    uint8_t complete = 7;
    const char* text = reinterpret_cast<const char*>(0x77);
    uint32_t quality = 0;
    // The rows follow one feature through its life and cannot be reordered: data is refused before
    // the end of audio, and writes and a second end are refused after it. A null PCM pointer is
    // accepted when the count is 0. The quality pointer may be null, the text pointer may not.
    expectRows({
        {"write: null flag", [&] { return dsp_.write(feature, pcm.data(), pcm.size(), nullptr); }, GNSDK_ERR_INVALID_ARG},
        {"write: null PCM with a count", [&] { return dsp_.write(feature, nullptr, 2, &complete); }, GNSDK_ERR_INVALID_ARG},
        {"write: null PCM without a count", [&] { return dsp_.write(feature, nullptr, 0, &complete); }, GNSDK_SUCCESS},
        {"data before the end", [&] { return dsp_.data(feature, &quality, &text); }, GNSDK_ERR_WRONG_STATE},
        {"write", [&] { return dsp_.write(feature, pcm.data(), pcm.size(), &complete); }, GNSDK_SUCCESS},
        {"end of audio", [&] { return dsp_.endOfAudio(feature); }, GNSDK_SUCCESS},
        {"end of audio again", [&] { return dsp_.endOfAudio(feature); }, GNSDK_ERR_WRONG_STATE},
        {"write after the end", [&] { return dsp_.write(feature, pcm.data(), pcm.size(), &complete); }, GNSDK_ERR_WRONG_STATE},
        {"data: null text", [&] { return dsp_.data(feature, &quality, nullptr); }, GNSDK_ERR_INVALID_ARG},
        {"data without quality", [&] { return dsp_.data(feature, nullptr, &text); }, GNSDK_SUCCESS},
    });
    EXPECT_EQ(complete, 0) << "a refused write reports no completion";
    ASSERT_NE(text, nullptr);
    EXPECT_STRNE(text, "");
    EXPECT_EQ(dsp_.release(feature), GNSDK_SUCCESS);
    // Goes through the exported function and not the looked-up one; the handle must be unknown to
    // both.
    EXPECT_EQ(gnsdk_dsp_feature_release(feature), GNSDK_ERR_INVALID_HANDLE) << "released twice";
}

TEST_F(GnsdkCalls, StaleAndMadeUpHandlesAreRefusedEverywhere) {
    // A handle that was once valid: the feature is begun and released before the checks start.
    gnsdk_feature_handle_t released = nullptr;
    ASSERT_EQ(dsp_.begin(user_, "NanoFAPI-Q", 11025, 16, 1, &released), GNSDK_SUCCESS);
    ASSERT_EQ(dsp_.release(released), GNSDK_SUCCESS);
    gnsdk_user_handle_t releasedUser = nullptr;
    ASSERT_EQ(gnsdk_manager_user_register_new("id", "tag", "1", &releasedUser), GNSDK_SUCCESS);
    ASSERT_EQ(gnsdk_manager_user_release(releasedUser), GNSDK_SUCCESS);
    // Stays open throughout, to supply a neighbouring value and a handle of the wrong kind, and to
    // show at the end that the refused calls did not disturb it.
    gnsdk_feature_handle_t live = nullptr;
    ASSERT_EQ(dsp_.begin(user_, "NanoFAPI-Q", 11025, 16, 1, &live), GNSDK_SUCCESS);

    // Its address is readable memory but no handle, so being readable cannot be what makes a
    // handle valid.
    int onTheStack = 0;
    // Wrong values of several kinds: stale, null, not an address, a real handle of another kind,
    // and one byte past a live handle. Values such as 1 must be refused without reading through
    // them, as that would crash.
    const std::vector<std::pair<const char*, gnsdk_feature_handle_t>> features = {
        {"released", released},
        {"null", nullptr},
        {"one", reinterpret_cast<gnsdk_feature_handle_t>(1)},
        {"all bits", reinterpret_cast<gnsdk_feature_handle_t>(~uintptr_t{0})},
        {"a stack address", reinterpret_cast<gnsdk_feature_handle_t>(&onTheStack)},
        {"the user's handle", reinterpret_cast<gnsdk_feature_handle_t>(user_)},
        {"the manager's handle", reinterpret_cast<gnsdk_feature_handle_t>(manager_)},
        {"next to a live one", reinterpret_cast<gnsdk_feature_handle_t>(reinterpret_cast<uintptr_t>(live) + 1)},
    };
    // The audio, its size and the out pointers are all valid, so the handle is the one thing wrong
    // with the calls below.
    const Bytes pcm = pcm16(tone(440), 1, 11025);
    for (const auto& [what, feature] : features) {
        uint8_t complete = 0;
        const char* text = nullptr;
        EXPECT_EQ(dsp_.write(feature, pcm.data(), pcm.size(), &complete), GNSDK_ERR_INVALID_HANDLE) << what;
        EXPECT_EQ(dsp_.endOfAudio(feature), GNSDK_ERR_INVALID_HANDLE) << what;
        EXPECT_EQ(dsp_.data(feature, nullptr, &text), GNSDK_ERR_INVALID_HANDLE) << what;
        EXPECT_EQ(dsp_.release(feature), GNSDK_ERR_INVALID_HANDLE) << what;
    }
    // The same kinds of value for the user calls, with the live feature's handle in the role of a
    // real handle of the wrong type.
    const std::vector<std::pair<const char*, gnsdk_user_handle_t>> users = {
        {"released", releasedUser},
        {"null", nullptr},
        {"a stack address", reinterpret_cast<gnsdk_user_handle_t>(&onTheStack)},
        {"a feature's handle", reinterpret_cast<gnsdk_user_handle_t>(live)},
        {"the manager's handle", reinterpret_cast<gnsdk_user_handle_t>(manager_)},
    };
    for (const auto& [what, user] : users) {
        const char* text = nullptr;
        gnsdk_feature_handle_t feature = nullptr;
        EXPECT_EQ(gnsdk_manager_user_serialize(user, &text), GNSDK_ERR_INVALID_HANDLE) << what;
        // The algorithm and the format are valid here, so the refusal comes from the user handle,
        // and the output must stay null.
        EXPECT_EQ(dsp_.begin(user, "NanoFAPI-Q", 11025, 16, 1, &feature), GNSDK_ERR_INVALID_HANDLE) << what;
        EXPECT_EQ(feature, nullptr) << what;
        EXPECT_EQ(gnsdk_manager_user_release(user), GNSDK_ERR_INVALID_HANDLE) << what;
    }
    // A manager handle is checked for its kind too: a live user's handle is refused.
    EXPECT_EQ(dsp_.initialize(reinterpret_cast<gnsdk_manager_handle_t>(user_)), GNSDK_ERR_INVALID_HANDLE);
    EXPECT_EQ(dsp_.release(live), GNSDK_SUCCESS) << "the live feature was untouched";
}

TEST_F(GnsdkCalls, ShutdownsReleaseWhatIsStillOpen) {
    const Bytes pcm = pcm16(noise(1), 2, 11025);
    gnsdk_user_handle_t other = nullptr;
    ASSERT_EQ(gnsdk_manager_user_register_new("id", "tag", "1", &other), GNSDK_SUCCESS);
    // Leaves a feature open with 2 seconds written, so that the shutdowns have something to
    // release. It uses EXPECT because a failing ASSERT returns without a value, which a lambda
    // that returns the handle cannot do.
    auto beginWritten = [&](gnsdk_user_handle_t user) {
        gnsdk_feature_handle_t feature = nullptr;
        uint8_t complete = 0;
        EXPECT_EQ(dsp_.begin(user, "Cantametrix-Q", 11025, 16, 1, &feature), GNSDK_SUCCESS);
        EXPECT_EQ(dsp_.write(feature, pcm.data(), pcm.size(), &complete), GNSDK_SUCCESS);
        return feature;
    };
    // A feature counts as gone when both a write and a release refuse its handle. The release
    // shows that the caller has nothing left to free.
    auto expectGone = [&](gnsdk_feature_handle_t feature, const char* what) {
        uint8_t complete = 0;
        EXPECT_EQ(dsp_.write(feature, pcm.data(), pcm.size(), &complete), GNSDK_ERR_INVALID_HANDLE) << what;
        EXPECT_EQ(dsp_.release(feature), GNSDK_ERR_INVALID_HANDLE) << what;
    };

    // Releasing a user releases its features and no one else's.
    gnsdk_feature_handle_t ofOther = beginWritten(other);
    gnsdk_feature_handle_t ofUser = beginWritten(user_);
    // The user is released while its feature is still open. The call succeeds and takes the
    // feature with it.
    ASSERT_EQ(gnsdk_manager_user_release(other), GNSDK_SUCCESS);
    expectGone(ofOther, "feature of a released user");
    uint8_t complete = 0;
    // The fixture's user was not released, so its feature still takes audio.
    EXPECT_EQ(dsp_.write(ofUser, pcm.data(), pcm.size(), &complete), GNSDK_SUCCESS);

    // The DSP's shutdown releases every feature; features need the DSP again afterwards.
    gnsdk_feature_handle_t second = beginWritten(user_);
    ASSERT_EQ(dsp_.shutdown(), GNSDK_SUCCESS);
    // Even with the DSP down, a feature call answers GNSDK_ERR_INVALID_HANDLE, while begin and
    // shutdown below answer GNSDK_ERR_NOT_INITIALIZED.
    expectGone(ofUser, "feature from before the DSP's shutdown");
    expectGone(second, "second feature from before the DSP's shutdown");
    gnsdk_feature_handle_t feature = nullptr;
    EXPECT_EQ(dsp_.begin(user_, "Cantametrix-Q", 11025, 16, 1, &feature), GNSDK_ERR_NOT_INITIALIZED);
    EXPECT_EQ(dsp_.shutdown(), GNSDK_ERR_NOT_INITIALIZED);
    // The manager kept running, so its old handle still works here, and user_ can begin a feature
    // again below without a new registration.
    ASSERT_EQ(dsp_.initialize(manager_), GNSDK_SUCCESS);

    // The manager's shutdown releases users, features and texts; the sanitizer finds no leak.
    gnsdk_feature_handle_t last = beginWritten(user_);
    const char* token = nullptr;
    // The text is left unfreed on purpose, so that the manager's shutdown has one to release.
    ASSERT_EQ(gnsdk_manager_user_serialize(user_, &token), GNSDK_SUCCESS);
    ASSERT_EQ(gnsdk_manager_shutdown(), GNSDK_SUCCESS);
    gnsdk_manager_handle_t manager = nullptr;
    // The layer has to run again before the checks: while it is down, the user and text calls
    // would answer GNSDK_ERR_NOT_INITIALIZED and say nothing about the old handles.
    ASSERT_EQ(gnsdk_manager_initialize(&manager, "x", 1), GNSDK_SUCCESS);
    ASSERT_EQ(dsp_.initialize(manager), GNSDK_SUCCESS);
    expectGone(last, "feature from before the manager's shutdown");
    // User handles do not survive a restart, unlike the DSP's shutdown, after which user_ was
    // still good.
    EXPECT_EQ(gnsdk_manager_user_release(user_), GNSDK_ERR_INVALID_HANDLE);
    // The pointer was valid before the restart. The new manager does not know it and refuses it
    // instead of freeing it a second time.
    EXPECT_EQ(gnsdk_manager_string_free(token), GNSDK_ERR_UNKNOWN_STRING);
}

}  // namespace
