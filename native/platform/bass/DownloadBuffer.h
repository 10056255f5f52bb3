#pragma once
// The body of a URL stream, kept whole in memory as it arrives, so that seeks within what has been
// downloaded are exact and never fetch again. Readers wait for bytes that have not arrived yet, until
// the download ends or a seek or the channel's free interrupts them.
// Thread: the download thread appends; readers and waiters on any thread.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "bass/ByteSource.h"

namespace bass {

class DownloadBuffer : public std::enable_shared_from_this<DownloadBuffer> {
public:
    // Ours: a body beyond this ends the download as cut, so an endless stream cannot take all memory.
    static constexpr size_t kMaxBytes = size_t{512} << 20;

    // False (nothing kept) when the body would grow beyond kMaxBytes.
    bool append(const uint8_t* data, size_t size);
    // The download ended; `complete` when every byte the server meant to send arrived.
    void finish(bool complete);
    // The size the server announced, -1 when it did not.
    void setExpected(int64_t bytes);

    size_t size() const;
    int64_t expected() const;
    bool ended() const;
    bool complete() const;

    // Waits until `bytes` have arrived, the download ended or waiting was interrupted.
    void waitFor(size_t bytes);
    // Makes every waiting or later read fail at once until resume(); for a seek or a free.
    void interrupt();
    void resume();
    // A reader blocks now for want of bytes (a playing stream has run dry).
    bool readerWaiting() const;

    // A reader at offset 0.
    std::unique_ptr<ByteSource> reader();

private:
    friend class DownloadReader;
    int readAt(int64_t offset, uint8_t* buffer, int size, bool& failed);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<uint8_t> data_;
    int64_t expected_ = -1;
    bool ended_ = false;
    bool complete_ = false;
    bool interrupted_ = false;
    int waiting_ = 0;
};

// One reader of a download's body.
class DownloadReader : public ByteSource {
public:
    explicit DownloadReader(std::shared_ptr<DownloadBuffer> buffer) : buffer_(std::move(buffer)) {}

    int read(uint8_t* buffer, int size) override;
    bool seek(int64_t offset) override;
    int64_t offset() const override { return offset_; }
    int64_t size() const override;
    bool failed() const override { return failed_; }
    bool whole() const override { return buffer_->ended(); }
    std::unique_ptr<ByteSource> another() const override { return buffer_->reader(); }

private:
    std::shared_ptr<DownloadBuffer> buffer_;
    int64_t offset_ = 0;
    bool failed_ = false;
};

}  // namespace bass
