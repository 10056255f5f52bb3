// One end of the socket between the browser and a renderer: length-prefixed frames (4 bytes,
// little-endian, at most kMaxFrameBytes) written under a lock in the order of the send calls, and
// a reader thread that decodes incoming frames and hands them on. A malformed frame is logged and
// dropped; a length over the limit cannot be resynchronised, so the channel is closed.
// Thread: send from any thread; the handlers run on the reader thread; close() from any thread
// but the reader's.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "cef/engine/wire/Frame.h"

namespace cef_engine {

constexpr uint32_t kMaxFrameBytes = 64u << 20;

class Channel {
public:
    typedef std::function<void(wire::Frame&)> FrameHandler;
    // Once, after the peer closed the socket or the stream broke.
    typedef std::function<void()> CloseHandler;

    // Takes ownership of the connected socket `fd`.
    Channel(int fd, std::string peer);
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    void start(FrameHandler onFrame, CloseHandler onClose);
    // Sends encoded frame bytes (a kind byte and its arguments); false once the stream broke.
    bool sendPayload(const std::string& payload);
    // Stops both directions and joins the reader; the handlers are not called afterwards.
    void close();

private:
    void readLoop();
    bool readFully(void* buf, size_t n);

    const int fd_;
    const std::string peer_;
    std::mutex writeMutex_;
    std::atomic<bool> broken_{false};
    std::thread reader_;
    FrameHandler onFrame_;
    CloseHandler onClose_;
};

}  // namespace cef_engine
