/*
 * Finds WebKit's network processes, opens a pidfd for each and reports the first end among them
 * once. The end can be seen in two ways: by the main loop, which calls onEnd, or by another thread
 * that polls through ended or takeEnd. taken_, under the mutex, decides which of them acts on it;
 * watch and stop reset it.
 */
#include "cef/engine/network/CookieJarProcess.h"

#include <glib-unix.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "cef/engine/runtime/EngineLog.h"
#include "cef/engine/runtime/ProcessFacts.h"

namespace cef_engine {

CookieJarProcess::CookieJarProcess(std::function<void()> ended) : ended_(std::move(ended)) {}

CookieJarProcess::~CookieJarProcess() { stop(); }

bool CookieJarProcess::watch() {
    stop();
    std::vector<int> fds;
    for (long pid : childProcesses(getpid(), "WebKitNetworkProcess")) {
        // An ended process not reaped yet tells no memory: it holds no jar any more.
        if (residentBytes(pid) < 0) continue;
        const int fd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
        if (fd < 0) {
            // ESRCH means the process went between the listing and this call, which is no fault
            // worth a log line.
            if (errno != ESRCH)
                log(LOGSEVERITY_WARNING, "cookie jar: WebKit's network process " + std::to_string(pid) +
                                             " cannot be watched: " + strerror(errno));
            continue;
        }
        fds.push_back(fd);
    }
    for (int fd : fds)
        sources_.push_back(g_unix_fd_add(
            fd, G_IO_IN, [](gint fd, GIOCondition, gpointer self) -> gboolean { return onEnd(fd, self); }, this));
    MutexLock lock(mutex_);
    fds_ = std::move(fds);
    return !fds_.empty();
}

void CookieJarProcess::stop() {
    // A zero marks a source that onEnd already let go.
    for (unsigned source : sources_)
        if (source) g_source_remove(source);
    sources_.clear();
    MutexLock lock(mutex_);
    closeLocked();
}

void CookieJarProcess::closeLocked() {
    for (int fd : fds_) ::close(fd);
    fds_.clear();
    taken_ = false;
}

bool CookieJarProcess::endedLocked() {
    if (taken_) return true;
    std::vector<pollfd> polled;
    for (int fd : fds_) polled.push_back(pollfd{fd, POLLIN, 0});
    // The zero timeout makes this a look and not a wait; a failed poll (-1) counts as no end.
    return !polled.empty() && poll(polled.data(), polled.size(), 0) > 0;
}

bool CookieJarProcess::ended() {
    MutexLock lock(mutex_);
    return endedLocked();
}

bool CookieJarProcess::takeEnd() {
    MutexLock lock(mutex_);
    if (taken_ || !endedLocked()) return false;
    taken_ = true;
    endedOnce_ = true;
    return true;
}

bool CookieJarProcess::onEnd(int fd, void* data) {
    auto* self = static_cast<CookieJarProcess*>(data);
    // An ended process's pidfd stays readable: its source goes with this return, and stop() must
    // not remove it again.
    {
        MutexLock lock(self->mutex_);
        // The slot is zeroed, not erased, because sources_ and fds_ belong together by index.
        for (size_t i = 0; i < self->fds_.size(); ++i)
            if (self->fds_[i] == fd) self->sources_[i] = 0;
    }
    // Called with the mutex released, since takeEnd locks it itself. If another thread took the
    // end first, ended_ does not run.
    if (self->takeEnd()) self->ended_();
    return G_SOURCE_REMOVE;
}

}  // namespace cef_engine
