#pragma once
// The user-file procs of one channel, called through the channel's callback gate: once the channel
// is freed no proc runs again, and a read then reads as the end. A proc's answer is checked, so a
// read that claims more bytes than were asked for counts as the end, not as data.
// Thread: any; the procs run on the calling thread.

#include <cstdint>
#include <memory>
#include <optional>

#include "bass/CallbackGate.h"
#include "bass/bass.h"

namespace bass {

class UserFile {
public:
    UserFile(const BASS_FILEPROCS& procs, void* user, std::shared_ptr<CallbackGate> gate);

    static constexpr int64_t kEnd = -1;
    // Bytes copied (1..length), 0 for "nothing yet", kEnd at the end.
    int64_t read(void* buffer, uint32_t length);
    // The length proc's answer; nullopt once the channel is freed.
    std::optional<uint64_t> length();
    bool seek(uint64_t offset);
    // The close proc, once.
    void close();

private:
    BASS_FILEPROCS procs_;
    void* user_;
    std::shared_ptr<CallbackGate> gate_;
    bool closed_ = false;
    bool warned_ = false;
};

}  // namespace bass
