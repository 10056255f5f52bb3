// The browser's listener for web processes: only a Hello with a token it handed out, from the
// process that holds the socket, gets through; every other first frame is logged and closed
// without the listener reading (or allocating) more than a Hello's worth of it.
#include <gtest/gtest.h>

#include <glib.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "cef/engine/browser/RendererListener.h"
#include "cef/engine/runtime/EngineLog.h"
#include "cef/engine/wire/StartupData.h"
#include "cef/engine/wire/Messages.h"

namespace {

using namespace cef_engine;

constexpr int kDeadlineMs = 10000;

std::string littleEndian(uint64_t value, size_t bytes) {
    std::string out(bytes, '\0');
    for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<char>(value >> (8 * i));
    return out;
}

template <class M>
std::string frameOf(const M& message) {
    std::string payload;
    EXPECT_TRUE(wire::encodeMessage(message, payload));
    return littleEndian(payload.size(), 4) + payload;
}

class Listener {
public:
    Listener() {
        std::string error;
        listener_ = RendererListener::open(
            [this](int fd, int pid) {
                std::lock_guard<std::mutex> lock(mutex_);
                admitted_.push_back({fd, pid});
                cv_.notify_all();
            },
            &error);
        EXPECT_TRUE(listener_) << error;
    }
    ~Listener() {
        listener_.reset();
        for (const auto& a : admitted_) close(a.first);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // A token handed out for a web process, as its Hello carries it.
    std::string handOutToken() {
        GVariant* data = g_variant_ref_sink(listener_->startupData({{"program", "--type=renderer"}, ""}));
        StartupData decoded;
        std::string error;
        EXPECT_TRUE(decodeStartupData(data, decoded, &error)) << error;
        g_variant_unref(data);
        EXPECT_EQ(decoded.socketPath, listener_->socketPath());
        return wire::helloToken(decoded.token);
    }
    int connectAndSend(const std::string& bytes) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        strncpy(address.sun_path, listener_->socketPath().c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
        return fd;
    }
    std::vector<std::pair<int, int>> admitted(size_t atLeast) {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait_for(lock, std::chrono::milliseconds(kDeadlineMs), [&] { return admitted_.size() >= atLeast; });
        return admitted_;
    }

private:
    std::unique_ptr<RendererListener> listener_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::pair<int, int>> admitted_;
};

// True when the listener closed `fd` (the peer reads the end of the stream) within the deadline.
bool closedByListener(int fd) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, kDeadlineMs) != 1) return false;
    char c;
    // Closed with bytes of ours unread, the socket reports a reset rather than the end.
    const ssize_t r = recv(fd, &c, 1, 0);
    return r == 0 || (r < 0 && errno == ECONNRESET);
}

bool logged(const std::string& text) {
    for (const std::string& line : logRecentLines())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

TEST(CefRendererListener, RefusesEveryFirstFrameButAFreshHelloOfThePeer) {
    Listener listener;
    const std::string used = listener.handOutToken();
    const int first = listener.connectAndSend(frameOf(wire::Hello{used, int(getpid())}));
    ASSERT_EQ(listener.admitted(1).size(), 1u);

    const std::string fresh = listener.handOutToken();
    std::string garbage = littleEndian(12, 4) + std::string(12, '\xee');
    struct Case {
        const char* name;
        std::string bytes;
        const char* logLine;
    } cases[] = {
        {"a token never handed out", frameOf(wire::Hello{wire::helloToken(0x1234567890abcdefull), int(getpid())}),
         "token that was not handed out"},
        {"a token used already", frameOf(wire::Hello{used, int(getpid())}), "token that was not handed out"},
        {"a short token", frameOf(wire::Hello{fresh.substr(0, 4), int(getpid())}), "token that was not handed out"},
        {"another process's pid", frameOf(wire::Hello{fresh, int(getpid()) + 1}), "the peer is"},
        {"another kind first", frameOf(wire::PageAttach{1}), "PageAttach, not a Hello"},
        {"a length of 4 GiB", littleEndian(0xffffffffu, 4) + "hello", "a first frame of 4294967295 bytes"},
        {"a length just over a Hello's", littleEndian(65, 4) + std::string(65, 'x'), "a first frame of 65 bytes"},
        {"an empty frame", littleEndian(0, 4), "a first frame of 0 bytes"},
        {"garbage", garbage, "malformed first frame"},
        {"half a Hello", frameOf(wire::Hello{fresh, int(getpid())}).substr(0, 9), "closed before its Hello"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        int fd = listener.connectAndSend(c.bytes);
        if (std::string(c.name) == "half a Hello") shutdown(fd, SHUT_WR);
        EXPECT_TRUE(closedByListener(fd));
        EXPECT_TRUE(logged(c.logLine));
        close(fd);
    }

    // The token refused with a wrong pid or a short copy is still good for its own process, and the
    // frame after the Hello stays in the socket for the channel that takes it over.
    const std::string next = frameOf(wire::PageAttach{7});
    const int second = listener.connectAndSend(frameOf(wire::Hello{fresh, int(getpid())}) + next);
    const auto admitted = listener.admitted(2);
    ASSERT_EQ(admitted.size(), 2u);
    EXPECT_EQ(admitted[1].second, int(getpid()));
    std::string rest(next.size(), '\0');
    EXPECT_EQ(recv(admitted[1].first, &rest[0], rest.size(), MSG_WAITALL), ssize_t(next.size()));
    EXPECT_EQ(rest, next);
    close(first);
    close(second);
}

// Connections that never speak hold a slot each until their deadline; beyond the limit a new
// one is closed at once rather than letting silent peers pile up.
TEST(CefRendererListener, ClosesAConnectionBeyondTheLimitOfSilentOnes) {
    Listener listener;
    std::vector<int> silent;
    for (int i = 0; i < 16; ++i) silent.push_back(listener.connectAndSend(""));
    const int extra = listener.connectAndSend("");
    EXPECT_TRUE(closedByListener(extra));
    EXPECT_TRUE(logged("16 connections are waiting to say Hello already"));
    close(extra);
    for (int fd : silent) close(fd);
}

// Only our own user may reach the socket, and nothing of it stays behind.
TEST(CefRendererListener, KeepsItsSocketInAPrivateFolderItRemovesAtTheEnd) {
    std::string folder;
    {
        std::string error;
        auto listener = RendererListener::open([](int fd, int) { close(fd); }, &error);
        ASSERT_TRUE(listener) << error;
        folder = listener->socketPath().substr(0, listener->socketPath().rfind('/'));
        struct stat info;
        ASSERT_EQ(stat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_EQ(info.st_uid, getuid());
    }
    struct stat info;
    EXPECT_NE(stat(folder.c_str(), &info), 0);
}

}  // namespace
