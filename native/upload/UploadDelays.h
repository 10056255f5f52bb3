#pragma once
// The waits of the upload queue, in one table so that tests and the test configuration can
// shorten them: the object-id job's polls (10, 10, 10, 15, 15 s; their number is the number of
// polls), the intake's step between chunks of tracks (250 ms) and the coordinator's step after a
// finished job (1 ms).
// Thread: set once at start-up (or by a test before it starts work); read from any thread.

#include <cstdint>
#include <vector>

namespace Vorlyn {
namespace Upload {

struct UploadDelays {
    std::vector<int64_t> objectIdPollsMs{10000, 10000, 10000, 15000, 15000};
    int64_t intakeChunkMs = 250;
    int64_t coordinatorStepMs = 1;
};

const UploadDelays& uploadDelays();
void setUploadDelays(const UploadDelays& delays);

}  // namespace Upload
}  // namespace Vorlyn
