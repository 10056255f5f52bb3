#include "bass/AdtsReader.h"

namespace bass {
namespace {

constexpr uint32_t kReadSize = 4096;
constexpr size_t kHeaderBytes = 7;

// The size of the frame whose ADTS header is at `p`: sync word, layer 0, a valid rate index and a
// frame that holds at least its own header; 0 when `p` holds no header.
size_t frameSizeAt(const uint8_t* p) {
    if (p[0] != 0xFF || (p[1] & 0xF6) != 0xF0 || ((p[2] >> 2) & 0x0F) >= 13) return 0;
    size_t headerSize = (p[1] & 1) ? 7 : 9;
    size_t frameSize = (static_cast<size_t>(p[3] & 0x03) << 11) | (static_cast<size_t>(p[4]) << 3) | (p[5] >> 5);
    return frameSize >= headerSize ? frameSize : 0;
}

}  // namespace

AdtsReader::Fetch AdtsReader::next(std::vector<uint8_t>& frame, size_t maxSkip) {
    size_t skipped = 0;
    for (;;) {
        size_t frameSize = 0;
        while (buffer_.size() - start_ >= kHeaderBytes && (frameSize = frameSizeAt(buffer_.data() + start_)) == 0) {
            ++start_;
            if (++skipped > maxSkip) return Fetch::Ended;
        }
        if (frameSize && buffer_.size() - start_ >= frameSize) {
            frame.assign(buffer_.begin() + static_cast<std::ptrdiff_t>(start_),
                         buffer_.begin() + static_cast<std::ptrdiff_t>(start_ + frameSize));
            start_ += frameSize;
            return Fetch::Frame;
        }
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
        size_t had = buffer_.size();
        buffer_.resize(had + kReadSize);
        int64_t n = file_->read(buffer_.data() + had, kReadSize);
        buffer_.resize(had + static_cast<size_t>(n > 0 ? n : 0));
        if (n == UserFile::kEnd) return Fetch::Ended;
        if (n == 0) return Fetch::Waiting;
    }
}

void AdtsReader::restart() {
    buffer_.clear();
    start_ = 0;
}

}  // namespace bass
