#pragma once
// The bytes a container decoder reads: a local file or a download kept in memory. Each reader has
// its own offset, so a length scan can read beside the decoder.
// Thread: one reader at a time.

#include <cstdint>
#include <memory>

namespace bass {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to `size` bytes at the offset; 0 at the end; -1 on a failure (the error is kept, see
    // failed()). A download waits here for bytes that have not arrived yet.
    virtual int read(uint8_t* buffer, int size) = 0;
    // To an absolute offset; false when the offset cannot be reached.
    virtual bool seek(int64_t offset) = 0;
    virtual int64_t offset() const = 0;
    // The total size, or -1 while it is unknown.
    virtual int64_t size() const = 0;
    // True once a read failed for another reason than the end (unreadable file, cut download).
    virtual bool failed() const = 0;
    // All the bytes are there (a file; a download that has ended).
    virtual bool whole() const = 0;
    // Another reader of the same bytes, at offset 0.
    virtual std::unique_ptr<ByteSource> another() const = 0;
};

}  // namespace bass
