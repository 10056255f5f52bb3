// The byte queue between a download and its reader: what reads, writes, close and clear answer,
// and a reader on another thread that gets every byte in order and then sees the end.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "library/StreamLockBuffer.h"

using namespace Vorlyn;

namespace {

// Drains what is queued now and does not wait for more: on an open buffer an empty read means
// nothing for the moment, not the end. Only the first `read` bytes of the block count.
std::string readAll(StreamLockBuffer& buffer, unsigned maxLength) {
    std::string text;
    std::vector<char> block;
    unsigned read = 0;
    while (buffer.read(block, maxLength, &read) == 0 && read != 0)
        text.append(block.data(), read);
    return text;
}

}  // namespace

TEST(StreamLockBuffer, ReadsWhatWasWrittenInBlocksOfAtMostTheAskedLength) {
    StreamLockBuffer buffer;
    unsigned written = 99;
    EXPECT_EQ(buffer.write("hello ", 6, &written), 0);
    EXPECT_EQ(written, 6u);
    EXPECT_EQ(buffer.write("world", 5, &written), 0);
    EXPECT_EQ(buffer.size(), 11u);

    std::vector<char> block;
    unsigned read = 0;
    EXPECT_EQ(buffer.read(block, 4, &read), 0);
    // Taken over the whole block, so the block must have been sized to the bytes read.
    EXPECT_EQ(std::string(block.begin(), block.end()), "hell");
    EXPECT_EQ(read, 4u);
    EXPECT_EQ(readAll(buffer, 4), "o world");
}

TEST(StreamLockBuffer, AnEmptyReadLeavesTheCallersBlockAlone) {
    StreamLockBuffer buffer;
    std::vector<char> block = {'k', 'e', 'p', 't'};
    unsigned read = 99;
    EXPECT_EQ(buffer.read(block, 10240, &read), 0);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(std::string(block.begin(), block.end()), "kept");
}

TEST(StreamLockBuffer, AfterCloseWritesAreRefusedAndQueuedBytesStillRead) {
    StreamLockBuffer buffer;
    unsigned written = 0;
    buffer.write("abc", 3, &written);
    buffer.close();
    EXPECT_TRUE(buffer.isClosed());
    EXPECT_FALSE(buffer.isEndOfStream()) << "bytes are still queued";
    written = 99;
    EXPECT_EQ(buffer.write("def", 3, &written), 1);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(readAll(buffer, 10240), "abc");
    // The end needs both: closed, and nothing queued.
    EXPECT_TRUE(buffer.isEndOfStream());
}

TEST(StreamLockBuffer, ClearKeepsAClosedBufferClosedSoTheReaderSeesTheEnd) {
    StreamLockBuffer buffer;
    unsigned written = 0;
    buffer.write("abc", 3, &written);
    buffer.clear();
    EXPECT_EQ(buffer.size(), 0u);
    EXPECT_FALSE(buffer.isEndOfStream()) << "open: more may come";
    buffer.write("abc", 3, &written);
    buffer.close();
    // Clearing takes the place of reading the queue out: the end is reached with three bytes never
    // read.
    buffer.clear();
    EXPECT_TRUE(buffer.isClosed());
    EXPECT_TRUE(buffer.isEndOfStream());
}

TEST(StreamLockBuffer, AReaderOnAnotherThreadGetsEveryByteInOrderThenTheEnd) {
    StreamLockBuffer buffer;
    std::string sent;
    for (int i = 0; i < 20000; ++i)
        sent += static_cast<char>('a' + i % 26);
    std::thread writer([&buffer, &sent] {
        for (size_t at = 0; at < sent.size(); at += 7) {
            unsigned written = 0;
            // 20000 is 2857 blocks of 7 and one byte over, so the last write is cut to 1.
            buffer.write(sent.data() + at, static_cast<unsigned>(std::min<size_t>(7, sent.size() - at)), &written);
        }
        // Without this the reader's loop would never see the end and would spin for good.
        buffer.close();
    });
    std::string received;
    std::vector<char> block;
    for (;;) {
        unsigned read = 0;
        buffer.read(block, 1000, &read);
        // A read of nothing leaves the old bytes in the block, so the count, 0, keeps them from
        // being added twice.
        received.append(block.data(), read);
        // Tested after the read: an end seen here means nothing was left behind.
        if (read == 0 && buffer.isEndOfStream())
            break;
    }
    writer.join();
    // Picks up anything the loop left, so a failure in the next check alone means the end was
    // reported too early, not that bytes were lost.
    EXPECT_EQ(received + readAll(buffer, 1000), sent);
    EXPECT_EQ(received, sent);
}
