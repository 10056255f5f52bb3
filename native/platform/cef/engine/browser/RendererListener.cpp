/*
 * Accepts web process connections on a unix socket and hands on those whose first frame passes the
 * checks. startupData() puts a fresh token into tokens_ as a web process is about to start; the
 * listener's thread runs loop(), which polls the socket, the waiting connections and a wake pipe,
 * and moves each connection along with advance() until its frame is whole. admit() then checks the
 * frame and takes the token out of tokens_, which mutex_ guards between the threads. The
 * destructor ends the loop through the pipe.
 */
#include "cef/engine/browser/RendererListener.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <webkit2/webkit2.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>

#include "cef/engine/runtime/EngineLog.h"
#include "cef/engine/runtime/GuardedCall.h"
#include "cef/engine/wire/StartupData.h"
#include "cef/engine/wire/Messages.h"

namespace cef_engine {

namespace {

// A Hello is some 25 bytes; nothing longer can be one.
constexpr size_t kMaxHelloBytes = 64;
// How long a connection may take to say Hello, and how many may be waiting to.
constexpr auto kHelloDeadline = std::chrono::seconds(10);
constexpr size_t kMaxWaiting = 16;

typedef std::chrono::steady_clock Clock;

}  // namespace

// A connection that has not finished its first frame: the 4-byte length, then that many bytes.
struct RendererListener::Waiting {
    Clock::time_point deadline;
    // Room for the prefix and the longest Hello, 68 bytes; recv() does not write past it, because
    // advance() refuses a longer length first.
    uint8_t bytes[4 + kMaxHelloBytes];
    size_t have = 0;
    // The length prefix, once its 4 bytes are in.
    uint32_t length() const {
        // Least significant byte first: 25, 0, 0, 0 reads as 25 and 0, 1, 0, 0 as 256.
        return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    }
    // Bytes to have before the next step; a length over kMaxHelloBytes is refused before it counts.
    size_t need() const { return have < 4 ? 4 : 4 + size_t(length()); }
};

namespace {

void refuse(int fd, const std::string& why) {
    log(LOGSEVERITY_ERROR, "web process connection refused: " + why);
    ::close(fd);
}

// The folder for the socket: under $XDG_RUNTIME_DIR when its path leaves room for the socket's.
std::string makeFolder(std::string* error) {
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    // sun_path holds 108 bytes on Linux. A base of 63 characters, 21 for the folder name with its
    // slash, 10 for "/renderers" and the closing zero make 95.
    std::string base = runtime && *runtime && strlen(runtime) < 64 ? runtime : "/tmp";
    std::string folder = base + "/tarsek-engine-XXXXXX";
    if (!mkdtemp(&folder[0])) {
        *error = "mkdtemp in " + base + ": " + strerror(errno);
        return std::string();
    }
    return folder;
}

}  // namespace

struct RendererListener::ServeData {
    RendererListener* listener;
    std::function<Launch()> launch;
    WebKitWebContext* context;
    gulong handler;
};

std::unique_ptr<RendererListener> RendererListener::open(Connected connected, std::string* error) {
    std::string folder = makeFolder(error);
    if (folder.empty()) return nullptr;
    std::string path = folder + "/renderers";
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int wake[2] = {-1, -1};
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0 ||
        ::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        *error = "listening on " + path + ": " + strerror(errno);
        if (fd >= 0) ::close(fd);
        ::unlink(path.c_str());
        ::rmdir(folder.c_str());
        return nullptr;
    }
    return std::unique_ptr<RendererListener>(new RendererListener(std::move(connected), folder, path, fd, wake));
}

RendererListener::RendererListener(Connected connected, std::string folder, std::string socketPath, int listenFd,
                                   int wakeFd[2])
    : connected_(std::move(connected)),
      folder_(std::move(folder)),
      socketPath_(std::move(socketPath)),
      listenFd_(listenFd),
      wakeRead_(wakeFd[0]),
      wakeWrite_(wakeFd[1]) {
    thread_ = std::thread([this] { loop(); });
}

RendererListener::~RendererListener() {
    if (serve_) {
        // Disconnected first: the context can outlive the listener, and its signal would then
        // reach a freed ServeData.
        g_signal_handler_disconnect(serve_->context, serve_->handler);
        g_object_unref(serve_->context);
    }
    const char stop = 0;
    // One byte makes the pipe readable, which ends loop(); a write broken off by a signal is tried
    // again.
    while (::write(wakeWrite_, &stop, 1) < 0 && errno == EINTR) {
    }
    // The descriptors are closed only after the join, since loop() uses them until it returns.
    thread_.join();
    ::close(listenFd_);
    ::close(wakeRead_);
    ::close(wakeWrite_);
    ::unlink(socketPath_.c_str());
    ::rmdir(folder_.c_str());
}

void RendererListener::serve(WebKitWebContext* context, std::function<Launch()> launch) {
    serve_.reset(new ServeData{this, std::move(launch), context, 0});
    g_object_ref(context);
    serve_->handler = g_signal_connect(
        context, "initialize-web-extensions", G_CALLBACK(+[](WebKitWebContext* context, gpointer data) {
            auto* serve = static_cast<ServeData*>(data);
            Launch launch;
            guardedCall("web process launch", [&] { launch = serve->launch(); });
            webkit_web_context_set_web_extensions_initialization_user_data(context, serve->listener->startupData(launch));
        }),
        serve_.get());
}

GVariant* RendererListener::startupData(const Launch& launch) {
    StartupData data;
    data.socketPath = socketPath_;
    // getrandom draws from the kernel's pool, which is ready long before a browser starts.
    while (getrandom(&data.token, sizeof data.token, 0) != sizeof data.token) {
    }
    {
        // The token is stored before the data leaves, so a web process cannot say Hello with it
        // too early.
        std::lock_guard<std::mutex> lock(mutex_);
        tokens_.insert(wire::helloToken(data.token));
    }
    data.argv = launch.argv;
    data.extraInfo = launch.extraInfo;
    return encodeStartupData(data);
}

bool RendererListener::takeToken(const std::string& token) {
    std::lock_guard<std::mutex> lock(mutex_);
    // erase() looks the token up and removes it in one locked step, so a second Hello with the
    // same token gets 0 and fails.
    return tokens_.erase(token) == 1;
}

void RendererListener::loop() {
    std::map<int, Waiting> waiting;
    for (;;) {
        // Slots 0 and 1 are fixed; the waiting connections follow from slot 2, where the loop over
        // them starts.
        std::vector<pollfd> fds = {{wakeRead_, POLLIN, 0}, {listenFd_, POLLIN, 0}};
        Clock::time_point next = Clock::time_point::max();
        for (const auto& entry : waiting) {
            fds.push_back({entry.first, POLLIN, 0});
            next = std::min(next, entry.second.deadline);
        }
        // -1 waits without end when no connection has a deadline. Otherwise the cast drops part of
        // a millisecond, so one is added: 1.7 ms left gives 1 + 1 = 2 ms, and poll() does not time
        // out just short of the deadline.
        int timeoutMs = -1;
        if (next != Clock::time_point::max()) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
            timeoutMs = static_cast<int>(std::max<long long>(0, left) + 1);
        }
        // An interrupted poll() leaves revents at zero, so the rest of that round only looks at
        // deadlines.
        if (::poll(fds.data(), fds.size(), timeoutMs) < 0 && errno != EINTR) {
            log(LOGSEVERITY_ERROR, std::string("web process listener: poll: ") + strerror(errno));
            break;
        }
        if (fds[0].revents) break;
        if (fds[1].revents & POLLIN) {
            int fd;
            // Takes connections until accept4() fails, as it does with EAGAIN once the
            // non-blocking socket has none left.
            while ((fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0) {
                if (waiting.size() >= kMaxWaiting) {
                    refuse(fd, std::to_string(waiting.size()) + " connections are waiting to say Hello already");
                    continue;
                }
                // The new entry starts with have at 0 and is polled from the next round on.
                waiting[fd].deadline = Clock::now() + kHelloDeadline;
            }
        }
        const Clock::time_point now = Clock::now();
        // Goes by fds and not by the map, so that entries can be erased on the way and connections
        // accepted just now, which have no revents yet, are left out.
        for (size_t i = 2; i < fds.size(); ++i)
            if (advance(fds[i].fd, waiting[fds[i].fd], fds[i].revents != 0, now)) waiting.erase(fds[i].fd);
    }
    for (const auto& entry : waiting) ::close(entry.first);
}

bool RendererListener::advance(int fd, Waiting& w, bool readable, std::chrono::steady_clock::time_point now) {
    if (!readable) {
        if (now < w.deadline) return false;
        refuse(fd, "no Hello within " + std::to_string(kHelloDeadline.count()) + " s");
        return true;
    }
    // Asks for no more than the current step needs: the 4 bytes of prefix, then the body. A
    // 25-byte frame sent whole takes two rounds, with have going from 0 to 4 to 29.
    const ssize_t r = ::recv(fd, w.bytes + w.have, w.need() - w.have, MSG_DONTWAIT);
    if (r < 0 && (errno == EAGAIN || errno == EINTR)) return false;
    if (r <= 0) {
        refuse(fd, "closed before its Hello was complete (" + std::to_string(w.have) + " bytes)");
        return true;
    }
    w.have += static_cast<size_t>(r);
    // have stops at exactly 4 before any of the body is read, so the length is judged here before
    // need() uses it to fill the buffer.
    if (w.have == 4 && (w.length() == 0 || w.length() > kMaxHelloBytes)) {
        refuse(fd, "a first frame of " + std::to_string(w.length()) + " bytes is no Hello");
        return true;
    }
    if (w.have < 4 || w.have < w.need()) return false;
    // A refused socket is still owned here; an admitted one has gone to connected_.
    if (!admit(fd, w.bytes + 4, w.have - 4)) ::close(fd);
    return true;
}

bool RendererListener::admit(int fd, const uint8_t* frame, size_t size) {
    wire::Frame decoded;
    wire::Hello hello;
    std::string error;
    if (!wire::decodeFrame(frame, size, decoded, &error)) {
        log(LOGSEVERITY_ERROR, "web process connection refused: a malformed first frame (" + error + ")");
        return false;
    }
    if (!wire::decodeMessage(decoded, hello)) {
        log(LOGSEVERITY_ERROR, std::string("web process connection refused: its first frame is ") +
                                   wire::kindName(decoded.kind) + ", not a Hello");
        return false;
    }
    ucred peer = {};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.pid != hello.pid) {
        log(LOGSEVERITY_ERROR, "web process connection refused: Hello names pid " + std::to_string(hello.pid) +
                                   ", the peer is " + std::to_string(peer.pid));
        return false;
    }
    // Checked last, because takeToken() uses the token up: a Hello refused for its kind or its pid
    // leaves the token valid.
    if (hello.token.size() != wire::kHelloTokenBytes || !takeToken(hello.token)) {
        log(LOGSEVERITY_ERROR, "web process connection refused: pid " + std::to_string(hello.pid) +
                                   " said Hello with a token that was not handed out or was used");
        return false;
    }
    // The channel that takes the socket over reads it blocking.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    log(LOGSEVERITY_INFO, "web process " + std::to_string(hello.pid) + " connected");
    guardedCall("web process connected", [&] { connected_(fd, hello.pid); });
    return true;
}

}  // namespace cef_engine
