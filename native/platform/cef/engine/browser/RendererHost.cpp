/*
 * Ties a channel's reader thread to the handlers given to start(), with one mutex over the state
 * they share. A frame goes from the channel to onFrame_; the end of the connection clears open_
 * and then reaches onClosed_, after which sendPayload() returns false and kill() sends no signal.
 * The host must already be held by a shared_ptr when start() runs, since both handlers receive
 * shared_from_this().
 */
#include "cef/engine/browser/RendererHost.h"

#include <signal.h>

#include "cef/engine/runtime/EngineLog.h"

namespace cef_engine {

RendererHost::RendererHost(int fd, pid_t pid, int connection)
    : pid_(pid), connection_(connection), channel_(new Channel(fd, "web process " + std::to_string(pid))) {}

RendererHost::~RendererHost() { channel_.reset(); }

void RendererHost::start(FrameHandler onFrame, ClosedHandler onClosed) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        onFrame_ = std::move(onFrame);
        onClosed_ = std::move(onClosed);
    }
    channel_->start(
        [this](wire::Frame& f) {
            FrameHandler handler;
            {
                // Copied out so that the handler runs unlocked: it may call sendPayload() or
                // alive(), which take the same mutex.
                std::lock_guard<std::mutex> lock(mutex_);
                handler = onFrame_;
            }
            if (handler) handler(shared_from_this(), f);
        },
        [this] {
            ClosedHandler handler;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                open_ = false;
                handler = onClosed_;
            }
            log(LOGSEVERITY_INFO, "web process " + std::to_string(pid_) + " disconnected");
            if (handler) handler(shared_from_this());
        });
}

bool RendererHost::sendPayload(const std::string& payload) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!open_) return false;
    }
    return channel_->sendPayload(payload);
}

bool RendererHost::alive() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
}

void RendererHost::kill(int signal) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A pid of 0 or below would send the signal to a group of processes, not to one.
    if (!open_ || pid_ <= 0) return;
    killed_ = true;
    ::kill(pid_, signal);
}

bool RendererHost::killed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return killed_;
}

void RendererHost::setEndingStatus(int status) {
    std::lock_guard<std::mutex> lock(mutex_);
    endingStatus_ = status;
}

std::optional<int> RendererHost::endingStatus() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return endingStatus_;
}

void RendererHost::shutdown() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = false;
    }
    // Called without the lock, as the reader being joined may be waiting for it.
    channel_->close();
    dropHandlers();
}

void RendererHost::dropHandlers() {
    // The reader has ended, so nothing calls them any more; what they hold goes.
    FrameHandler onFrame;
    // Declared before the lock, so the swapped-out handlers are destroyed only after the mutex is
    // released.
    ClosedHandler onClosed;
    std::lock_guard<std::mutex> lock(mutex_);
    onFrame.swap(onFrame_);
    onClosed.swap(onClosed_);
}

}  // namespace cef_engine
