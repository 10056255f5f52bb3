#pragma once
// The four counts of the queue the page shows its progress with (successful, total, errors,
// duplicates), counted again whenever the queue or the bridge announces a change; the change
// signal fires when one of them changed.
// Thread: the renderer thread.

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <cstdint>

#include "Util/src/Observable.h"

namespace Vorlyn {
namespace Upload {

class DataMarshall;
class TrackQueue;

class TrackCounts : public Observable<boost::signals2::signal<void()>> {
public:
    TrackCounts(TrackQueue* queue, DataMarshall* marshall);
    TrackCounts(const TrackCounts&) = delete;
    TrackCounts& operator=(const TrackCounts&) = delete;

    void recount();

    int32_t successful = 0;
    int32_t total = 0;
    int32_t errors = 0;
    int32_t duplicates = 0;

private:
    TrackQueue* m_queue;
    boost::signals2::scoped_connection m_queueConnection;
    boost::signals2::scoped_connection m_marshallConnection;
};

}  // namespace Upload
}  // namespace Vorlyn
