// The socket channel between the processes: what a broken or hostile peer can send.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "cef/testing/cef_test_hooks.h"
#include "cef/engine/wire/Channel.h"
#include "cef/engine/wire/Messages.h"

namespace {

using namespace cef_engine;

// Only a failing test waits this long; the waits below return as soon as their condition holds.
constexpr auto kChannelDeadline = std::chrono::seconds(10);

// A channel on one end of a socket pair; the test writes raw bytes into the other end.
class ChannelUnderTest {
public:
    // The channel gets one end of the pair and the test keeps fds_[1]. Both callbacks capture this
    // and change state under mutex_, so waitFor() and names() can be called from the test while
    // frames come in.
    ChannelUnderTest() {
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_), 0);
        channel_.reset(new Channel(fds_[0], "peer"));
        channel_->start(
            [this](wire::Frame& f) {
                wire::ProcessMessage m;
                std::lock_guard<std::mutex> lock(mutex_);
                // A frame that does not decode is recorded as well, so one delivered by mistake
                // makes a comparison of names() fail.
                names_.push_back(wire::decodeMessage(f, m) ? m.name.ToString() : "(not a process message)");
                cv_.notify_all();
            },
            [this] {
                std::lock_guard<std::mutex> lock(mutex_);
                closed_ = true;
                cv_.notify_all();
            });
    }
    ~ChannelUnderTest() {
        // The channel goes first, while the mutex, condition and names its callbacks use still
        // exist. Left to the order of the members, those would be destroyed before it.
        channel_.reset();
        close(fds_[1]);
    }
    ChannelUnderTest(const ChannelUnderTest&) = delete;
    ChannelUnderTest& operator=(const ChannelUnderTest&) = delete;

    // Adds no length, so a test can send bytes that are no proper frame.
    void writeRaw(const std::string& bytes) {
        ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // Closes only the sending direction: the channel sees the end of the stream while the test's
    // descriptor stays open.
    void endWriting() { shutdown(fds_[1], SHUT_WR); }
    // Waits for `n` frames (and the channel's end when `closed`); false when the deadline passed.
    bool waitFor(size_t n, bool closed) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The condition is checked before the first wait, so frames that came earlier count. With
        // closed false, the state of the channel does not matter.
        return cv_.wait_for(lock, kChannelDeadline, [&] { return names_.size() >= n && (!closed || closed_); });
    }
    std::vector<std::string> names() {
        std::lock_guard<std::mutex> lock(mutex_);
        return names_;
    }
    Channel& channel() { return *channel_; }

private:
    int fds_[2];
    std::unique_ptr<Channel> channel_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> names_;
    bool closed_ = false;
};

// Puts the payload's length in front as four bytes, lowest first, not counting those four: 300
// bytes give 2C 01 00 00.
std::string framed(const std::string& payload) {
    uint32_t n = static_cast<uint32_t>(payload.size());
    return std::string{char(n), char(n >> 8), char(n >> 16), char(n >> 24)} + payload;
}

std::string message(const char* name) {
    std::string out;
    EXPECT_TRUE(wire::encodeMessage(wire::ProcessMessage{1, name, CefListValue::Create()}, out));
    return out;
}

TEST(Channel, FramesLongerThanTheSocketHoldsArriveWholeAndInOrder) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::pair<std::string, std::u16string>> received;
    // Declared after the mutex, the condition and the list, so it is destroyed before them and its
    // callback never finds them gone.
    Channel receiver(fds[1], "receiver");
    receiver.start(
        [&](wire::Frame& f) {
            wire::ProcessMessage m;
            const bool decoded = wire::decodeMessage(f, m);
            std::lock_guard<std::mutex> lock(mutex);
            received.emplace_back(decoded ? m.name.ToString() : "(malformed)",
                                  decoded ? m.args->GetString(0).ToString16() : u"");
            cv.notify_all();
        },
        [] {});
    Channel sender(fds[0], "sender");
    sender.start([](wire::Frame&) {}, [] {});
    // Each text ends in a lone surrogate, which must cross unchanged like every other unit.
    std::vector<std::u16string> texts;
    // A short text between one of 3145728 units and one of 1048577 shows that a small frame does
    // not overtake a large one.
    for (size_t units : {size_t(3) << 20, size_t(3), (size_t(1) << 20) + 1}) {
        std::u16string text(units, u'\0');
        // Every seventh unit has 0x100 added, so both bytes vary and the pattern repeats only
        // after 182 units; a piece lost or moved on the way would show.
        for (size_t i = 0; i < units; ++i) text[i] = char16_t(u'a' + i % 26 + (i % 7 == 0 ? 0x100 : 0));
        text.back() = 0xDC00;
        texts.push_back(text);
        CefRefPtr<CefListValue> args = CefListValue::Create();
        args->SetString(0, CefString(text));
        std::string payload;
        ASSERT_TRUE(wire::encodeMessage(wire::ProcessMessage{1, "text" + std::to_string(units), args}, payload));
        ASSERT_TRUE(sender.sendPayload(payload));
    }
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, kChannelDeadline, [&] { return received.size() == texts.size(); }));
    lock.unlock();
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(received[i].first, "text" + std::to_string(texts[i].size()));
        // Compared as a bool so that a failure does not print millions of units.
        EXPECT_TRUE(received[i].second == texts[i]) << "text " << i << " changed on the way";
    }
}

TEST(Channel, MalformedFramesAreLoggedAndDroppedAndTheStreamGoesOn) {
    ChannelUnderTest c;
    std::string good = message("first");
    c.writeRaw(framed(good));
    // All three bad frames carry a correct length for what they hold, so the channel can skip each
    // and find the next one. Only their contents are wrong.
    c.writeRaw(framed(std::string("\x7F", 1) + good.substr(1)));  // unknown kind
    c.writeRaw(framed(good.substr(0, good.size() - 2)));           // truncated payload
    c.writeRaw(framed(good + "junk"));                             // trailing bytes
    c.writeRaw(framed(message("second")));
    ASSERT_TRUE(c.waitFor(2, false)) << "the two good frames did not arrive";
    // Frames arrive in order, so once "second" is here the three before it have been dealt with.
    EXPECT_EQ(c.names(), (std::vector<std::string>{"first", "second"}));
    int dropped = 0;
    for (const std::string& line : CefTestEngineLog())
        if (line.find("malformed frame from the peer dropped") != std::string::npos) ++dropped;
    // At least three, since the log is not cleared first and may hold earlier lines.
    EXPECT_GE(dropped, 3);
}

// In these cases the next frame can no longer be found, so closing is the only way out. The first
// length reads as 7FFFFFFF, and the cut frame has its four length bytes but just five of its
// payload.
TEST(Channel, AnOversizedOrTruncatedStreamClosesTheChannel) {
    struct Case {
        const char* name;
        std::string bytes;
        bool endWriting;  // the peer stops sending after the bytes
    } cases[] = {
        {"length over the limit", std::string("\xFF\xFF\xFF\x7F", 4), false},
        {"zero length", std::string(4, '\0'), false},
        {"a frame cut in the middle", framed(message("cut")).substr(0, 9), true},
    };
    for (const Case& k : cases) {
        ChannelUnderTest c;
        // The good frame goes in the same write and must still be delivered before the channel
        // closes.
        c.writeRaw(framed(message("before")) + k.bytes);
        // Without the end of the stream the channel would go on waiting for the rest of the frame.
        if (k.endWriting) c.endWriting();
        ASSERT_TRUE(c.waitFor(1, true)) << k.name << ": the channel did not close";
        EXPECT_EQ(c.names(), std::vector<std::string>{"before"}) << k.name;
        std::string exit;
        ASSERT_TRUE(wire::encodeMessage(wire::Exit{}, exit));
        // The payload is a valid one, so the refusal comes from the closed channel.
        EXPECT_FALSE(c.channel().sendPayload(exit)) << k.name;
    }
}

}  // namespace
