// Reads arbitrary bytes as a customer's stored upload queue ("<customer>.upload.data.obj"), the
// way the renderer reads it when the customer signs in, then ends the load as the storage layer
// does (with no store, so no tracks of their own are listed and the earlier form's are kept).
// Whatever the bytes, the read must give a queue (with what was read before a failure) or throw
// (the storage layer then logs and purges the value), never crash, hang or allocate more than the
// bytes could hold; every queued path keeps a track.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <vector>

#include "upload/TrackQueue.h"

namespace {

class ReadQueue : public Vorlyn::Upload::TrackQueue {
public:
    using TrackQueue::deserialize;
    using TrackQueue::onDataLoaded;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Vorlyn::StorageItem item(Vorlyn::StorageKey("C1", "upload", "data", "obj"),
                                   std::vector<char>(data, data + size));
    ReadQueue queue;
    try {
        queue.deserialize(item);
    } catch (const std::exception&) {
    }
    queue.onDataLoaded();
    for (const auto& entry : queue.tracks())
        if (!entry.second)
            std::abort();
    return 0;
}
