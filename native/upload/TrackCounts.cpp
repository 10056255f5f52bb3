#include "upload/TrackCounts.h"

#include "upload/DataMarshall.h"
#include "upload/TrackQueue.h"

namespace Vorlyn {
namespace Upload {

TrackCounts::TrackCounts(TrackQueue* queue, DataMarshall* marshall) : m_queue(queue) {
    m_queueConnection = queue->connect([this] { recount(); });
    m_marshallConnection = marshall->connect([this] { recount(); });
}

void TrackCounts::recount() {
    // Runs after every save: a copy of a queue of thousands of tracks would cost each save more
    // than the save itself.
    int32_t counted[3] = {0, 0, 0};
    const int32_t queued = static_cast<int32_t>(m_queue->inspectAll([&counted](const Track& track) {
        if (track.isSuccessful())
            ++counted[0];
        else if (track.isError())
            ++counted[1];
        else if (track.isDuplicate())
            ++counted[2];
    }));
    const bool changed =
        counted[0] != successful || queued != total || counted[1] != errors || counted[2] != duplicates;
    successful = counted[0];
    total = queued;
    errors = counted[1];
    duplicates = counted[2];
    if (changed)
        notifyObservers();
}

}  // namespace Upload
}  // namespace Vorlyn
