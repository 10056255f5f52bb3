#pragma once
// The program's byte sink: a writer takes bytes as they arrive (a download, a demultiplexer's
// input) and says how many it took. Implementations decide what "closed" means for them.
// Thread: as the implementation says.

namespace Vorlyn {

class StreamWriter {
public:
    virtual ~StreamWriter() = default;
    // Takes the bytes and stores the number taken through `written`; 0 on success, else non-zero.
    virtual int write(const char* data, unsigned length, unsigned* written) = 0;
    // No more bytes will be written.
    virtual void close() = 0;
    virtual bool isClosed() = 0;
};

}  // namespace Vorlyn
