// The browser's side of one renderer process: launches it (fork and exec of this executable with
// --type=renderer and a socket pair) on TID_IO, queues frames sent while it starts, hands the
// frames it sends to the browser, and reaps it when its socket closes, turning the wait status
// into a termination status.
// Thread: construct and launch on TID_UI; send from any thread; the frame and exit handlers run
// on the channel's reader thread; shutdown() from TID_UI.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cef/engine/runtime/Channel.h"
#include "cef/engine/wire/Messages.h"

namespace cef_engine {

class RendererHost : public std::enable_shared_from_this<RendererHost> {
public:
    // Reader thread: a frame from the renderer.
    typedef std::function<void(const std::shared_ptr<RendererHost>&, wire::Frame&)> FrameHandler;
    // Reader thread: the renderer ended. `reportable` is false for a normal exit (code 0).
    typedef std::function<void(const std::shared_ptr<RendererHost>&, bool reportable, int status)> ExitHandler;

    RendererHost(FrameHandler onFrame, ExitHandler onExit);
    ~RendererHost();
    RendererHost(const RendererHost&) = delete;
    RendererHost& operator=(const RendererHost&) = delete;

    // Starts the launch on TID_IO; frames sent meanwhile wait in order.
    void launch();
    // False once the renderer is gone (or never started), and for a message that nests too deep.
    template <class M>
    bool send(const M& message) {
        std::string payload;
        return wire::encodeMessage(message, payload) && sendPayload(std::move(payload));
    }
    bool sendPayload(std::string payload);
    bool alive() const;
    pid_t pid() const;
    // Sends a signal to the renderer process (test hook).
    void kill(int signal);
    // Tells the renderer to exit, waits a bounded time for it, kills it if it does not go, and
    // joins the reader. No handler runs afterwards.
    void shutdown();
    // Joins the reader after the renderer ended (from TID_UI, after the exit handler ran).
    void finish();

private:
    enum class State { Launching, Running, Dead };
    void launchOnIo();
    void onChannelClosed();
    void dropHandlers();
    std::vector<std::string> childArgv(const std::vector<CefString>& words);

    FrameHandler onFrame_;
    ExitHandler onExit_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    State state_ = State::Launching;
    bool stopping_ = false;
    bool reaped_ = false;
    pid_t pid_ = -1;
    std::vector<std::string> pending_;
    std::unique_ptr<Channel> channel_;
};

}  // namespace cef_engine
