/*
 * Keeps a shuffled list of artist stations to offer and a map of the ones dismissed. The list is
 * derived: rebuild computes it afresh from the catalogue, the recently played category and the
 * dismissals, and runs after a catalogue load, a load of stored dismissals, a customer reset or a
 * start-over. Only the dismissals go through the archive struct into storage. Observers are told
 * after each change to the list, so they read it back from here.
 */
#include "stations/ArtistDiscovery.h"

#include <boost/serialization/map.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>

#include <algorithm>
#include <random>

#include "Util/src/LogStream.h"
#include "stations/ArtistDiscoveryJS.h"

namespace Vorlyn {
namespace Stations {

// The stored datum: the dismissals.
struct ArtistDiscoveryArchive {
    std::map<StringImpl, int64_t> dismissedArtists;

    template <class Archive>
    void serialize(Archive& archive, const unsigned int /*version*/) {
        archive& dismissedArtists;
    }
};

}  // namespace Stations
}  // namespace Vorlyn

// The class version is written into the archive. serialize reads every version alike, so a change
// to the stored fields needs a new number here and a branch there.
BOOST_CLASS_VERSION(Vorlyn::Stations::ArtistDiscoveryArchive, 1)
BOOST_CLASS_TRACKING(Vorlyn::Stations::ArtistDiscoveryArchive, boost::serialization::track_never)

namespace Vorlyn {
namespace Stations {

ArtistDiscovery::ArtistDiscovery(Data* stationsData, std::shared_ptr<StationsEnvironment> environment)
    : NativeApiObject("discoverArtists"),
      StationsStorageObject("stations", "discovery", "obj"),
      m_stationsData(stationsData),
      m_environment(std::move(environment)) {
    m_dataConnection = m_stationsData->connect([this](UpdateType type) { onStationsUpdate(type); });
}

ArtistDiscovery::~ArtistDiscovery() = default;

CefRefPtr<CefV8Value> ArtistDiscovery::createJSObject(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                      CefRefPtr<CefV8Context> context) {
    CefRefPtr<ArtistDiscoveryJS> object = new ArtistDiscoveryJS(context, this, m_stationsData);
    return object->getV8Object();
}

void ArtistDiscovery::rebuild() {
    m_discoveryStations.clear();
    const std::vector<StringImpl>& recentlyPlayed = m_stationsData->getCategory(L"recentlyPlayed").stationMapIds;
    for (const auto& station : m_stationsData->getStations()) {
        const StringImpl& key = station.first;
        // The recently played keys are searched linearly, so this test comes last, after the
        // cheaper ones.
        if (station.second.seed.type == L"ARTIST" && !m_dismissedArtists.count(key) &&
            std::find(recentlyPlayed.begin(), recentlyPlayed.end(), key) == recentlyPlayed.end())
            m_discoveryStations.push_back(key);
    }
    // The seed has one-second resolution: two rebuilds within the same second over the same
    // candidates give the same order.
    std::mt19937 generator(static_cast<std::mt19937::result_type>(m_environment->secondsSinceEpoch()));
    std::shuffle(m_discoveryStations.begin(), m_discoveryStations.end(), generator);
    notifyObservers();
}

void ArtistDiscovery::ignore(const StringImpl& stationKey) {
    m_dismissedArtists[stationKey] = m_environment->secondsSinceEpoch();
    m_discoveryStations.erase(std::remove(m_discoveryStations.begin(), m_discoveryStations.end(), stationKey),
                             m_discoveryStations.end());
    // With seven offered, one dismissal leaves six and nothing more happens; the next leaves five,
    // so all dismissals go, including the one just made, and that station can be offered again.
    if (m_discoveryStations.size() < kMinimumStations) {
        VORLYN_LOG(Logging::Info, "ArtistDiscovery").setEventName(QStringLiteral("ignore"))
            << "Resetting Artist Discovery all stations have been dismissed";
        m_dismissedArtists.clear();
        rebuild();
    }
    save();
    notifyObservers();
}

void ArtistDiscovery::onStationsUpdate(UpdateType type) {
    if (type == DataLoaded)
        rebuild();
}

void ArtistDiscovery::deserialize(const StorageItem& item) {
    ArtistDiscoveryArchive read;
    item.readObject(read);
    // Entries already in memory win: a key dismissed at 100 in storage and at 200 here keeps 200.
    for (const auto& dismissed : m_dismissedArtists)
        read.dismissedArtists[dismissed.first] = dismissed.second;
    m_dismissedArtists = std::move(read.dismissedArtists);
}

void ArtistDiscovery::serialize(StorageItem& item) { item.writeObject(ArtistDiscoveryArchive{m_dismissedArtists}); }

void ArtistDiscovery::resetForCustomer() {
    m_dismissedArtists.clear();
    rebuild();
}

void ArtistDiscovery::onStoredValueLoaded() { rebuild(); }

}  // namespace Stations
}  // namespace Vorlyn
