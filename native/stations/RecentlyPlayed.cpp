#include "stations/RecentlyPlayed.h"

#include <boost/serialization/split_member.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>

#include <iterator>

#include "Util/src/LogStream.h"
#include "ipc/CustomerInfo.h"
#include "ipc/TranslationParser.h"
#include "stations/RecentlyPlayedJS.h"
#include "storage/MultiIndexReader.h"

namespace Vorlyn {
namespace Stations {

// The stored datum: the history, written in the library's form of the bimap and read back by
// BimapReader, which checks the node references at its end.
struct RecentlyPlayedArchive {
    RecentlyPlayed::History history;

    template <class Archive>
    void save(Archive& archive, const unsigned int /*version*/) const {
        archive << history;
    }
    template <class Archive>
    void load(Archive& archive, const unsigned int /*version*/) {
        BimapReader<RecentlyPlayed::History> reader(history);
        archive >> reader;
    }
    BOOST_SERIALIZATION_SPLIT_MEMBER()
};

}  // namespace Stations
}  // namespace Vorlyn

BOOST_CLASS_VERSION(Vorlyn::Stations::RecentlyPlayedArchive, 1)
BOOST_CLASS_TRACKING(Vorlyn::Stations::RecentlyPlayedArchive, boost::serialization::track_never)

namespace Vorlyn {
namespace Stations {

namespace {

const wchar_t kRecentlyPlayedId[] = L"recentlyPlayed";

// Records a play of `key` at `time` unless the history holds a later one.
void recordPlay(RecentlyPlayed::History& history, const StringImpl& key, int64_t time, bool keepLater) {
    auto& byStation = history.by<RecentlyPlayed::station_id>();
    const auto found = byStation.find(key);
    if (found == byStation.end())
        byStation.insert(RecentlyPlayed::History::left_value_type(key, time));
    else if (!keepLater || found->second < time)
        byStation.replace_data(found, time);
}

}  // namespace

RecentlyPlayed::RecentlyPlayed(Data* stationsData, std::shared_ptr<StationsEnvironment> environment)
    : NativeApiObject("recentlyPlayed"),
      StationsStorageObject("stations", "recent", "obj"),
      mStationsData(stationsData),
      mEnvironment(std::move(environment)) {
    mDataConnection = mStationsData->connect([this](UpdateType type) { onStationsUpdate(type); });
}

RecentlyPlayed::~RecentlyPlayed() = default;

CefRefPtr<CefV8Value> RecentlyPlayed::createJSObject(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                     CefRefPtr<CefV8Context> context) {
    CefRefPtr<RecentlyPlayedJS> object = new RecentlyPlayedJS(context, this, mStationsData);
    return object->getV8Object();
}

void RecentlyPlayed::played(const StringImpl& stationKey) {
    recordPlay(mHistory, stationKey, mEnvironment->secondsSinceEpoch(), false);
    commit();
}

void RecentlyPlayed::remove(const StringImpl& stationKey) {
    auto& byStation = mHistory.by<station_id>();
    const auto found = byStation.find(stationKey);
    if (found == byStation.end()) {
        VORLYN_LOG(Logging::Warning, "RecentlyPlayedStationsApiObject")
            .setEventName(QStringLiteral("stationId not found in history"))
            .addMetadata(QStringLiteral("stationId"), QString::fromStdWString(stationKey));
        return;
    }
    byStation.erase(found);
    commit();
}

std::vector<StringImpl> RecentlyPlayed::stationIds() const {
    std::vector<StringImpl> ids;
    ids.reserve(mHistory.size());
    for (const auto& play : mHistory.by<play_time>())
        ids.push_back(play.second);
    return ids;
}

void RecentlyPlayed::commit() {
    auto& byTime = mHistory.by<play_time>();
    if (byTime.size() > kMaximumStations)
        byTime.erase(std::next(byTime.begin(), kMaximumStations), byTime.end());
    save();
    if (mHistory.empty()) {
        mStationsData->removeCategory(kRecentlyPlayedId);
    } else {
        Category category;
        category.title = TranslationParser::translateToWString(
            QStringLiteral("tonvik_vorlyn_native_Recently_Played_Station_Category"),
            CustomerInfo::instance().getMarketplaceId());
        category.categoryId = kRecentlyPlayedId;
        category.sortType = L"Most Recent";
        category.stationMapIds = stationIds();
        mStationsData->addCategory(category, L"allStations");
    }
    notifyObservers();
}

void RecentlyPlayed::onStationsUpdate(UpdateType type) {
    if (type != DataLoaded || mStationsData->getStations().empty())
        return;
    auto& byStation = mHistory.by<station_id>();
    for (auto play = byStation.begin(); play != byStation.end();)
        play = mStationsData->hasStation(play->first) ? std::next(play) : byStation.erase(play);
    commit();
}

void RecentlyPlayed::deserialize(const StorageItem& item) {
    RecentlyPlayedArchive read;
    item.readObject(read);
    for (const auto& play : mHistory.by<station_id>())
        recordPlay(read.history, play.first, play.second, true);
    mHistory = std::move(read.history);
}

void RecentlyPlayed::serialize(StorageItem& item) { item.writeObject(RecentlyPlayedArchive{mHistory}); }

void RecentlyPlayed::resetForCustomer() {
    mHistory.clear();
    mStationsData->removeAddedCategory(kRecentlyPlayedId);
    notifyObservers();
}

void RecentlyPlayed::onStoredValueLoaded() { commit(); }

}  // namespace Stations
}  // namespace Vorlyn
