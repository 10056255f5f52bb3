// The browser's end of the web processes' connections. It listens on a unix socket in a folder of
// its own (mode 0700, made with mkdtemp under $XDG_RUNTIME_DIR, or /tmp when that is unset or too
// long for a socket path), hands each web process WebKit starts a one-time random token in its
// start-up data, and checks the first frame of every connection on a thread of its own: it must
// be a Hello carrying a token handed out and not yet used, and the pid of the process that
// connected (as the kernel reports it). Anything else (another kind, a malformed or oversized
// frame, a wrong token, a pid that is not the peer's, silence past the deadline, more waiting
// connections than the limit) is logged and the connection closed. Nothing the peer names is
// allocated: the first frame is read into a fixed buffer, and bytes after it stay in the socket
// for the channel that takes it over. The pid check needs web processes in the browser's pid
// namespace: WebKit's sandbox stays off.
// Thread: made, serve() and destroyed on TID_UI (GTK's thread); `connected` runs on the
// listener's thread; startupData() from any thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

typedef struct _GVariant GVariant;
typedef struct _WebKitWebContext WebKitWebContext;

namespace cef_engine {

class RendererListener {
public:
    // A web process that said Hello: its connected, blocking socket (the callee's to close) and pid.
    typedef std::function<void(int fd, int pid)> Connected;
    // What a web process about to start gets: its renderer command line and extra info (the
    // ValueCodec bytes of OnRenderProcessThreadCreated's list).
    struct Launch {
        std::vector<std::string> argv;
        std::string extraInfo;
    };

    // Null (with `error` set) when the folder or the socket cannot be made.
    static std::unique_ptr<RendererListener> open(Connected connected, std::string* error);
    // Stops the thread, closes every connection not handed on, removes the socket and its folder.
    ~RendererListener();
    RendererListener(const RendererListener&) = delete;
    RendererListener& operator=(const RendererListener&) = delete;

    // Sets `initialize-web-extensions` of `context` so that each web process it starts gets
    // startupData(launch()).
    void serve(WebKitWebContext* context, std::function<Launch()> launch);
    // A floating GVariant of the start-up data for one web process, with a new token.
    GVariant* startupData(const Launch& launch);
    const std::string& socketPath() const { return socketPath_; }

private:
    RendererListener(Connected connected, std::string folder, std::string socketPath, int listenFd, int wakeFd[2]);
    struct Waiting;
    void loop();
    // Reads what a waiting connection has sent (or ends it at its deadline); true when it is done
    // with: handed on, or refused and closed.
    bool advance(int fd, Waiting& waiting, bool readable, std::chrono::steady_clock::time_point now);
    // Checks a complete first frame; true when the connection was handed on.
    bool admit(int fd, const uint8_t* frame, size_t size);
    bool takeToken(const std::string& token);

    const Connected connected_;
    const std::string folder_;
    const std::string socketPath_;
    const int listenFd_;
    const int wakeRead_;
    const int wakeWrite_;
    std::mutex mutex_;
    std::set<std::string> tokens_;
    std::thread thread_;
    struct ServeData;
    std::unique_ptr<ServeData> serve_;
};

}  // namespace cef_engine
