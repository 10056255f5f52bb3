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
    int32_t counted[3] = {0, 0, 0};
    for (const auto& entry : m_queue->tracks()) {
        const Track& track = *entry.second;
        if (track.isSuccessful())
            ++counted[0];
        else if (track.isError())
            ++counted[1];
        else if (track.isDuplicate())
            ++counted[2];
    }
    const int32_t queued = static_cast<int32_t>(m_queue->tracks().size());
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
