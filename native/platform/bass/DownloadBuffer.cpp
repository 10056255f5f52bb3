/*
 * Collects a growing body in one vector and lets readers block on a condition variable until the
 * bytes they want exist. The downloading side calls append repeatedly and then finish; each
 * DownloadReader keeps its own offset into the shared buffer. Both finish and interrupt wake the
 * waiters, but a finished body stays readable.
 */
#include "bass/DownloadBuffer.h"

#include <algorithm>
#include <cstring>

namespace bass {

bool DownloadBuffer::append(const uint8_t* data, size_t size) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (data_.size() + size > kMaxBytes) return false;
        // Reserving once, at the first block, avoids copying the body each time the vector would
        // grow.
        if (data_.empty() && expected_ > 0 && static_cast<size_t>(expected_) <= kMaxBytes) data_.reserve(static_cast<size_t>(expected_));
        data_.insert(data_.end(), data, data + size);
    }
    changed_.notify_all();
    return true;
}

void DownloadBuffer::finish(bool complete) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
        complete_ = complete;
    }
    changed_.notify_all();
}

void DownloadBuffer::setExpected(int64_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    expected_ = bytes;
}

size_t DownloadBuffer::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return data_.size();
}

int64_t DownloadBuffer::expected() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return expected_;
}

bool DownloadBuffer::ended() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ended_;
}

bool DownloadBuffer::complete() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return complete_;
}

void DownloadBuffer::waitFor(size_t bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The return does not say which of the three conditions held, so a caller has to check for
    // itself.
    changed_.wait(lock, [&] { return data_.size() >= bytes || ended_ || interrupted_; });
}

void DownloadBuffer::interrupt() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        interrupted_ = true;
    }
    changed_.notify_all();
}

void DownloadBuffer::resume() {
    std::lock_guard<std::mutex> lock(mutex_);
    interrupted_ = false;
}

bool DownloadBuffer::readerWaiting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_ > 0;
}

std::unique_ptr<ByteSource> DownloadBuffer::reader() { return std::make_unique<DownloadReader>(shared_from_this()); }

int DownloadBuffer::readAt(int64_t offset, uint8_t* buffer, int size, bool& failed) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A reader whose bytes are present keeps the mutex between the two counts, so readerWaiting
    // sees only readers that had to block.
    ++waiting_;
    changed_.wait(lock, [&] { return static_cast<size_t>(offset) < data_.size() || ended_ || interrupted_; });
    --waiting_;
    if (interrupted_) {
        failed = true;
        return -1;
    }
    // Without an interruption, no byte at this offset means the download ended; 0 reports that,
    // complete or cut.
    if (static_cast<size_t>(offset) >= data_.size()) return 0;
    // Reads may be short: at offset 100 with 120 bytes held, a request for 50 gives 20.
    size_t n = std::min(static_cast<size_t>(size), data_.size() - static_cast<size_t>(offset));
    std::memcpy(buffer, data_.data() + offset, n);
    return static_cast<int>(n);
}

int DownloadReader::read(uint8_t* buffer, int size) {
    int n = buffer_->readAt(offset_, buffer, size, failed_);
    if (n > 0) offset_ += n;
    return n;
}

// Seeking past the bytes held succeeds, and the next read waits for them. Refusing negatives keeps
// the unsigned cast in readAt valid.
bool DownloadReader::seek(int64_t offset) {
    if (offset < 0) return false;
    offset_ = offset;
    return true;
}

int64_t DownloadReader::size() const {
    int64_t expected = buffer_->expected();
    if (expected >= 0) return expected;
    return buffer_->ended() ? static_cast<int64_t>(buffer_->size()) : -1;
}

}  // namespace bass
