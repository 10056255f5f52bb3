/*
 * Implements the C interface of the fingerprint SDK as a thin layer that checks arguments, calls
 * the registry, the log and the features, and turns each outcome into an error code plus a logged
 * reason. Apart from the role lookup, an entry point runs its body inside guarded, asks for an
 * injected answer before it looks at its arguments, and clears its output before the work that can
 * fail. Registry turns handle numbers into users and features, while Log and Faults are shared
 * singletons. DSP functions other than release have internal linkage, so callers reach them
 * through gnsdk_dsp_get_proc. The manager comes first, then the DSP and a user, then features.
 */
#include "gnsdk/gnsdk.h"

#include <openssl/rand.h>

#include <cstring>
#include <new>
#include <optional>
#include <string_view>

#include "gnsdk/Algorithms.h"
#include "gnsdk/Faults.h"
#include "gnsdk/Feature.h"
#include "gnsdk/Log.h"
#include "gnsdk/Registry.h"
#include "gnsdk/UserToken.h"

namespace {

using gnsdk::Call;
using gnsdk::Faults;
using gnsdk::Log;
using gnsdk::Registry;

// Handles cross the interface as pointer types but are only numbers to the registry. Converting
// here, without dereferencing, lets a stale or made-up handle be looked up and refused instead of
// touching memory.
template <typename Handle>
uintptr_t numberOf(Handle handle) {
    return reinterpret_cast<uintptr_t>(handle);
}

// The reverse of numberOf. Handle cannot be deduced from the number, so the caller names the type,
// and nothing checks that it fits the kind of object the number stands for.
template <typename Handle>
Handle handleOf(uintptr_t number) {
    return reinterpret_cast<Handle>(number);
}

// Returns the code it was given, so a caller can report and leave in one statement. The reason is
// passed as an argument to "%s" and not as the format, so a percent sign in it is printed as it
// stands.
gnsdk_error_t refuse(Call call, gnsdk_error_t code, const char* reason) {
    Log::instance().report(GNSDK_LOG_LEVEL_ERROR, "%s: %s (error %x)", gnsdk::callName(call), reason, code);
    return code;
}

// The reason a registry call failed, for the codes it gives.
const char* registryReason(gnsdk_error_t code, const char* invalidHandle) {
    // The caller supplies the text for an invalid handle because the same code means a manager in
    // one call and a user in another. A code without a case still gives a printable text, never
    // null.
    switch (code) {
    case GNSDK_ERR_NOT_INITIALIZED: return "the manager is not initialised";
    case GNSDK_ERR_INVALID_HANDLE: return invalidHandle;
    default: return "refused";
    }
}

// No exception may cross into a C caller; the only one the layer can meet is an allocation failure.
template <typename Body>
gnsdk_error_t guarded(Call call, Body body) noexcept {
    // The function is noexcept, so an exception other than std::bad_alloc, or one thrown while the
    // handler below reports, ends the process through std::terminate instead of unwinding into C
    // frames.
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return refuse(call, GNSDK_ERR_NO_MEMORY, "out of memory");
    }
}

// The answer injected into `call`, if any; it is reported as it is given.
std::optional<gnsdk_error_t> injected(Call call) {
    // The optional has three meanings: empty lets the real call go on, a non-zero value is the
    // error to answer, and zero means success with no real work done. Callers must therefore test
    // whether a value is present, not whether it is non-zero.
    const std::optional<uint32_t> code = Faults::instance().take(call);
    if (!code) return std::nullopt;
    if (*code)
        Log::instance().report(GNSDK_LOG_LEVEL_WARNING, "%s: injected failure (error %x)", gnsdk::callName(call), *code);
    else
        Log::instance().report(GNSDK_LOG_LEVEL_WARNING, "%s: injected success with a null answer", gnsdk::callName(call));
    return code;
}

// The same for a call that gives a handle or a text through `out`, which gets null.
template <typename Out>
std::optional<gnsdk_error_t> injected(Call call, Out* out) {
    const std::optional<gnsdk_error_t> code = injected(call);
    // Callers come here before their own null check of the output pointer, so out may be null.
    // With an injected 0 the caller sees GNSDK_SUCCESS together with a null handle or text.
    if (code && out) *out = nullptr;
    return code;
}

// Shared by the four manager calls that change the manager's life or the logging set-up. They test
// for the callback before injected, so a call refused here does not take an injected answer.
gnsdk_error_t refuseInCallback(Call call) {
    return refuse(call, GNSDK_ERR_IN_CALLBACK, "called from inside the logging callback");
}

// The live feature of `handle`, or null after reporting why not.
std::shared_ptr<gnsdk::Feature> liveFeature(Call call, gnsdk_feature_handle_t handle) {
    // The shared_ptr keeps the feature alive for the rest of the calling function, even if another
    // thread releases the handle meanwhile. Callers must hold it for as long as they use the
    // feature.
    std::shared_ptr<gnsdk::Feature> feature = Registry::instance().feature(numberOf(handle));
    if (!feature) refuse(call, GNSDK_ERR_INVALID_HANDLE, "not a live feature handle");
    return feature;
}

gnsdk_error_t dspInitialize(gnsdk_manager_handle_t manager) {
    return guarded(Call::DspInitialize, [&] {
        // Tests the optional itself, so an injected 0 also returns here and leaves the DSP as it
        // was. The same pattern opens the other calls.
        if (const auto code = injected(Call::DspInitialize)) return *code;
        const gnsdk_error_t code = Registry::instance().initializeDsp(numberOf(manager));
        if (code) return refuse(Call::DspInitialize, code, registryReason(code, "not the manager's handle"));
        Log::instance().report(GNSDK_LOG_LEVEL_INFO, "DSP initialised");
        return GNSDK_SUCCESS;
    });
}

gnsdk_error_t dspShutdown() {
    return guarded(Call::DspShutdown, [&] {
        if (const auto code = injected(Call::DspShutdown)) return *code;
        // Counts the features that the shutdown released, for the log line. It is read only after
        // the registry reported success.
        size_t released = 0;
        const gnsdk_error_t code = Registry::instance().shutdownDsp(released);
        if (code) return refuse(Call::DspShutdown, code, "the DSP is not initialised");
        Log::instance().report(GNSDK_LOG_LEVEL_INFO, "DSP shut down, %zu open features released", released);
        return GNSDK_SUCCESS;
    });
}

gnsdk_error_t featureBegin(gnsdk_user_handle_t user, const char* algorithm, uint32_t sampleRate, uint32_t bitsPerSample,
                           uint32_t channels, gnsdk_feature_handle_t* feature) {
    return guarded(Call::FeatureBegin, [&] {
        if (const auto code = injected(Call::FeatureBegin, feature)) return *code;
        if (!feature) return refuse(Call::FeatureBegin, GNSDK_ERR_INVALID_ARG, "no place for the feature handle");
        *feature = nullptr;
        // Name and format are checked before the user handle, which only addFeature looks at. A
        // call with both an unknown algorithm and a dead user therefore answers
        // GNSDK_ERR_UNKNOWN_ALGORITHM.
        const gnsdk::Algorithm* found = gnsdk::findAlgorithm(algorithm);
        if (!found) {
            // The name is the caller's text, so "%.64s" prints at most 64 bytes of it, and a null
            // name is replaced by an empty one because "%s" must not get null.
            Log::instance().report(GNSDK_LOG_LEVEL_ERROR, "%s: unknown algorithm \"%.64s\" (error %x)",
                                   gnsdk::callName(Call::FeatureBegin), algorithm ? algorithm : "", GNSDK_ERR_UNKNOWN_ALGORITHM);
            return GNSDK_ERR_UNKNOWN_ALGORITHM;
        }
        // For example, 44100 Hz, 16 bits and 2 channels passes, while the same with 24 bits is
        // refused, as samples have 8 or 16 bits.
        if (!gnsdk::formatSupported(sampleRate, bitsPerSample, channels)) {
            Log::instance().report(GNSDK_LOG_LEVEL_ERROR, "%s: %u Hz, %u bits, %u channels is no format a feature takes (error %x)",
                                   gnsdk::callName(Call::FeatureBegin), sampleRate, bitsPerSample, channels,
                                   GNSDK_ERR_UNSUPPORTED_FORMAT);
            return GNSDK_ERR_UNSUPPORTED_FORMAT;
        }
        // The feature is built before the registry is involved, so starting chromaprint does not
        // hold up other calls on the registry's lock. Until addFeature takes it, the unique_ptr
        // frees it on an early return.
        std::unique_ptr<gnsdk::Feature> begun = gnsdk::Feature::begin(*found, sampleRate, bitsPerSample, channels);
        if (!begun) return refuse(Call::FeatureBegin, GNSDK_ERR_FINGERPRINT_FAILED, "chromaprint did not start");
        uintptr_t handle = 0;
        // Checks the DSP and the user and stores the feature in one call. The caller's output
        // stays null until this has succeeded, so a failed begin never leaves a handle behind.
        const gnsdk_error_t code = Registry::instance().addFeature(numberOf(user), std::move(begun), handle);
        if (code)
            return refuse(Call::FeatureBegin, code,
                          code == GNSDK_ERR_NOT_INITIALIZED ? "the DSP is not initialised" : "not a live user handle");
        *feature = handleOf<gnsdk_feature_handle_t>(handle);
        // Takes the name from the algorithm entry, since begun was moved from above and must not
        // be used any more.
        Log::instance().report(GNSDK_LOG_LEVEL_INFO, "feature begun: %s, %u Hz, %u bits, %u channels", found->name,
                               sampleRate, bitsPerSample, channels);
        return GNSDK_SUCCESS;
    });
}

gnsdk_error_t featureWrite(gnsdk_feature_handle_t feature, const void* pcm, size_t byteCount, uint8_t* complete) {
    return guarded(Call::FeatureWrite, [&] {
        if (const auto code = injected(Call::FeatureWrite)) return *code;
        if (!complete) return refuse(Call::FeatureWrite, GNSDK_ERR_INVALID_ARG, "no place for the completion flag");
        *complete = 0;
        // A null pointer with a count of 0 passes and goes on as an empty write. Null with a count
        // of 4 is refused here, before it could be read.
        if (byteCount && !pcm) return refuse(Call::FeatureWrite, GNSDK_ERR_INVALID_ARG, "no PCM for a count of bytes");
        const auto live = liveFeature(Call::FeatureWrite, feature);
        // liveFeature has reported the reason already, so going through refuse here would log the
        // same failure twice.
        if (!live) return GNSDK_ERR_INVALID_HANDLE;
        // Kept apart from the caller's flag, which stays 0 when the write fails. While
        // completionHeld() answers true the flag stays 0 even after the threshold, although the
        // samples were still taken.
        bool done = false;
        const gnsdk_error_t code = live->write(static_cast<const uint8_t*>(pcm), byteCount, done);
        if (code)
            return refuse(Call::FeatureWrite, code,
                          code == GNSDK_ERR_WRONG_STATE ? "the audio has ended" : "chromaprint refused the samples");
        *complete = done && !Faults::instance().completionHeld();
        return GNSDK_SUCCESS;
    });
}

gnsdk_error_t featureEndOfAudio(gnsdk_feature_handle_t feature) {
    return guarded(Call::FeatureEndOfAudio, [&] {
        if (const auto code = injected(Call::FeatureEndOfAudio)) return *code;
        const auto live = liveFeature(Call::FeatureEndOfAudio, feature);
        if (!live) return GNSDK_ERR_INVALID_HANDLE;
        // Ends the audio for good: a later write or a second end is answered with
        // GNSDK_ERR_WRONG_STATE, and featureData can give its text only from here on.
        const gnsdk_error_t code = live->endOfAudio();
        if (code)
            return refuse(Call::FeatureEndOfAudio, code,
                          code == GNSDK_ERR_WRONG_STATE ? "the audio has ended already" : "chromaprint did not finish");
        Log::instance().report(GNSDK_LOG_LEVEL_INFO, "feature ended: %s, %.1f s of audio", live->algorithm().name,
                               live->secondsTaken());
        return GNSDK_SUCCESS;
    });
}

gnsdk_error_t featureData(gnsdk_feature_handle_t feature, uint32_t* quality, const char** text) {
    return guarded(Call::FeatureData, [&] {
        if (const auto code = injected(Call::FeatureData, text)) return *code;
        if (!text) return refuse(Call::FeatureData, GNSDK_ERR_INVALID_ARG, "no place for the text");
        *text = nullptr;
        const auto live = liveFeature(Call::FeatureData, feature);
        if (!live) return GNSDK_ERR_INVALID_HANDLE;
        // Filled with a pointer into text that the feature owns. The local shared_ptr ends with
        // this call, so the caller may use the text only until the feature is released.
        const char* data = nullptr;
        bool tooShort = false;
        const gnsdk_error_t code = live->data(data, tooShort);
        if (code) return refuse(Call::FeatureData, code, "the audio has not ended");
        // The condition groups as (tooShort || forced) ? flag : 0, so either source sets the flag.
        // Quality is optional, unlike the text, and is left unwritten when the call fails.
        if (quality) *quality = tooShort || Faults::instance().tooShortForced() ? gnsdk::kQualityTooShort : 0;
        *text = data;
        return GNSDK_SUCCESS;
    });
}

}  // namespace

extern "C" {

gnsdk_error_t gnsdk_manager_initialize(gnsdk_manager_handle_t* manager, const char* licence, size_t length) {
    return guarded(Call::ManagerInitialize, [&] {
        if (Log::insideCallback()) return refuseInCallback(Call::ManagerInitialize);
        if (const auto code = injected(Call::ManagerInitialize, manager)) return *code;
        if (!manager) return refuse(Call::ManagerInitialize, GNSDK_ERR_INVALID_ARG, "no place for the manager handle");
        *manager = nullptr;
        // Only presence is checked and the bytes are not read, so a one-character licence passes
        // while a length of 0 does not.
        if (!licence || !length) return refuse(Call::ManagerInitialize, GNSDK_ERR_INVALID_ARG, "the licence is empty");
        bool fresh = false;
        // A repeated call gets the existing handle with fresh left false. There is no count of
        // initialisations, so one shutdown ends the manager however often it was initialised.
        const uintptr_t handle = Registry::instance().initializeManager(fresh);
        // Must come before the report below, so that the log is open for the first message.
        // Skipping it for a live manager leaves the packages and callbacks set up so far in place.
        if (fresh) Log::instance().open();
        *manager = handleOf<gnsdk_manager_handle_t>(handle);
        Log::instance().report(GNSDK_LOG_LEVEL_INFO, fresh ? "manager initialised" : "manager initialised already");
        return GNSDK_SUCCESS;
    });
}

gnsdk_error_t gnsdk_manager_shutdown() {
    return guarded(Call::ManagerShutdown, [&] {
        if (Log::insideCallback()) return refuseInCallback(Call::ManagerShutdown);
        if (const auto code = injected(Call::ManagerShutdown)) return *code;
        Registry::Released released;
        // The registry goes first, so the handles are dead and the totals known before anything is
        // reported. A second shutdown fails here and does not reach Log::close.
        if (!Registry::instance().shutdownManager(released))
            return refuse(Call::ManagerShutdown, GNSDK_ERR_NOT_INITIALIZED, "the manager is not initialised");
        Log::instance().report(GNSDK_LOG_LEVEL_INFO,
                               "manager shut down; released %zu open users, %zu open features and %zu unfreed texts",
                               released.users, released.features, released.texts);
        // Closing comes after the report so that the summary can still reach a callback. The
        // promise that no callback runs once this function has returned rests on this step.
        Log::instance().close();
        return GNSDK_SUCCESS;
    });
}

gnsdk_error_t gnsdk_manager_logging_register_package(uint32_t package_id, const char* package_name) {
    return guarded(Call::LoggingRegisterPackage, [&] {
        if (Log::insideCallback()) return refuseInCallback(Call::LoggingRegisterPackage);
        if (const auto code = injected(Call::LoggingRegisterPackage)) return *code;
        if (!package_name || !*package_name)
            return refuse(Call::LoggingRegisterPackage, GNSDK_ERR_INVALID_ARG, "the package name is empty");
        const gnsdk_error_t code = Log::instance().registerPackage(package_id, package_name);
        if (code) return refuse(Call::LoggingRegisterPackage, code, "the manager is not initialised");
        // Only the logged name is cut to 64 bytes; registerPackage was given the whole of it.
        Log::instance().report(GNSDK_LOG_LEVEL_INFO, "logging package %u registered as \"%.64s\"", package_id, package_name);
        return GNSDK_SUCCESS;
    });
}

gnsdk_error_t gnsdk_manager_logging_enable_callback(gnsdk_logging_callback_fn* callback, void* callback_data,
                                                    uint32_t package_id, uint32_t filter_mask) {
    return guarded(Call::LoggingEnableCallback, [&] {
        if (Log::insideCallback()) return refuseInCallback(Call::LoggingEnableCallback);
        if (const auto code = injected(Call::LoggingEnableCallback)) return *code;
        if (!callback) return refuse(Call::LoggingEnableCallback, GNSDK_ERR_INVALID_ARG, "no callback");
        const gnsdk_error_t code = Log::instance().enableCallback(callback, callback_data, package_id, filter_mask);
        // Reported separately because the message names the package id, which the fixed reason
        // texts of refuse cannot carry. The package must have been registered first.
        if (code == GNSDK_ERR_UNKNOWN_PACKAGE) {
            Log::instance().report(GNSDK_LOG_LEVEL_ERROR, "%s: package %u is not registered (error %x)",
                                   gnsdk::callName(Call::LoggingEnableCallback), package_id, code);
            return code;
        }
        if (code) return refuse(Call::LoggingEnableCallback, code, "the manager is not initialised");
        // The mask is a union of level bits, so errors and events together are 0x1 | 0x4 and print
        // as 5.
        Log::instance().report(GNSDK_LOG_LEVEL_INFO, "callback enabled for package %u, levels %x", package_id, filter_mask);
        return GNSDK_SUCCESS;
    });
}

gnsdk_error_t gnsdk_manager_user_register_new(const char* client_id, const char* client_tag, const char* app_version,
                                              gnsdk_user_handle_t* user) {
    return guarded(Call::UserRegisterNew, [&] {
        if (const auto code = injected(Call::UserRegisterNew, user)) return *code;
        if (!user) return refuse(Call::UserRegisterNew, GNSDK_ERR_INVALID_ARG, "no place for the user handle");
        *user = nullptr;
        // The tag and the version are required but not stored: the record below takes only the
        // client id. The version may be empty, the other two may not.
        if (!client_id || !*client_id || !client_tag || !*client_tag || !app_version)
            return refuse(Call::UserRegisterNew, GNSDK_ERR_INVALID_ARG, "a client id, a client tag and a version are needed");
        // Reads at most 257 bytes, which is enough to decide. An id of 256 bytes gives 256 and
        // passes, while 257 bytes or more give 257 and are refused. The limit keeps the serialised
        // token within kMaxUserTokenBytes.
        if (strnlen(client_id, gnsdk::kMaxClientIdBytes + 1) > gnsdk::kMaxClientIdBytes)
            return refuse(Call::UserRegisterNew, GNSDK_ERR_INVALID_ARG, "the client id is longer than 256 bytes");
        // An early check that saves drawing random bytes for nothing. It does not hold the manager
        // alive, so addUser below can still fail if another thread shuts down in between, and its
        // code must be checked too.
        if (!Registry::instance().managerLive())
            return refuse(Call::UserRegisterNew, GNSDK_ERR_NOT_INITIALIZED, "the manager is not initialised");
        gnsdk::UserRecord record;
        record.clientId = client_id;
        // RAND_bytes answers 1 only on success and 0 or -1 otherwise, hence the comparison with 1.
        // Without it, a failure could give several users the same all-zero id.
        if (RAND_bytes(record.userId.data(), static_cast<int>(record.userId.size())) != 1)
            return refuse(Call::UserRegisterNew, GNSDK_ERR_NO_RANDOM, "the system gave no random bytes");
        uintptr_t handle = 0;
        const gnsdk_error_t code = Registry::instance().addUser(std::move(record), handle);
        if (code) return refuse(Call::UserRegisterNew, code, "the manager is not initialised");
        *user = handleOf<gnsdk_user_handle_t>(handle);
        Log::instance().report(GNSDK_LOG_LEVEL_INFO, "user registered for client \"%s\"", client_id);
        return GNSDK_SUCCESS;
    });
}

gnsdk_error_t gnsdk_manager_user_serialize(gnsdk_user_handle_t user, const char** text) {
    return guarded(Call::UserSerialize, [&] {
        if (const auto code = injected(Call::UserSerialize, text)) return *code;
        if (!text) return refuse(Call::UserSerialize, GNSDK_ERR_INVALID_ARG, "no place for the text");
        *text = nullptr;
        gnsdk::UserRecord record;
        // Fills a local record, so the token is encoded from this call's own copy and a release of
        // the user on another thread cannot disturb it.
        gnsdk_error_t code = Registry::instance().user(numberOf(user), record);
        if (code) return refuse(Call::UserSerialize, code, registryReason(code, "not a live user handle"));
        const char* kept = nullptr;
        // The registry keeps the text, because a C caller needs a pointer that outlives this call.
        // Each serialisation should be paired with gnsdk_manager_string_free; what is left over is
        // released and counted at shutdown.
        code = Registry::instance().keepString(gnsdk::encodeUserToken(record), kept);
        // Can fail although the user was found a moment ago, since the manager may have been shut
        // down between the two registry calls.
        if (code) return refuse(Call::UserSerialize, code, registryReason(code, "refused"));
        *text = kept;
        Log::instance().report(GNSDK_LOG_LEVEL_INFO, "user serialised");
        return GNSDK_SUCCESS;
    });
}

gnsdk_error_t gnsdk_manager_string_free(const char* text) {
    return guarded(Call::StringFree, [&] {
        if (const auto code = injected(Call::StringFree)) return *code;
        if (!text) return refuse(Call::StringFree, GNSDK_ERR_INVALID_ARG, "no text");
        // Looks the pointer up among the texts handed out instead of freeing it blindly, so a
        // foreign pointer or a second free is answered with GNSDK_ERR_UNKNOWN_STRING.
        const gnsdk_error_t code = Registry::instance().freeString(text);
        if (code)
            return refuse(Call::StringFree, code,
                          code == GNSDK_ERR_UNKNOWN_STRING ? "not a text of this layer, or freed already"
                                                           : "the manager is not initialised");
        return GNSDK_SUCCESS;
    });
}

gnsdk_error_t gnsdk_manager_user_deserialize(const char* text, gnsdk_user_handle_t* user) {
    return guarded(Call::UserDeserialize, [&] {
        if (const auto code = injected(Call::UserDeserialize, user)) return *code;
        if (!user) return refuse(Call::UserDeserialize, GNSDK_ERR_INVALID_ARG, "no place for the user handle");
        *user = nullptr;
        // Null is an invalid argument, whereas an empty text goes on to the decoder and comes back
        // as GNSDK_ERR_BAD_USER_TOKEN with the reason "empty".
        if (!text) return refuse(Call::UserDeserialize, GNSDK_ERR_INVALID_ARG, "no text");
        if (!Registry::instance().managerLive())
            return refuse(Call::UserDeserialize, GNSDK_ERR_NOT_INITIALIZED, "the manager is not initialised");
        // Looks no further than the longest token, so a text of any length costs no more.
        const std::string_view token(text, strnlen(text, gnsdk::kMaxUserTokenBytes + 1));
        std::string reason;
        // The longest token has 4 + 1 + 512 + 1 + 32 + 1 + 16 = 567 bytes. A longer text arrives
        // here as a view of 568, one over the limit, so the decoder can tell it is too long and
        // does not mistake its start for a whole token.
        std::optional<gnsdk::UserRecord> record = gnsdk::decodeUserToken(token, reason);
        if (!record) {
            Log::instance().report(GNSDK_LOG_LEVEL_ERROR, "%s: the text is no user token: %s (error %x)",
                                   gnsdk::callName(Call::UserDeserialize), reason.c_str(), GNSDK_ERR_BAD_USER_TOKEN);
            return GNSDK_ERR_BAD_USER_TOKEN;
        }
        uintptr_t handle = 0;
        // Gives the decoded user a new handle. Reading the same token twice makes two handles with
        // the same user id, each to be released on its own.
        const gnsdk_error_t code = Registry::instance().addUser(std::move(*record), handle);
        if (code) return refuse(Call::UserDeserialize, code, "the manager is not initialised");
        *user = handleOf<gnsdk_user_handle_t>(handle);
        Log::instance().report(GNSDK_LOG_LEVEL_INFO, "user deserialised");
        return GNSDK_SUCCESS;
    });
}

gnsdk_error_t gnsdk_manager_user_release(gnsdk_user_handle_t user) {
    return guarded(Call::UserRelease, [&] {
        if (const auto code = injected(Call::UserRelease)) return *code;
        size_t features = 0;
        // Releases the user's features along with the user, so their handles and texts end here
        // too. The count is only for the log.
        const gnsdk_error_t code = Registry::instance().releaseUser(numberOf(user), features);
        if (code) return refuse(Call::UserRelease, code, registryReason(code, "not a live user handle"));
        Log::instance().report(GNSDK_LOG_LEVEL_INFO, "user released with %zu open features", features);
        return GNSDK_SUCCESS;
    });
}

gnsdk_proc_t gnsdk_dsp_get_proc(uint32_t ordinal) {
    // Asked before the switch, so a role that exists can be made to look absent and the caller's
    // handling of null can be tried.
    if (Faults::instance().procHidden(ordinal)) {
        Log::instance().report(GNSDK_LOG_LEVEL_WARNING, "gnsdk_dsp_get_proc: injected null for ordinal %u", ordinal);
        return nullptr;
    }
    // Ordinals 3 and 4 have no role and fall to the default like other unknown numbers. The casts
    // drop the signature, so the caller must cast back to the matching gnsdk_dsp_*_fn before
    // calling; a call through another type is undefined behaviour.
    switch (ordinal) {
    case GNSDK_DSP_INITIALIZE: return reinterpret_cast<gnsdk_proc_t>(&dspInitialize);
    case GNSDK_DSP_SHUTDOWN: return reinterpret_cast<gnsdk_proc_t>(&dspShutdown);
    case GNSDK_DSP_FEATURE_BEGIN: return reinterpret_cast<gnsdk_proc_t>(&featureBegin);
    case GNSDK_DSP_FEATURE_WRITE: return reinterpret_cast<gnsdk_proc_t>(&featureWrite);
    case GNSDK_DSP_FEATURE_END_OF_AUDIO: return reinterpret_cast<gnsdk_proc_t>(&featureEndOfAudio);
    case GNSDK_DSP_FEATURE_DATA: return reinterpret_cast<gnsdk_proc_t>(&featureData);
    // The one role that is also exported by name; both ways lead to the same function.
    case GNSDK_DSP_FEATURE_RELEASE: return reinterpret_cast<gnsdk_proc_t>(&gnsdk_dsp_feature_release);
    default:
        Log::instance().report(GNSDK_LOG_LEVEL_ERROR, "gnsdk_dsp_get_proc: no role has ordinal %u", ordinal);
        return nullptr;
    }
}

gnsdk_error_t gnsdk_dsp_feature_release(gnsdk_feature_handle_t feature) {
    return guarded(Call::FeatureRelease, [&] {
        if (const auto code = injected(Call::FeatureRelease)) return *code;
        // Makes the handle dead for later calls. A write running on another thread holds its own
        // shared_ptr, so the feature is destroyed only once that call has let go of it.
        const gnsdk_error_t code = Registry::instance().releaseFeature(numberOf(feature));
        if (code) return refuse(Call::FeatureRelease, code, "not a live feature handle");
        return GNSDK_SUCCESS;
    });
}

}  // extern "C"
