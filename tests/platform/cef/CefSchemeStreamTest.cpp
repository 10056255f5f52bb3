// The stream a served page load's body travels in: fed on one thread, read on another the way
// WebKit reads it (asynchronously, from a main loop), with a bounded buffer in between.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "cef/engine/network/SchemeStream.h"

using namespace cef_engine;

namespace {

// Tells a feeder thread when the stream has room again.
struct RoomSignal {
    std::mutex mutex;
    std::condition_variable changed;
    // A running count, not a flag: a feeder notes it before it writes, so a signal that comes
    // between the refused write and the wait is still seen.
    int signals = 0;

    void notify() {
        std::lock_guard<std::mutex> lock(mutex);
        ++signals;
        changed.notify_all();
    }
    // False when no signal beyond `seen` came within five seconds.
    bool waitBeyond(int seen) {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate is tested before any waiting, so a count already past `seen` returns true
        // at once.
        return changed.wait_for(lock, std::chrono::seconds(5), [&] { return signals > seen; });
    }
    int count() {
        std::lock_guard<std::mutex> lock(mutex);
        return signals;
    }
};

// Reads a stream to its end or error with g_input_stream_read_async on a main loop of its own,
// in small reads, as WebKit does; gives up after five seconds.
struct AsyncReader {
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    GCancellable* cancellable = g_cancellable_new();
    GInputStream* stream;
    // Smaller than most chunks the tests write, so a chunk is split over several reads. Each read
    // overwrites it, so the bytes are appended to `body` before the next read is issued.
    char buffer[7];
    std::string body;
    GError* error = nullptr;
    bool finished = false;
    bool timedOut = false;
    // When set, called after each chunk; false means it has issued the next read itself.
    std::function<bool(AsyncReader&)> afterChunk;

    // The stream is borrowed: the destructor leaves it alone, and the test drops its own
    // reference.
    explicit AsyncReader(GInputStream* s) : stream(s) {}
    ~AsyncReader() {
        g_clear_error(&error);
        g_object_unref(cancellable);
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }

    static void onRead(GObject* source, GAsyncResult* result, gpointer self) {
        auto* r = static_cast<AsyncReader*>(self);
        gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &r->error);
        // Zero is the end of the stream and a negative count is an error, left in `error`; either
        // one finishes the run.
        if (n <= 0) {
            r->finished = true;
            g_main_loop_quit(r->loop);
            return;
        }
        r->body.append(r->buffer, static_cast<size_t>(n));
        if (r->afterChunk && !r->afterChunk(*r)) return;
        r->next();
    }
    void next() { g_input_stream_read_async(stream, buffer, sizeof buffer, G_PRIORITY_DEFAULT, cancellable, onRead, this); }
    static gboolean onDeadline(gpointer self) {
        auto* r = static_cast<AsyncReader*>(self);
        r->timedOut = true;
        g_main_loop_quit(r->loop);
        return G_SOURCE_REMOVE;
    }
    void run() {
        // GIO delivers an async result to the context that was the thread's default when the read
        // was issued. This must come before next(), or onRead would land on a context that this
        // loop does not run.
        g_main_context_push_thread_default(context);
        GSource* deadline = g_timeout_source_new_seconds(5);
        g_source_set_callback(deadline, onDeadline, this, nullptr);
        g_source_attach(deadline, context);
        next();
        g_main_loop_run(loop);
        // The source holds a bare pointer to this reader, so it is destroyed before the reader can
        // go out of scope.
        g_source_destroy(deadline);
        g_source_unref(deadline);
        g_main_context_pop_thread_default(context);
    }
};

}  // namespace

TEST(CefSchemeStream, ChunksFedFromAnotherThreadArriveInOrderThenTheEnd) {
    RoomSignal room;
    auto feed = SchemeStream::create(64, [&] { room.notify(); });
    ASSERT_NE(nullptr, feed);
    GInputStream* stream = feed->openReader();
    ASSERT_NE(nullptr, stream);
    // A feed has one reader only; asking for a second gives null.
    EXPECT_EQ(nullptr, feed->openReader());

    std::string expected;
    // Chunk 25, for example, is three times 'z' (1 + 25 % 23 = 3). Varying lengths and letters
    // make a lost or swapped chunk show, and the 3589 bytes in all are far more than the 64 the
    // stream is given.
    for (int i = 0; i < 300; ++i) expected += std::string(1 + i % 23, static_cast<char>('a' + i % 26));
    std::atomic<int> fulls{0};
    std::atomic<bool> lost{false};
    std::thread feeder([&] {
        size_t at = 0;
        for (int i = 0; i < 300; ++i) {
            size_t size = 1 + i % 23;
            for (;;) {
                // Taken before the write. Read after a Full, the count could already include the
                // signal for that refusal, and the feeder would wait for one that never comes.
                int seen = room.count();
                SchemeStream::Write w = feed->write(expected.data() + at, size);
                if (w == SchemeStream::Write::Taken) break;
                if (w == SchemeStream::Write::Gone || !room.waitBeyond(seen)) {
                    lost = true;
                    return;
                }
                // Full took none of the chunk, so `at` stays put and the same bytes are offered
                // again.
                ++fulls;
            }
            at += size;
        }
        feed->end();
    });
    AsyncReader reader(stream);
    reader.run();
    feeder.join();
    EXPECT_FALSE(reader.timedOut);
    EXPECT_EQ(nullptr, reader.error);
    EXPECT_EQ(expected, reader.body);
    EXPECT_FALSE(lost);
    // Proves that the feeder was really held back at least once; otherwise the waiting path would
    // have gone untested.
    EXPECT_GT(fulls.load(), 0);
    g_object_unref(stream);
}

TEST(CefSchemeStream, AFullBufferTellsTheFeederToWaitUntilTheReaderMakesRoom) {
    int roomSignals = 0;
    auto feed = SchemeStream::create(100, [&] { ++roomSignals; });
    GInputStream* stream = feed->openReader();
    const std::string chunk(40, 'x');
    EXPECT_EQ(SchemeStream::Write::Taken, feed->write(chunk.data(), chunk.size()));
    EXPECT_EQ(SchemeStream::Write::Taken, feed->write(chunk.data(), chunk.size()));
    // With 80 bytes waiting, under the limit of 100, the chunk is taken whole, though it brings
    // the total to 120. A write is never split to fit.
    EXPECT_EQ(SchemeStream::Write::Taken, feed->write(chunk.data(), chunk.size()));
    // 120 bytes wait: nothing more is taken, however often the feeder tries.
    EXPECT_EQ(SchemeStream::Write::Full, feed->write(chunk.data(), chunk.size()));
    EXPECT_EQ(SchemeStream::Write::Full, feed->write("y", 1));
    EXPECT_EQ(0, roomSignals);

    char buf[30];
    EXPECT_EQ(10, g_input_stream_read(stream, buf, 10, nullptr, nullptr));  // 110 left: still full
    EXPECT_EQ(0, roomSignals);
    // From 110 to 80 bytes: this read crosses below the limit, and the refused feeder is told
    // once, before the read returns.
    EXPECT_EQ(30, g_input_stream_read(stream, buf, 30, nullptr, nullptr));
    EXPECT_EQ(1, roomSignals);
    EXPECT_EQ(SchemeStream::Write::Taken, feed->write(chunk.data(), chunk.size()));
    // The write before this made it 120 again, so 90 are left. That is below the limit, but no
    // write was refused since the last signal.
    EXPECT_EQ(30, g_input_stream_read(stream, buf, 30, nullptr, nullptr));
    EXPECT_EQ(1, roomSignals);  // only a feeder that was told to wait hears of room
    g_object_unref(stream);
}

TEST(CefSchemeStream, AnErrorMidStreamFollowsTheBytesBeforeIt) {
    auto feed = SchemeStream::create(1024, nullptr);
    GInputStream* stream = feed->openReader();
    feed->write("first ", 6);
    feed->write("second", 6);
    feed->fail(G_IO_ERROR_CONNECTION_CLOSED, "the server went away");
    feed->end();  // too late: the failure stands
    // Gone is also the answer after a failure, while the reader still holds its stream.
    EXPECT_EQ(SchemeStream::Write::Gone, feed->write("late", 4));

    AsyncReader reader(stream);
    reader.run();
    // Twelve bytes need at least two reads of seven, and the error comes only after the last of
    // them.
    EXPECT_EQ("first second", reader.body);
    ASSERT_NE(nullptr, reader.error);
    EXPECT_TRUE(g_error_matches(reader.error, G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED));
    EXPECT_STREQ("the server went away", reader.error->message);

    auto ended = SchemeStream::create(1024, nullptr);
    GInputStream* endedStream = ended->openReader();
    ended->end();
    char c;
    GError* error = nullptr;
    EXPECT_EQ(0, g_input_stream_read(endedStream, &c, 1, nullptr, &error));
    EXPECT_EQ(nullptr, error);
    g_object_unref(endedStream);
    g_object_unref(stream);
}

TEST(CefSchemeStream, AReaderThatGoesAwayStopsAWaitingFeeder) {
    RoomSignal room;
    auto feed = SchemeStream::create(32, [&] { room.notify(); });
    GInputStream* stream = feed->openReader();
    std::atomic<int> written{0};
    std::atomic<bool> stopped{false};
    std::thread feeder([&] {
        const std::string chunk(16, 'z');
        for (;;) {
            int seen = room.count();
            SchemeStream::Write w = feed->write(chunk.data(), chunk.size());
            if (w == SchemeStream::Write::Gone) break;
            if (w == SchemeStream::Write::Full && !room.waitBeyond(seen)) return;  // never told: the test fails
            if (w == SchemeStream::Write::Taken) ++written;
        }
        stopped = true;
    });
    // The reader takes two chunks, cancels its next read while the feeder waits, and drops the stream.
    AsyncReader reader(stream);
    reader.afterChunk = [](AsyncReader& r) {
        if (r.body.size() < 14) return true;
        // The read is issued first so that the cancel meets one already under way. Returning false
        // then keeps onRead from issuing another, as a GIO stream allows one pending operation at
        // a time.
        r.next();
        g_cancellable_cancel(r.cancellable);
        return false;
    };
    reader.run();
    EXPECT_FALSE(reader.timedOut);
    EXPECT_TRUE(g_error_matches(reader.error, G_IO_ERROR, G_IO_ERROR_CANCELLED));
    // Must come before the join: dropping the stream is what wakes the feeder and turns its next
    // write into Gone.
    g_object_unref(stream);
    feeder.join();
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(feed->gone());
    // After 14 bytes read, three chunks leave 48 - 14 = 34 waiting, over the limit of 32. Should
    // the cancelled read have taken seven more, 27 would be left and a fourth chunk fits.
    EXPECT_LE(written.load(), 4);
    EXPECT_EQ(SchemeStream::Write::Gone, feed->write("x", 1));
}

TEST(CefSchemeStream, ABlockingReadWaitsForTheFeederAndCanBeCancelled) {
    auto feed = SchemeStream::create(1024, nullptr);
    GInputStream* stream = feed->openReader();
    std::thread feeder([&] { feed->write("late bytes", 10); });
    // Zeroed so that the ten bytes read end in a terminator for the string comparison.
    char buf[32] = {};
    EXPECT_EQ(10, g_input_stream_read(stream, buf, sizeof buf, nullptr, nullptr));
    EXPECT_STREQ("late bytes", buf);
    feeder.join();

    GCancellable* cancellable = g_cancellable_new();
    std::thread canceller([&] { g_cancellable_cancel(cancellable); });
    GError* error = nullptr;
    // The buffer is empty and the feed has not ended, so only the cancel can finish this read,
    // whether it comes before the read starts or during it.
    EXPECT_EQ(-1, g_input_stream_read(stream, buf, sizeof buf, cancellable, &error));
    EXPECT_TRUE(g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED));
    canceller.join();
    g_clear_error(&error);
    g_object_unref(cancellable);
    g_object_unref(stream);
}
