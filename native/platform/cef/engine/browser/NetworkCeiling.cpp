/*
 * Finds a running child named WebKitNetworkProcess, holds it by pidfd and kills it on demand. The
 * MemoryCeiling drives this through two callbacks: process() supplies the pid to measure, end()
 * sends SIGKILL. Both share pid_ and pidfd_, so the signal goes to the process that process() last
 * found.
 */
#include "cef/engine/browser/NetworkCeiling.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "cef/engine/browser/MemoryCeiling.h"
#include "cef/engine/runtime/EngineLog.h"
#include "cef/engine/runtime/ProcessFacts.h"

namespace cef_engine {

NetworkCeiling::NetworkCeiling(int64_t ceilingBytes)
    : watch_(new MemoryCeiling([this] { return process(); }, ceilingBytes, [this] { end(); })) {}

NetworkCeiling::~NetworkCeiling() {
    // The watch's callbacks use this object, so it goes before the pidfd is closed.
    watch_.reset();
    forget();
}

void NetworkCeiling::forget() {
    if (pidfd_ >= 0) ::close(pidfd_);
    pidfd_ = -1;
    pid_ = 0;
}

long NetworkCeiling::process() {
    if (pidfd_ >= 0) {
        // Readable once the process has ended: its pid may be another's soon.
        pollfd ended{pidfd_, POLLIN, 0};
        // With no wait, 0 means still running; any other result drops the pidfd and searches
        // again.
        if (poll(&ended, 1, 0) == 0) return pid_;
        forget();
    }
    for (long pid : childProcesses(getpid(), "WebKitNetworkProcess")) {
        const int fd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
        if (fd < 0) continue;
        pollfd ended{fd, POLLIN, 0};
        if (poll(&ended, 1, 0) != 0) {
            ::close(fd);
            continue;
        }
        pid_ = pid;
        pidfd_ = fd;
        return pid_;
    }
    return 0;
}

void NetworkCeiling::end() {
    if (pidfd_ < 0) return;
    log(LOGSEVERITY_ERROR, "WebKit's network process " + std::to_string(pid_) +
                               " ended: it held more than its memory limit, and WebKit did not end it");
    // ESRCH means it had already ended, so nothing is logged.
    if (syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0) != 0 && errno != ESRCH)
        log(LOGSEVERITY_ERROR, std::string("WebKit's network process could not be ended: ") + strerror(errno));
}

}  // namespace cef_engine
