/*
 * Carries frames over a socket, each a four-byte length, lowest byte first, followed by the
 * payload. start() launches a reader thread that decodes the frames and runs the frame handler
 * and, at the end, the close handler. Senders write on their own threads, taking turns under a
 * mutex. A failed write or the reader's end sets broken_, after which sendPayload refuses further
 * frames.
 */
#include "cef/engine/wire/Channel.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "cef/engine/runtime/EngineLog.h"
#include "cef/engine/runtime/GuardedCall.h"

namespace cef_engine {

Channel::Channel(int fd, std::string peer) : fd_(fd), peer_(std::move(peer)) {}

Channel::~Channel() {
    // Joins the reader before the descriptor is freed; otherwise it could read from a reused
    // descriptor number.
    close();
    ::close(fd_);
}

void Channel::start(FrameHandler onFrame, CloseHandler onClose) {
    // Both handlers are in place before the thread starts, since it reads them without a lock.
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
    const uint32_t n = static_cast<uint32_t>(payload.size());
    // A payload of 300 bytes gives 44, 1, 0, 0.
    char head[4] = {char(n), char(n >> 8), char(n >> 16), char(n >> 24)};
    // The length and the payload leave in one write, without copying the payload into a frame.
    iovec parts[2] = {{head, sizeof head}, {const_cast<char*>(payload.data()), payload.size()}};
    msghdr message = {};
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    // Held for the whole frame, so that partial writes of two senders never mix.
    std::lock_guard<std::mutex> lock(writeMutex_);
    if (broken_) return false;
    while (message.msg_iovlen > 0) {
        ssize_t w = ::sendmsg(fd_, &message, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            // Part of the frame may be out already, and the peer would take a later frame for its
            // rest.
            broken_ = true;
            return false;
        }
        // A partial write: go on from the first byte not taken.
        size_t done = static_cast<size_t>(w);
        // With 6 bytes taken of a 10-byte payload's frame, the head uses up 4 and the payload goes
        // on from its byte 2.
        while (message.msg_iovlen > 0 && done >= message.msg_iov->iov_len) {
            done -= message.msg_iov->iov_len;
            ++message.msg_iov;
            --message.msg_iovlen;
        }
        if (message.msg_iovlen > 0) {
            message.msg_iov->iov_base = static_cast<char*>(message.msg_iov->iov_base) + done;
            message.msg_iov->iov_len -= done;
        }
    }
    return true;
}

bool Channel::readFully(void* buf, size_t n) {
    char* p = static_cast<char*>(buf);
    while (n > 0) {
        ssize_t r = ::recv(fd_, p, n, 0);
        if (r < 0 && errno == EINTR) continue;
        // Zero is the end of the stream, a failure even when some bytes have arrived.
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

void Channel::readLoop() {
    // Kept for the next frame; never zeroed, since every byte of a frame is read into it first.
    std::unique_ptr<uint8_t[]> buf;
    size_t capacity = 0;
    for (;;) {
        uint8_t head[4];
        if (!readFully(head, 4)) break;
        uint32_t n = uint32_t(head[0]) | uint32_t(head[1]) << 8 | uint32_t(head[2]) << 16 | uint32_t(head[3]) << 24;
        // After a bad length nothing tells where the next frame starts, so the loop ends.
        if (n == 0 || n > kMaxFrameBytes) {
            log(LOGSEVERITY_ERROR, "frame length " + std::to_string(n) + " from the " + peer_ +
                                       " is out of range; closing the channel");
            break;
        }
        if (n > capacity) {
            buf.reset(new uint8_t[n]);
            capacity = n;
        }
        if (!readFully(buf.get(), n)) {
            log(LOGSEVERITY_ERROR, "truncated frame from the " + peer_);
            break;
        }
        wire::Frame frame;
        std::string error;
        if (!wire::decodeFrame(buf.get(), n, frame, &error)) {
            log(LOGSEVERITY_ERROR, "malformed frame from the " + peer_ + " dropped: " + error);
            // The frame was read whole, so the stream stands at the next head.
            continue;
        }
        guardedCall("frame handler", [&] { onFrame_(frame); });
    }
    broken_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    guardedCall("channel close handler", onClose_);
}

// The shutdown wakes a reader blocked in recv, so the join can finish. A handler must not call
// this, as it would join its own thread.
void Channel::close() {
    ::shutdown(fd_, SHUT_RDWR);
    if (reader_.joinable()) reader_.join();
}

}  // namespace cef_engine
