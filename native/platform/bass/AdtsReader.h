#pragma once
// Cuts AAC ADTS frames out of the bytes a user file's read proc gives, finding the frame headers
// itself (after a seek, or past damaged bytes). A read answering 0 keeps the partial frame for the
// next call.
// Thread: one caller at a time; the procs run on the caller's thread.

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "bass/UserFile.h"

namespace bass {

class AdtsReader {
public:
    explicit AdtsReader(std::shared_ptr<UserFile> file) : file_(std::move(file)) {}

    enum class Fetch { Frame, Waiting, Ended };
    // The next whole frame (header included) into `frame`. Ended at the end of the file, and also once
    // more than `maxSkip` bytes were passed over without finding a frame.
    Fetch next(std::vector<uint8_t>& frame, size_t maxSkip = std::numeric_limits<size_t>::max());
    // Forgets the bytes held, after the file was sought elsewhere.
    void restart();

    UserFile& file() { return *file_; }

private:
    std::shared_ptr<UserFile> file_;
    std::vector<uint8_t> buffer_;   // bytes read and not yet framed, from buffer_[start_]
    size_t start_ = 0;
};

}  // namespace bass
