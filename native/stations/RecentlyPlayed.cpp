/*
 * Keeps one last-play time per station in a two-way map, looked up by station and listed by time.
 * Plays, removals, new catalogues and loaded values change the map and then go through commit,
 * which trims, saves, publishes the category through Data and tells observers. A change of
 * customer takes a separate path that does not save.
 */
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

// Both macros specialise boost templates, so they stand outside the namespaces and ahead of the
// code that reads or writes the archive. They also shape the stored form: another version number
// changes what is written.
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
    // Station keys are unique on this side, so a known station gets a new time instead of a second
    // entry. With keepLater, a held time of 200 survives a play at 150; without it, 150 replaces
    // 200.
    if (found == byStation.end())
        byStation.insert(RecentlyPlayed::History::left_value_type(key, time));
    else if (!keepLater || found->second < time)
        byStation.replace_data(found, time);
}

}  // namespace

RecentlyPlayed::RecentlyPlayed(Data* stationsData, std::shared_ptr<StationsEnvironment> environment)
    : NativeApiObject("recentlyPlayed"),
      StationsStorageObject("stations", "recent", "obj"),
      m_stationsData(stationsData),
      m_environment(std::move(environment)) {
    // The scoped connection is declared after m_history and so is destroyed before it: no
    // catalogue signal can reach a history that is already gone.
    m_dataConnection = m_stationsData->connect([this](UpdateType type) { onStationsUpdate(type); });
}

RecentlyPlayed::~RecentlyPlayed() = default;

CefRefPtr<CefV8Value> RecentlyPlayed::createJSObject(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                     CefRefPtr<CefV8Context> context) {
    CefRefPtr<RecentlyPlayedJS> object = new RecentlyPlayedJS(context, this, m_stationsData);
    return object->getV8Object();
}

void RecentlyPlayed::played(const StringImpl& stationKey) {
    // The present time wins even over a later one in the history, as after the clock was set back.
    recordPlay(m_history, stationKey, m_environment->secondsSinceEpoch(), false);
    commit();
}

void RecentlyPlayed::remove(const StringImpl& stationKey) {
    auto& byStation = m_history.by<station_id>();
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
    ids.reserve(m_history.size());
    // Seen from the time side, first is the time and second the station key; the descending order
    // of that side gives most recent first.
    for (const auto& play : m_history.by<play_time>())
        ids.push_back(play.second);
    return ids;
}

void RecentlyPlayed::commit() {
    auto& byTime = m_history.by<play_time>();
    // Trimming comes first, so the saved history and the published category hold the same
    // stations. Of 51 entries the last in descending time, the oldest, goes. The size check keeps
    // std::next from running past the end.
    if (byTime.size() > kMaximumStations)
        byTime.erase(std::next(byTime.begin(), kMaximumStations), byTime.end());
    save();
    if (m_history.empty()) {
        m_stationsData->removeCategory(kRecentlyPlayedId);
    } else {
        Category category;
        category.title = TranslationParser::translateToWString(
            QStringLiteral("tonvik_vorlyn_native_Recently_Played_Station_Category"),
            CustomerInfo::instance().getMarketplaceId());
        category.categoryId = kRecentlyPlayedId;
        category.sortType = L"Most Recent";
        category.stationMapIds = stationIds();
        // Data answers with CategoriesChanged, which onStationsUpdate ignores; reacting to it
        // would make commit call itself again.
        m_stationsData->addCategory(category, L"allStations");
    }
    notifyObservers();
}

void RecentlyPlayed::onStationsUpdate(UpdateType type) {
    // A catalogue without stations is passed over, since the loop below would empty the whole
    // history.
    if (type != DataLoaded || m_stationsData->getStations().empty())
        return;
    auto& byStation = m_history.by<station_id>();
    // The loop header has no increment because erase already answers the entry after the one
    // removed.
    for (auto play = byStation.begin(); play != byStation.end();)
        play = m_stationsData->hasStation(play->first) ? std::next(play) : byStation.erase(play);
    commit();
}

void RecentlyPlayed::deserialize(const StorageItem& item) {
    RecentlyPlayedArchive read;
    item.readObject(read);
    // Held plays are folded into the loaded history: a station stored at 100 and played at 120
    // ends at 120, one held at 90 stays at 100. The result may exceed 50 entries until the next
    // commit.
    for (const auto& play : m_history.by<station_id>())
        recordPlay(read.history, play.first, play.second, true);
    m_history = std::move(read.history);
}

void RecentlyPlayed::serialize(StorageItem& item) { item.writeObject(RecentlyPlayedArchive{m_history}); }

// Does not use commit, which would save the emptied history. The record in Data must go too, or a
// later catalogue would show the former customer's stations again.
void RecentlyPlayed::resetForCustomer() {
    m_history.clear();
    m_stationsData->removeAddedCategory(kRecentlyPlayedId);
    notifyObservers();
}

void RecentlyPlayed::onStoredValueLoaded() { commit(); }

}  // namespace Stations
}  // namespace Vorlyn
