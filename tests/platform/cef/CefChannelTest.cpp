// The socket channel between the processes: what a broken or hostile peer can send.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include "platform/cef/cef_test_hooks.h"
#include "platform/cef/engine/Channel.h"

namespace {

using cef_engine::ArgsBuilder;
using cef_engine::Channel;
using cef_engine::Frame;
using cef_engine::Kind;

struct Received {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> names;
    bool closed = false;

    void waitFor(size_t n, bool close) {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return names.size() >= n && (!close || closed); });
    }
};

class ChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_), 0);
        channel_.reset(new Channel(fds_[0], "peer"));
        channel_->start(
            [this](Frame& f) {
                std::lock_guard<std::mutex> lock(got_.mutex);
                got_.names.push_back(f.args->GetString(1).ToString());
                got_.cv.notify_all();
            },
            [this] {
                std::lock_guard<std::mutex> lock(got_.mutex);
                got_.closed = true;
                got_.cv.notify_all();
            });
    }
    void TearDown() override {
        channel_.reset();
        close(fds_[1]);
    }
    void writeRaw(const std::string& bytes) { ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    static std::string framed(const std::string& payload) {
        uint32_t n = static_cast<uint32_t>(payload.size());
        return std::string{char(n), char(n >> 8), char(n >> 16), char(n >> 24)} + payload;
    }
    static std::string message(const char* name) {
        return cef_engine::encodeFrame(Kind::ProcessMessage, ArgsBuilder().add(1).add(name).add(CefListValue::Create()).list().get());
    }

    int fds_[2];
    std::unique_ptr<Channel> channel_;
    Received got_;
};

TEST_F(ChannelTest, MalformedFramesAreLoggedAndDroppedAndTheStreamGoesOn) {
    std::string good = message("first");
    writeRaw(framed(good));
    writeRaw(framed(std::string("\x7F", 1) + good.substr(1)));  // unknown kind
    writeRaw(framed(good.substr(0, good.size() - 2)));           // truncated payload
    writeRaw(framed(good + "junk"));                             // trailing bytes
    writeRaw(framed(message("second")));
    got_.waitFor(2, false);
    EXPECT_EQ(got_.names, (std::vector<std::string>{"first", "second"}));
    int dropped = 0;
    for (const std::string& line : CefTestEngineLog())
        if (line.find("malformed frame from the peer dropped") != std::string::npos) ++dropped;
    EXPECT_GE(dropped, 3);
}

TEST_F(ChannelTest, AnOversizedOrTruncatedStreamClosesTheChannel) {
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"length over the limit", std::string("\xFF\xFF\xFF\x7F", 4)},
        {"zero length", std::string(4, '\0')},
    };
    for (const Case& c : cases) {
        TearDown();
        got_.names.clear();
        got_.closed = false;
        SetUp();
        writeRaw(framed(message("before")) + c.bytes);
        got_.waitFor(1, true);
        EXPECT_EQ(got_.names.size(), 1u) << c.name;
        EXPECT_FALSE(channel_->send(Kind::Exit, CefListValue::Create().get())) << c.name;
    }
    // A peer that stops in the middle of a frame.
    TearDown();
    got_.names.clear();
    got_.closed = false;
    SetUp();
    writeRaw(framed(message("whole")) + framed(message("cut")).substr(0, 9));
    shutdown(fds_[1], SHUT_WR);
    got_.waitFor(1, true);
    EXPECT_EQ(got_.names, std::vector<std::string>{"whole"});
}

}  // namespace
