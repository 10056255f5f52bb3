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

BOOST_CLASS_VERSION(Vorlyn::Stations::ArtistDiscoveryArchive, 1)
BOOST_CLASS_TRACKING(Vorlyn::Stations::ArtistDiscoveryArchive, boost::serialization::track_never)

namespace Vorlyn {
namespace Stations {

ArtistDiscovery::ArtistDiscovery(Data* stationsData, std::shared_ptr<StationsEnvironment> environment)
    : NativeApiObject("discoverArtists"),
      StationsStorageObject("stations", "discovery", "obj"),
      mStationsData(stationsData),
      mEnvironment(std::move(environment)) {
    mDataConnection = mStationsData->connect([this](UpdateType type) { onStationsUpdate(type); });
}

ArtistDiscovery::~ArtistDiscovery() = default;

CefRefPtr<CefV8Value> ArtistDiscovery::createJSObject(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                      CefRefPtr<CefV8Context> context) {
    CefRefPtr<ArtistDiscoveryJS> object = new ArtistDiscoveryJS(context, this, mStationsData);
    return object->getV8Object();
}

void ArtistDiscovery::rebuild() {
    mDiscoveryStations.clear();
    const std::vector<StringImpl>& recentlyPlayed = mStationsData->getCategory(L"recentlyPlayed").stationMapIds;
    for (const auto& station : mStationsData->getStations()) {
        const StringImpl& key = station.first;
        if (station.second.seed.type == L"ARTIST" && !mDismissedArtists.count(key) &&
            std::find(recentlyPlayed.begin(), recentlyPlayed.end(), key) == recentlyPlayed.end())
            mDiscoveryStations.push_back(key);
    }
    std::mt19937 generator(static_cast<std::mt19937::result_type>(mEnvironment->secondsSinceEpoch()));
    std::shuffle(mDiscoveryStations.begin(), mDiscoveryStations.end(), generator);
    notifyObservers();
}

void ArtistDiscovery::ignore(const StringImpl& stationKey) {
    mDismissedArtists[stationKey] = mEnvironment->secondsSinceEpoch();
    mDiscoveryStations.erase(std::remove(mDiscoveryStations.begin(), mDiscoveryStations.end(), stationKey),
                             mDiscoveryStations.end());
    if (mDiscoveryStations.size() < kMinimumStations) {
        VORLYN_LOG(Logging::Info, "ArtistDiscovery").setEventName(QStringLiteral("ignore"))
            << "Resetting Artist Discovery all stations have been dismissed";
        mDismissedArtists.clear();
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
    for (const auto& dismissed : mDismissedArtists)
        read.dismissedArtists[dismissed.first] = dismissed.second;
    mDismissedArtists = std::move(read.dismissedArtists);
}

void ArtistDiscovery::serialize(StorageItem& item) { item.writeObject(ArtistDiscoveryArchive{mDismissedArtists}); }

void ArtistDiscovery::resetForCustomer() {
    mDismissedArtists.clear();
    rebuild();
}

void ArtistDiscovery::onStoredValueLoaded() { rebuild(); }

}  // namespace Stations
}  // namespace Vorlyn
