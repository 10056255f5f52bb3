/*
 * Brings the fingerprint SDK up, finds or creates its user, and takes everything down again.
 * Instance creates the process's object and calls Initialize when no user is held; Initialize
 * starts the manager, the logging and the DSP in that order, then loads the stored user or
 * registers and stores a new one. The manager and user handles are the shared state, both changed
 * under one mutex. The user handle is set last, so holding one means that set-up went all the way
 * through, and shutdown relies on that.
 */
#include "cloud/GNSDKSingleton.h"

#include <fcntl.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "Util/src/LogStream.h"
#include "Util/src/Storage.h"

using Vorlyn::Logging;

namespace {

// What the SDK's vendor issues to a client; ours to choose here.
const char kLicence[] = "Tarsek Music desktop fingerprint licence 1";
const char kClientId[] = "tarsek-music-desktop";
const char kClientTag[] = "tsk-desktop-1";
const char kClientVersion[] = "1";
// Used both to register the package and to enable its callback, so the two calls refer to the same
// package.
const uint32_t kLoggingPackageId = 225;
const char kLoggingPackageName[] = "Tarsek_Importer_Helper";
// Errors and warnings (one bit per level).
const uint32_t kLoggingLevels = GNSDK_LOG_LEVEL_ERROR | GNSDK_LOG_LEVEL_WARNING;
// With another name the stored user would not be found, and each installation would register a new
// one.
const char kUserFileName[] = "kavnative.user.gnsdk";
// The DSP's functions are reached by ordinal. A missing one gives a non-zero code, so the caller's
// ordinary error test covers that case too.
gnsdk_error_t dspInitialize(gnsdk_manager_handle_t manager) {
    auto* initialize = reinterpret_cast<gnsdk_dsp_initialize_fn*>(gnsdk_dsp_get_proc(GNSDK_DSP_INITIALIZE));
    return initialize ? initialize(manager) : kMissingDspFunction;
}

gnsdk_error_t dspShutdown() {
    auto* shutdown = reinterpret_cast<gnsdk_dsp_shutdown_fn*>(gnsdk_dsp_get_proc(GNSDK_DSP_SHUTDOWN));
    return shutdown ? shutdown() : kMissingDspFunction;
}

// The process's object, shut down by an exit handler (see Instance).
GNSDKSingleton* g_processInstance = nullptr;

// Writes `bytes` to `path` through a temporary file beside it, owner-only, then renamed over it, so
// that the file is never seen half written. False when the temporary file cannot be made (`opened`
// false) or the bytes do not all reach the file.
bool writeWholeFile(const std::string& path, const char* bytes, size_t length, bool& opened) {
    // mkstemp rewrites the X characters in place and so needs a writable, terminated buffer. The
    // suffix is copied with its terminator: 7 characters and the null, 8 bytes.
    std::vector<char> temporary(path.begin(), path.end());
    const char suffix[] = ".XXXXXX";
    temporary.insert(temporary.end(), suffix, suffix + sizeof suffix);
    const int fd = mkstemp(temporary.data());  // mode 0600
    opened = fd >= 0;
    if (!opened)
        return false;
    size_t written = 0;
    // One write may take only part of the bytes, so the loop goes on from where it stopped. An
    // interrupted call is repeated; another error or a zero result ends the loop and leaves
    // `written` short.
    while (written < length) {
        const ssize_t n = ::write(fd, bytes + written, length - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<size_t>(n);
    }
    // Flushed before the rename, so the new name does not come to stand for contents that have not
    // reached the disk.
    const bool complete = written == length && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (complete && closed && std::rename(temporary.data(), path.c_str()) == 0)
        return true;
    // On failure only the temporary file goes; an earlier file at `path` stays as it was.
    std::remove(temporary.data());
    return false;
}

}  // namespace

QString gnsdkErrorHex(gnsdk_error_t code) { return QString::number(code, 16); }

// Takes no lock of the singleton, so the SDK can deliver messages while Initialize or shutdown
// holds the mutex.
void gnsdk_manager_logging_callback(void*, uint32_t, uint32_t, const char* format, va_list args) {
    if (!format)
        return;
    // The arguments are walked twice, first to measure and then to format, and a va_list cannot be
    // reused after the first pass. For "code %d" with 42 the length is 7 and the buffer 8, with
    // room for the terminator.
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length < 0)
        return;
    std::vector<char> message(static_cast<size_t>(length) + 1);
    std::vsnprintf(message.data(), message.size(), format, args);
    VORLYN_LOG(Logging::Info, "Fingerprinter") << "GNSdkLog: " << message.data();
}

GNSDKSingleton& GNSDKSingleton::Instance() {
    // Made once and never destroyed with the other statics: its shutdown runs from an exit
    // handler that Initialize registers once the SDK's own state exists, so that the SDK is still
    // there when the handler runs.
    static GNSDKSingleton* const instance = g_processInstance = new GNSDKSingleton;
    // Only probes whether a user is held; the value is dropped. g_processInstance is already set
    // here, which Initialize needs in order to recognise the process's object.
    gnsdk_user_handle_t user = nullptr;
    if (!instance->getUserHandle(user) && !instance->Initialize())
        VORLYN_LOG(Logging::Error, "Fingerprinter").setEventName(QStringLiteral("GNSDKInitializationFailed"));
    return *instance;
}

GNSDKSingleton::GNSDKSingleton(const std::string& userDataPath) : m_userDataPath(userDataPath) {}

GNSDKSingleton::~GNSDKSingleton() { shutdown(); }

std::string GNSDKSingleton::userDataPath() const {
    if (!m_userDataPath.empty())
        return m_userDataPath;
    return Vorlyn::Storage::GetDataLocation().toStdString() + "/" + kUserFileName;
}

// Takes the mutex, which is not recursive, so code that already holds it must read m_userHandle
// directly, as shutdown does.
bool GNSDKSingleton::getUserHandle(gnsdk_user_handle_t& handle) {
    boost::mutex::scoped_lock lock(m_mutex);
    if (!m_userHandle)
        return false;
    handle = m_userHandle;
    return true;
}

// Holds the mutex for the whole set-up, file access included. A true result from the early return
// says that the manager is up, not that a user is held.
bool GNSDKSingleton::Initialize() {
    boost::mutex::scoped_lock lock(m_mutex);
    if (m_managerHandle)
        return true;
    gnsdk_manager_handle_t manager = nullptr;
    const gnsdk_error_t managerError = gnsdk_manager_initialize(&manager, kLicence, std::strlen(kLicence));
    if (managerError || !manager) {
        VORLYN_LOG(Logging::Error, "Fingerprinter")
            .setEventName(QStringLiteral("GNSdkManagerInitFailed"))
            .addMetadata(QStringLiteral("handle"), manager == nullptr)
            .addMetadata(QStringLiteral("error"), gnsdkErrorHex(managerError));
        return false;
    }
    // Stored before the remaining steps, so a later failure leaves it set and the next call
    // returns early instead of starting the manager twice.
    m_managerHandle = manager;
    // Only the process's object gets the exit handler; others shut down in their destructor. The
    // static makes the registration happen once, even if set-up runs again after a shutdown.
    if (this == g_processInstance) {
        static const bool registered = std::atexit([] { g_processInstance->shutdown(); }) == 0;
        (void)registered;
    }

    const gnsdk_error_t packageError = gnsdk_manager_logging_register_package(kLoggingPackageId, kLoggingPackageName);
    const gnsdk_error_t callbackError = gnsdk_manager_logging_enable_callback(
        &gnsdk_manager_logging_callback, nullptr, kLoggingPackageId, kLoggingLevels);
    // Logging is optional: a failure here is a warning and set-up goes on.
    if (packageError || callbackError) {
        VORLYN_LOG(Logging::Warning, "Fingerprinter")
            .setEventName(QStringLiteral("GNSdkLoggingFailed"))
            .addMetadata(QStringLiteral("callbackError"), gnsdkErrorHex(callbackError))
            .addMetadata(QStringLiteral("packageError"), gnsdkErrorHex(packageError));
    }
    if (const gnsdk_error_t error = dspInitialize(m_managerHandle)) {
        VORLYN_LOG(Logging::Error, "Fingerprinter")
            .setEventName(QStringLiteral("DspInitFailed"))
            .addMetadata(QStringLiteral("error"), gnsdkErrorHex(error));
        return false;
    }
    const std::string path = userDataPath();
    bool exists = false;
    // The check can throw, for example when a folder may not be searched. That counts as a
    // failure, not as a missing file, so no new user is registered over a file that could not be
    // looked at.
    try {
        exists = boost::filesystem::exists(path);
    } catch (const boost::filesystem::filesystem_error& error) {
        VORLYN_LOG(Logging::Error, "Fingerprinter").setEventName(QStringLiteral("boostFilesystemException"))
            << error.what();
        return false;
    }

    // The stored user, when it is there and the SDK takes it.
    if (exists) {
        std::ifstream file(path, std::ios::binary);
        // A file that exists but cannot be opened ends the set-up; only an empty or refused one is
        // replaced.
        if (!file) {
            VORLYN_LOG(Logging::Error, "Fingerprinter").setEventName(QStringLiteral("OpenFileFailed")) << path;
            return false;
        }
        const std::string text(std::istreambuf_iterator<char>(file), {});
        gnsdk_user_handle_t user = nullptr;
        if (text.empty()) {
            VORLYN_LOG(Logging::Error, "Fingerprinter").setEventName(QStringLiteral("FailedToReadUserData"));
        } else if (const gnsdk_error_t error = gnsdk_manager_user_deserialize(text.c_str(), &user); error || !user) {
            VORLYN_LOG(Logging::Error, "Fingerprinter")
                .setEventName(QStringLiteral("UserDeserializeFailed"))
                .addMetadata(QStringLiteral("handle"), user == nullptr)
                .addMetadata(QStringLiteral("error"), gnsdkErrorHex(error))
                << "gnsdk_manager_user_deserialize";
        } else {
            m_userHandle = user;
            return true;
        }
        // A damaged file is replaced by a new user below.
    }

    // A new user, stored for the next processes.
    gnsdk_user_handle_t user = nullptr;
    const gnsdk_error_t registerError = gnsdk_manager_user_register_new(kClientId, kClientTag, kClientVersion, &user);
    if (registerError || !user) {
        VORLYN_LOG(Logging::Error, "Fingerprinter")
            .setEventName(QStringLiteral("CreateUserFailed"))
            .addMetadata(QStringLiteral("handle"), user == nullptr)
            .addMetadata(QStringLiteral("error"), gnsdkErrorHex(registerError))
            << "gnsdk_manager_user_register_new";
        return false;
    }
    const char* text = nullptr;
    // The text comes from the SDK and goes back through gnsdk_manager_string_free, whether or not
    // the write below succeeds.
    const gnsdk_error_t serializeError = gnsdk_manager_user_serialize(user, &text);
    if (serializeError || !text) {
        VORLYN_LOG(Logging::Error, "Fingerprinter")
            .setEventName(QStringLiteral("UserSerializationFailed"))
            .addMetadata(QStringLiteral("handle"), text == nullptr)
            .addMetadata(QStringLiteral("error"), gnsdkErrorHex(serializeError))
            << "gnsdk_manager_user_serialize";
        gnsdk_manager_user_release(user);
        return false;
    }
    bool opened = false;
    // The terminator is not written; c_str() supplies it again when the file is read back.
    const bool written = writeWholeFile(path, text, std::strlen(text), opened);
    if (gnsdk_manager_string_free(text))
        VORLYN_LOG(Logging::Warning, "Fingerprinter").setEventName(QStringLiteral("FreeStringFailed"))
            << "gnsdk_manager_string_free";
    // A user that could not be stored is released and not used, so a new user is held only once
    // its file is in place.
    if (!written) {
        if (!opened)
            VORLYN_LOG(Logging::Error, "Fingerprinter").setEventName(QStringLiteral("OpenFileFailed")) << path;
        else
            VORLYN_LOG(Logging::Error, "Fingerprinter").setEventName(QStringLiteral("WriteUserFailed"));
        gnsdk_manager_user_release(user);
        return false;
    }
    m_userHandle = user;
    return true;
}

// Takes things down in the reverse order of set-up: user, DSP, manager. A failing step is logged
// and the next still runs. Both handles are then cleared, so a second call does nothing and
// Initialize can start afresh.
void GNSDKSingleton::shutdown() {
    boost::mutex::scoped_lock lock(m_mutex);
    if (!m_userHandle)
        return;
    if (const gnsdk_error_t error = gnsdk_manager_user_release(m_userHandle))
        VORLYN_LOG(Logging::Error, "Fingerprinter")
            .setEventName(QStringLiteral("ReleaseUserFailed"))
            .addMetadata(QStringLiteral("error"), gnsdkErrorHex(error));
    if (const gnsdk_error_t error = dspShutdown())
        VORLYN_LOG(Logging::Error, "Fingerprinter")
            .setEventName(QStringLiteral("DspShutdownFailed"))
            .addMetadata(QStringLiteral("error"), gnsdkErrorHex(error));
    if (const gnsdk_error_t error = gnsdk_manager_shutdown())
        VORLYN_LOG(Logging::Error, "Fingerprinter")
            .setEventName(QStringLiteral("ManagerShutdownFailed"))
            .addMetadata(QStringLiteral("error"), gnsdkErrorHex(error));
    m_userHandle = nullptr;
    m_managerHandle = nullptr;
}
