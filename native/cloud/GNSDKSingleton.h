#pragma once
// The fingerprint SDK of the process: its manager, its logging (the SDK's errors and warnings go
// into the program's log) and its DSP, set up once, and the one SDK user every fingerprinter
// uses. The user is registered on first use and kept, as the SDK serialises it, in
// "kavnative.user.gnsdk" in the per-user Data folder (written whole to a temporary file beside it
// and renamed, owner-only). A file that is empty or that the SDK does not take is logged and
// replaced by a newly registered user, so one bad write never disables fingerprinting for good.
// A failed manager start is tried again at the next Instance(); a failure after it (DSP, user) is
// final for the process, whose object then has no user. The process's object shuts the SDK down
// at exit, when it holds a user.
// Thread: any; set-up and shut-down run under the SDK lock, so a second caller waits and then sees
// the finished result. Fingerprint calls do not take the lock.

#include <QString>

#include <boost/thread/mutex.hpp>

#include <string>

#include "platform/gnsdk/gnsdk.h"

// The code logged when the DSP has no function for a role.
const gnsdk_error_t kMissingDspFunction = 0xFFFFFFFF;

// An SDK error code as the log shows it, in hexadecimal.
QString gnsdkErrorHex(gnsdk_error_t code);

// The function the SDK's messages arrive through; logged at INFO, component "Fingerprinter", as
// "GNSdkLog: " and the message.
void gnsdk_manager_logging_callback(void* callbackData, uint32_t packageId, uint32_t level, const char* format,
                                    va_list args);

class GNSDKSingleton {
public:
    // The process's object; sets the SDK up first when it holds no user ("GNSDKInitializationFailed"
    // when that fails). Always returns the object.
    static GNSDKSingleton& Instance();

    // An object of its own, keeping its user in `userDataPath` (empty: the Data folder's file). The
    // process has one; tests make others, one at a time.
    explicit GNSDKSingleton(const std::string& userDataPath = std::string());
    // Shuts the SDK down when a user is held.
    ~GNSDKSingleton();
    GNSDKSingleton(const GNSDKSingleton&) = delete;
    GNSDKSingleton& operator=(const GNSDKSingleton&) = delete;

    // Sets the SDK up; true at once when the manager is already up.
    bool Initialize();
    // The user; false, `handle` untouched, when none is held.
    bool getUserHandle(gnsdk_user_handle_t& handle);

private:
    // Releases the user, the DSP and the manager, when a user is held.
    void shutdown();
    std::string userDataPath() const;

    boost::mutex m_mutex;
    gnsdk_user_handle_t m_userHandle = nullptr;        // GUARDED_BY(m_mutex)
    gnsdk_manager_handle_t m_managerHandle = nullptr;  // GUARDED_BY(m_mutex)
    const std::string m_userDataPath;
};
