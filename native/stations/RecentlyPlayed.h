#pragma once
// The customer's recently played stations: the 50 most recently played, each with the time of its
// last play, shown in the catalogue as the category "recentlyPlayed" (most recent first) of the
// section "allStations" ("recentlyPlayed" on the stations module). Stations the catalogue no
// longer has leave the history with each new catalogue.
// Stored form (key "<customer>.stations.recent.obj"): a boost binary archive of class version 1
// holding the history as boost.bimap writes it (version 0, with its multi-index core at version
// 2): station key and time of each play in seconds since 1970, in station-key order.
// Thread: the renderer thread (TID_RENDERER).

#include <boost/bimap.hpp>
#include <boost/bimap/multiset_of.hpp>
#include <boost/bimap/set_of.hpp>
#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Util/src/Observable.h"
#include "binding/NativeApiObject.h"
#include "stations/Data.h"
#include "stations/StationsEnvironment.h"
#include "stations/StationsStorageObject.h"

namespace Vorlyn {
namespace Stations {

class RecentlyPlayed : public Api::NativeApiObject,
                       public Observable<boost::signals2::signal<void()>>,
                       public StationsStorageObject {
public:
    struct station_id {};
    struct play_time {};
    // Left: the station keys; right: the time of each one's last play, most recent first.
    typedef boost::bimap<boost::bimaps::set_of<boost::bimaps::tagged<StringImpl, station_id>>,
                         boost::bimaps::multiset_of<boost::bimaps::tagged<int64_t, play_time>, std::greater<int64_t>>>
        History;

    // The most stations the history keeps.
    static const size_t kMaximumStations = 50;

    RecentlyPlayed(Data* stationsData, std::shared_ptr<StationsEnvironment> environment);
    ~RecentlyPlayed() override;

    // A new RecentlyPlayedJS of `context`.
    CefRefPtr<CefV8Value> createJSObject(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                         CefRefPtr<CefV8Context> context) override;

    // Records a play of the station now (the catalogue is not asked) and commits.
    void played(const StringImpl& stationKey);
    // Forgets the station and commits; an unknown one is logged ("stationId not found in history")
    // and changes nothing.
    void remove(const StringImpl& stationKey);
    // The history's station keys, most recent first.
    std::vector<StringImpl> stationIds() const;
    // Keeps the 50 most recent, saves, puts the category into the catalogue (or takes it out when
    // the history is empty) and tells.
    void commit();
    // A new catalogue with stations drops the stations it lacks from the history.
    void onStationsUpdate(UpdateType type);

protected:
    // The stored history, with the plays made since the customer changed put over it (the later
    // time of a station wins).
    void deserialize(const StorageItem& item) override;
    void serialize(StorageItem& item) override;
    void resetForCustomer() override;
    void onStoredValueLoaded() override;

private:
    History m_history;
    Data* m_stationsData;
    boost::signals2::scoped_connection m_dataConnection;
    std::shared_ptr<StationsEnvironment> m_environment;
};

}  // namespace Stations
}  // namespace Vorlyn
