// The browser's side of one web process that connected to the listener and said Hello: its
// channel, its pid (as the kernel reported it), and its number in the page bindings. It hands the
// frames the web process sends to the browser process and reports the end of the connection.
// WebKit starts and reaps the process; its end as a process reaches the browsers through their
// views (web-process-terminated).
// Thread: made on the listener's thread; send, alive, pid and kill from any thread; the frame and
// close handlers run on the channel's reader thread; shutdown() and finish() from TID_UI.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "cef/engine/wire/Channel.h"
#include "cef/engine/wire/Messages.h"

namespace cef_engine {

class RendererHost : public std::enable_shared_from_this<RendererHost> {
public:
    // Reader thread: a frame from the web process.
    typedef std::function<void(const std::shared_ptr<RendererHost>&, wire::Frame&)> FrameHandler;
    // Reader thread: the connection ended.
    typedef std::function<void(const std::shared_ptr<RendererHost>&)> ClosedHandler;

    // Takes the connected socket `fd` of web process `pid`, page-bindings number `connection`.
    RendererHost(int fd, pid_t pid, int connection);
    ~RendererHost();
    RendererHost(const RendererHost&) = delete;
    RendererHost& operator=(const RendererHost&) = delete;

    void start(FrameHandler onFrame, ClosedHandler onClosed);
    // False once the connection is gone, and for a message that nests too deep.
    template <class M>
    bool send(const M& message) {
        std::string payload;
        return wire::encodeMessage(message, payload) && sendPayload(payload);
    }
    bool sendPayload(const std::string& payload);
    bool alive() const;
    pid_t pid() const { return pid_; }
    int connection() const { return connection_; }
    // Sends a signal to the web process (test hook); remembered, so its end is told as a kill.
    void kill(int signal);
    bool killed() const;
    // The exit status the web process said it ends with (its last frame, read on the reader
    // thread); none when it ended without a word (a crash).
    void setEndingStatus(int status);
    std::optional<int> endingStatus() const;
    // Closes the connection (the web process ends its renderer role on it) and joins the reader.
    // No handler runs afterwards.
    void shutdown();
    // Joins the reader after the connection ended (from TID_UI, after the close handler ran).
    void finish() { shutdown(); }

private:
    void dropHandlers();

    const pid_t pid_;
    const int connection_;
    mutable std::mutex mutex_;
    bool open_ = true;
    bool killed_ = false;
    std::optional<int> endingStatus_;
    FrameHandler onFrame_;
    ClosedHandler onClosed_;
    std::unique_ptr<Channel> channel_;
};

}  // namespace cef_engine
