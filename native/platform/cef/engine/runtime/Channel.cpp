#include "cef/engine/runtime/Channel.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "cef/engine/runtime/EngineLog.h"
#include "cef/engine/runtime/GuardedCall.h"

namespace cef_engine {

Channel::Channel(int fd, std::string peer) : fd_(fd), peer_(std::move(peer)) {}

Channel::~Channel() {
    close();
    ::close(fd_);
}

void Channel::start(FrameHandler onFrame, CloseHandler onClose) {
    onFrame_ = std::move(onFrame);
    onClose_ = std::move(onClose);
    reader_ = std::thread([this] { readLoop(); });
}

bool Channel::sendPayload(const std::string& payload) {
    if (payload.size() > kMaxFrameBytes) {
        log(LOGSEVERITY_ERROR, "frame of " + std::to_string(payload.size()) + " bytes to the " + peer_ +
                                   " exceeds the limit; not sent");
        return false;
    }
    uint32_t n = static_cast<uint32_t>(payload.size());
    std::string frame;
    frame.reserve(payload.size() + 4);
    frame.push_back(char(n)), frame.push_back(char(n >> 8)), frame.push_back(char(n >> 16)),
        frame.push_back(char(n >> 24));
    frame += payload;
    std::lock_guard<std::mutex> lock(writeMutex_);
    if (broken_) return false;
    size_t done = 0;
    while (done < frame.size()) {
        ssize_t w = ::send(fd_, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            broken_ = true;
            return false;
        }
        done += static_cast<size_t>(w);
    }
    return true;
}

bool Channel::readFully(void* buf, size_t n) {
    char* p = static_cast<char*>(buf);
    while (n > 0) {
        ssize_t r = ::recv(fd_, p, n, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

void Channel::readLoop() {
    std::vector<uint8_t> buf;
    for (;;) {
        uint8_t head[4];
        if (!readFully(head, 4)) break;
        uint32_t n = uint32_t(head[0]) | uint32_t(head[1]) << 8 | uint32_t(head[2]) << 16 | uint32_t(head[3]) << 24;
        if (n == 0 || n > kMaxFrameBytes) {
            log(LOGSEVERITY_ERROR, "frame length " + std::to_string(n) + " from the " + peer_ +
                                       " is out of range; closing the channel");
            break;
        }
        buf.resize(n);
        if (!readFully(buf.data(), n)) {
            log(LOGSEVERITY_ERROR, "truncated frame from the " + peer_);
            break;
        }
        wire::Frame frame;
        std::string error;
        if (!wire::decodeFrame(buf.data(), n, frame, &error)) {
            log(LOGSEVERITY_ERROR, "malformed frame from the " + peer_ + " dropped: " + error);
            continue;
        }
        guardedCall("frame handler", [&] { onFrame_(frame); });
    }
    broken_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    guardedCall("channel close handler", onClose_);
}

void Channel::close() {
    ::shutdown(fd_, SHUT_RDWR);
    if (reader_.joinable()) reader_.join();
}

}  // namespace cef_engine
