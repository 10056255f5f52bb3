#pragma once
// A read-only TagLib stream over a file that serves reads from memory: the file's first bytes,
// read once when it opens, and one aligned block of the rest, read when a read falls outside what
// is held. TagLib reads a tag as many small seeks and reads (a frame header of four bytes, the
// file's length before each read); its own file stream makes each of them system calls, which
// cost a scan more than the tags themselves.
// Thread: one thread at a time, like the TagLib file that reads it. A file that cannot be opened
// answers isOpen() false and reads nothing. The stream never writes: every write does nothing.

#include <QByteArray>
#include <QString>

#include <memory>

#include <taglib/tiostream.h>

namespace Vorlyn {

class BufferedFileStream : public TagLib::IOStream {
public:
    explicit BufferedFileStream(const QString& path);
    ~BufferedFileStream() override;
    BufferedFileStream(const BufferedFileStream&) = delete;
    BufferedFileStream& operator=(const BufferedFileStream&) = delete;

    TagLib::FileName name() const override;
    // At most the bytes between the position and the file's end (as long as it was when opened);
    // fewer when the file has shrunk since. The position moves past what was read.
    TagLib::ByteVector readBlock(unsigned long length) override;
    void writeBlock(const TagLib::ByteVector& data) override;
    void insert(const TagLib::ByteVector& data, unsigned long start = 0, unsigned long replace = 0) override;
    void removeBlock(unsigned long start = 0, unsigned long length = 0) override;
    bool readOnly() const override;
    bool isOpen() const override;
    // A position before the file's start is refused (the position stays); one past its end reads nothing.
    void seek(long offset, Position p = Beginning) override;
    long tell() const override;
    long length() override;
    void truncate(long length) override;

private:
    // A run of the file's bytes held in memory.
    struct Held {
        std::unique_ptr<char[]> bytes;
        long start = 0;
        long size = 0;
    };

    // The bytes held at `at` and how many follow it in the same run; null when none are held.
    const char* heldAt(long at, long& available) const;
    // Reads the aligned block around `at` in place of the block held; false when nothing was read.
    bool readBlockAround(long at);

    QByteArray m_name;
    int m_fd = -1;
    long m_length = 0;
    long m_position = 0;
    Held m_head;
    Held m_block;
};

}  // namespace Vorlyn
