/*
 * Keeps one adjusted copy of the station catalogue and, apart from it, records of the categories
 * added from outside. setStationsData overwrites the copy, so the popular artists swap, the added
 * categories and the image keys are worked in again for each catalogue before observers hear of
 * it. addCategory and removeCategory edit the held copy between catalogues and signal
 * CategoriesChanged. Sections refer to categories by identifier alone, so an edit has to keep the
 * category map and the sections' lists in step.
 */
#include "stations/Data.h"

#include <algorithm>

#include "Util/src/LogStream.h"
#include "ipc/CustomerInfo.h"
#include "ipc/TranslationParser.h"

namespace Vorlyn {
namespace Stations {

namespace {

const wchar_t kAllStations[] = L"allStations";
const wchar_t kArtistsAZ[] = L"artistsAZ";
const wchar_t kPopularArtists[] = L"popularArtists";
const wchar_t kArtistSeed[] = L"ARTIST";

bool lists(const std::vector<StringImpl>& ids, const StringImpl& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

Data::Data() : m_v8Data(this) {}

// The signal comes last because observers read the catalogue and may change it from their
// callback: RecentlyPlayed answers DataLoaded with a commit that calls addCategory or
// removeCategory. The image keys are added once to each fresh copy.
void Data::setStationsData(const StationsData& stationsData) {
    m_data = stationsData;
    buildPopularArtistsCategory();
    applyAddedCategories();
    addImageCacheKeys();
    notifyUpdate(DataLoaded);
}

void Data::buildPopularArtistsCategory() {
    Category popular;
    // Keeps the order of allStations and passes over keys without a station: of a, b, c, where
    // only a and c have an ARTIST seed, a and c remain. The loop walks a reference into the
    // category map, so the map may change only after it, in replaceCategory, which drops the new
    // list when there is no artistsAZ.
    for (const StringImpl& key : getAllStationIds()) {
        const auto station = m_data.stations.find(key);
        if (station != m_data.stations.end() && station->second.seed.type == kArtistSeed)
            popular.stationMapIds.push_back(key);
    }
    popular.title = TranslationParser::translateToWString(
        QStringLiteral("tonvik_vorlyn_native_Popular_Artists_Station_Category"), CustomerInfo::instance().getMarketplaceId());
    popular.categoryId = kPopularArtists;
    popular.sortType = L"Popularity";
    replaceCategory(kArtistsAZ, popular);
}

void Data::replaceCategory(const StringImpl& oldId, const Category& category) {
    const auto old = m_data.categories.find(oldId);
    if (old == m_data.categories.end())
        return;
    // The copy can take over the old image, which must be read before the erase below destroys its
    // holder.
    Category replacement = category;
    if (replacement.foregroundImageUrl.empty())
        replacement.foregroundImageUrl = old->second.foregroundImageUrl;
    m_data.categories.erase(old);
    m_data.categories.emplace(replacement.categoryId, replacement);
    // The new identifier goes last even when it equals the old one: replacing b in a, b, c gives
    // a, c, b. A section that already lists the new identifier only loses the old one, so it gains
    // no duplicate.
    for (Section& section : m_data.sections) {
        std::vector<StringImpl>& ids = section.categoryMapIds;
        const auto listed = std::find(ids.begin(), ids.end(), oldId);
        if (listed == ids.end())
            continue;
        ids.erase(listed);
        if (!lists(ids, replacement.categoryId))
            ids.push_back(replacement.categoryId);
    }
}

void Data::addCategoryToSection(const Category& category, const StringImpl& sectionId) {
    for (Section& section : m_data.sections) {
        if (section.sectionId != sectionId)
            continue;
        if (!lists(section.categoryMapIds, category.categoryId))
            section.categoryMapIds.push_back(category.categoryId);
        m_data.categories.emplace(category.categoryId, category);
        return;
    }
    VORLYN_LOG(Logging::Error, "StationsData")
        .setEventName(QStringLiteral("failedToAddCategory"))
        .addMetadata(QStringLiteral("newCategory"), QString::fromStdWString(category.categoryId))
        .addMetadata(QStringLiteral("sectionId"), QString::fromStdWString(sectionId));
}

void Data::applyAddedCategories() {
    for (const auto& added : m_addedCategories)
        applyAddedCategory(added.second);
}

void Data::applyAddedCategory(const AddedCategory& added) {
    // Before the first catalogue an addition would only end in the failedToAddCategory log; its
    // record waits for setStationsData instead.
    if (m_data.categories.empty())
        return;
    if (hasCategory(added.category.categoryId))
        replaceCategory(added.category.categoryId, added.category);
    else
        addCategoryToSection(added.category, added.sectionId);
}

void Data::addCategory(const Category& category, const StringImpl& sectionId) {
    AddedCategory& added = m_addedCategories[category.categoryId];
    added = AddedCategory{category, sectionId};
    if (m_data.categories.empty())
        return;
    applyAddedCategory(added);
    notifyUpdate(CategoriesChanged);
}

void Data::removeCategory(const StringImpl& categoryId) {
    // A category the catalogue does not hold ends the call here, without a signal.
    if (!m_data.categories.erase(categoryId))
        return;
    for (Section& section : m_data.sections) {
        std::vector<StringImpl>& ids = section.categoryMapIds;
        ids.erase(std::remove(ids.begin(), ids.end(), categoryId), ids.end());
    }
    notifyUpdate(CategoriesChanged);
}

void Data::removeAddedCategory(const StringImpl& categoryId) {
    m_addedCategories.erase(categoryId);
    removeCategory(categoryId);
}

void Data::addImageCacheKeys() {
    for (auto& station : m_data.stations) {
        Station& s = station.second;
        s.stationImageUrl = stationImageUrlWithCacheKey(s.stationImageUrl, s.seed.seedId);
    }
}

// Refreshes the script values first, so observers that reach for them do not meet the state before
// the change.
void Data::notifyUpdate(UpdateType type) {
    m_v8Data.refresh();
    notifyObservers(type);
}

bool Data::hasCategory(const StringImpl& categoryId) const { return m_data.categories.count(categoryId) != 0; }

bool Data::hasStation(const StringImpl& stationKey) const { return m_data.stations.count(stationKey) != 0; }

// The reference points into the category map: it ends when that category is replaced or removed,
// or when a new catalogue arrives. Copy what must last longer.
const Category& Data::getCategory(const StringImpl& categoryId) const {
    static const Category none;
    const auto found = m_data.categories.find(categoryId);
    return found == m_data.categories.end() ? none : found->second;
}

const std::vector<StringImpl>& Data::getAllStationIds() const { return getCategory(kAllStations).stationMapIds; }

StringImpl Data::getStationKeyBySeedId(const StringImpl& seedId) const {
    for (const auto& station : m_data.stations)
        if (station.second.seed.seedId == seedId)
            return station.first;
    return StringImpl();
}

}  // namespace Stations
}  // namespace Vorlyn
