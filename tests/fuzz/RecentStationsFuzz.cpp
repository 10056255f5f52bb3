// Reads arbitrary bytes as a customer's stored recently played stations
// ("<customer>.stations.recent.obj"), the way the renderer reads them when the customer signs in.
// Whatever the bytes, the read must give a history or throw (the storage layer then logs and
// purges the value), never crash, hang or allocate more than the bytes could hold.
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "stations/Data.h"
#include "stations/RecentlyPlayed.h"

namespace {

class ReadHistory : public Vorlyn::Stations::RecentlyPlayed {
public:
    using RecentlyPlayed::RecentlyPlayed;
    using RecentlyPlayed::deserialize;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Vorlyn::StorageItem item(Vorlyn::StorageKey("C1", "stations", "recent", "obj"),
                                   std::vector<char>(data, data + size));
    Vorlyn::Stations::Data model;
    ReadHistory history(&model, Vorlyn::Stations::StationsEnvironment::renderer());
    try {
        history.deserialize(item);
    } catch (const std::exception&) {
    }
    history.stationIds();
    return 0;
}
