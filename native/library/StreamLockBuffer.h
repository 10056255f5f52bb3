#pragma once
// A byte queue between a download and its reader: the request's thread writes what arrives, a
// worker reads it in blocks and never waits. There is no size limit, so the writer is never held
// back. Closing refuses further writes; bytes queued before can still be read, and the reader has
// reached the end once the buffer is closed and empty.
// Thread: any; every operation holds the buffer's lock for its whole duration.

#include <QMutex>

#include <deque>

#include "Util/src/StreamReader.h"
#include "Util/src/StreamWriter.h"

namespace Vorlyn {

class StreamLockBuffer : public StreamWriter, public StreamReader {
public:
    StreamLockBuffer() = default;
    StreamLockBuffer(const StreamLockBuffer&) = delete;
    StreamLockBuffer& operator=(const StreamLockBuffer&) = delete;

    // Queues all bytes and answers 0; once closed answers 1 and takes nothing. `written` is 0 on
    // refusal.
    int write(const char* data, unsigned length, unsigned* written) override;
    void close() override;
    bool isClosed() override;
    // Moves up to `maxLength` queued bytes into `buffer` (replacing its contents) and answers 0.
    // With nothing queued `buffer` keeps its contents and the count is 0.
    int read(std::vector<char>& buffer, unsigned maxLength, unsigned* readLength) override;
    // Drops every queued byte; a closed buffer stays closed.
    void clear();
    size_t size();
    // Closed and nothing left to read, tested under one lock hold, so that bytes written just
    // before the close are never mistaken for the end.
    bool isEndOfStream();

private:
    QMutex m_mutex;
    bool m_closed = false;
    std::deque<char> m_bytes;
};

}  // namespace Vorlyn
