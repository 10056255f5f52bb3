// The stream the media parsers read files through: every read answers the file's bytes, whether
// they come from the head read at open, from a block read later, or straight from the file.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QTemporaryDir>

#include <climits>

#include "LibraryTestSupport.h"
#include "library/BufferedFileStream.h"

using namespace Vorlyn;

namespace {

// Past the 64 KiB head, three 16 KiB blocks and a few bytes more.
constexpr int kFileBytes = 64 * 1024 + 3 * 16 * 1024 + 123;

// A xorshift generator with a fixed start: each run gives the same bytes, and they follow no short
// cycle, so a read from a wrong offset or block does not match by chance. The start value must not
// be zero, since shifts and exclusive ors would keep it zero forever.
QByteArray patterned(int size) {
    QByteArray bytes(size, '\0');
    uint32_t value = 2463534242u;
    for (char& byte : bytes) {
        value ^= value << 13;
        value ^= value >> 17;
        value ^= value << 5;
        byte = static_cast<char>(value);
    }
    return bytes;
}

QByteArray bytesOf(const TagLib::ByteVector& bytes) { return QByteArray(bytes.data(), static_cast<int>(bytes.size())); }

TEST(BufferedFileStream, EveryReadAnswersTheFilesBytesWhereverTheyAreHeld) {
    QTemporaryDir dir;
    const QString path = dir.filePath("bytes.bin");
    const QByteArray file = patterned(kFileBytes);
    LibraryTest::writeFile(path, file);
    const long end = kFileBytes;
    const long head = 64 * 1024;
    // All cases run in this order on one stream, so a later read may meet blocks held from an
    // earlier one. The head ends at 65536 and the file at 114811. The read across the head's end
    // starts at 65531, with 5 bytes inside the head and 15 behind it. With ULONG_MAX the length
    // must be cut to what is left, because adding it to position 5 would wrap round to 4.
    const struct {
        const char* name;
        long offset;
        TagLib::IOStream::Position from;
        unsigned long length;
        long expectedStart;  // -1: nothing read
        long expectedLength;
    } cases[] = {
        {"start of the head", 0, TagLib::IOStream::Beginning, 10, 0, 10},
        {"across the head's end", head - 5, TagLib::IOStream::Beginning, 20, head - 5, 20},
        {"inside a block", head + 100, TagLib::IOStream::Beginning, 4, head + 100, 4},
        {"across two blocks", head + 16 * 1024 - 3, TagLib::IOStream::Beginning, 8, head + 16 * 1024 - 3, 8},
        {"long read past the head", 100, TagLib::IOStream::Beginning, 90000, 100, 90000},
        {"backwards from the end", -128, TagLib::IOStream::End, 128, end - 128, 128},
        {"more than is left", -10, TagLib::IOStream::End, 1000, end - 10, 10},
        {"a size far beyond the file", 5, TagLib::IOStream::Beginning, ULONG_MAX, 5, end - 5},
        {"at the end", 0, TagLib::IOStream::End, 4, -1, 0},
        {"past the end", 50, TagLib::IOStream::End, 4, -1, 0},
    };
    BufferedFileStream stream(path);
    ASSERT_TRUE(stream.isOpen());
    EXPECT_TRUE(stream.readOnly());
    EXPECT_EQ(stream.length(), end);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stream.seek(c.offset, c.from);
        // The position is taken from the stream and not from the table, so the check after the
        // read holds past the end too: a read moves the position by exactly the bytes it returned,
        // here none.
        const long before = stream.tell();
        const QByteArray read = bytesOf(stream.readBlock(c.length));
        EXPECT_EQ(read.size(), c.expectedLength);
        if (c.expectedStart >= 0) {
            EXPECT_EQ(read, file.mid(static_cast<int>(c.expectedStart), static_cast<int>(c.expectedLength)));
        }
        EXPECT_EQ(stream.tell(), before + c.expectedLength);
    }
    // Moves from the position, and none before the start.
    stream.seek(head + 10);
    stream.seek(-20, TagLib::IOStream::Current);
    EXPECT_EQ(stream.tell(), head - 10);
    // A seek that would land before the start is ignored and not clamped to 0. The relative one
    // below aims at head - 10 - (head + 11) = -21 and must leave the position alone as well.
    stream.seek(-1);
    EXPECT_EQ(stream.tell(), head - 10);
    stream.seek(-(head + 11), TagLib::IOStream::Current);
    EXPECT_EQ(stream.tell(), head - 10);
    // Ten bytes come from the head and twenty from behind it, which shows that reading goes on
    // normally after the refused seeks.
    EXPECT_EQ(bytesOf(stream.readBlock(30)), file.mid(head - 10, 30));
}

// Length and reads must give empty answers on a stream that did not open, for a folder as much as
// for a missing path.
TEST(BufferedFileStream, AMissingFileOrAFolderIsNotOpenAndReadsNothing) {
    QTemporaryDir dir;
    for (const QString& path : {dir.filePath("missing.mp3"), dir.path()}) {
        SCOPED_TRACE(path.toStdString());
        BufferedFileStream stream(path);
        EXPECT_FALSE(stream.isOpen());
        EXPECT_EQ(stream.length(), 0);
        EXPECT_TRUE(stream.readBlock(10).isEmpty());
    }
}

TEST(BufferedFileStream, WritesLeaveTheFileAsItWas) {
    QTemporaryDir dir;
    const QString path = dir.filePath("bytes.bin");
    const QByteArray file = patterned(1000);
    LibraryTest::writeFile(path, file);
    {
        // The writing calls are accepted and do nothing, so the length stays 1000 even after
        // truncate(5). The block ends the stream before the file is read back, so a write held
        // until closing would show up too.
        BufferedFileStream stream(path);
        stream.writeBlock(TagLib::ByteVector("new", 3));
        stream.insert(TagLib::ByteVector("new", 3), 10, 2);
        stream.removeBlock(0, 100);
        stream.truncate(5);
        EXPECT_EQ(stream.length(), 1000);
    }
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), file);
}

}  // namespace
