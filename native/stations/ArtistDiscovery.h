#pragma once
// The artist-discovery list: artist stations of the catalogue that the customer neither dismissed
// nor played recently, in a random order, offered one after another ("discoverArtists" on the
// stations module). Dismissals are kept per customer with their time; once fewer than six stations
// are left to offer, every dismissal is forgotten and the list starts over. The list itself is
// never stored: it is rebuilt from each new catalogue and from the dismissals as they load.
// Stored form (key "<customer>.stations.discovery.obj"): a boost binary archive of class version 1
// holding the map from station key to the dismissal's time in seconds since 1970 (std::map,
// version 0).
// Thread: the renderer thread (TID_RENDERER).

#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "Util/src/Observable.h"
#include "binding/NativeApiObject.h"
#include "stations/Data.h"
#include "stations/StationsEnvironment.h"
#include "stations/StationsStorageObject.h"

namespace Vorlyn {
namespace Stations {

class ArtistDiscovery : public Api::NativeApiObject,
                        public Observable<boost::signals2::signal<void()>>,
                        public StationsStorageObject {
public:
    // The fewest stations the list offers before it starts over.
    static const size_t kMinimumStations = 6;

    ArtistDiscovery(Data* stationsData, std::shared_ptr<StationsEnvironment> environment);
    ~ArtistDiscovery() override;

    // A new ArtistDiscoveryJS of `context`.
    CefRefPtr<CefV8Value> createJSObject(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                         CefRefPtr<CefV8Context> context) override;

    // Dismisses the station now (it need not be offered, or known at all), takes it off the list,
    // starts over when fewer than six are left, saves and tells.
    void ignore(const StringImpl& stationKey);
    const std::vector<StringImpl>& discoveryStations() const { return m_discoveryStations; }
    // The catalogue's artist stations less the dismissed and the recently played ones, shuffled
    // with a generator seeded by the time in seconds; then tells.
    void rebuild();
    // A new catalogue rebuilds the list.
    void onStationsUpdate(UpdateType type);

protected:
    // The stored dismissals, with those made since the customer changed put over them.
    void deserialize(const StorageItem& item) override;
    void serialize(StorageItem& item) override;
    void resetForCustomer() override;
    void onStoredValueLoaded() override;

private:
    std::map<StringImpl, int64_t> m_dismissedArtists;
    std::vector<StringImpl> m_discoveryStations;
    Data* m_stationsData;
    boost::signals2::scoped_connection m_dataConnection;
    std::shared_ptr<StationsEnvironment> m_environment;
};

}  // namespace Stations
}  // namespace Vorlyn
