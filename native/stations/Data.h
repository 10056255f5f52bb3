#pragma once
// The station catalogue of the renderer: the last catalogue taken, with the program's own
// adjustments (a "popularArtists" category in place of "artistsAZ", image cache keys on the
// station images), the categories the personal lists add to it, and its script values per
// context. Every change ends with the update signal: DataLoaded after a new catalogue,
// CategoriesChanged after a list's category came or went. Lookups of what the catalogue lacks
// answer empty values and never add anything.
// Log component "StationsData".
// Thread: the renderer thread (TID_RENDERER).

#include <boost/signals2/signal.hpp>

#include <map>
#include <vector>

#include "Util/src/Observable.h"
#include "stations/StationsData.h"
#include "stations/V8Data.h"

namespace Vorlyn {
namespace Stations {

enum UpdateType { DataLoaded = 1, CategoriesChanged = 2 };

class Data : public Observable<boost::signals2::signal<void(UpdateType)>> {
public:
    Data();
    Data(const Data&) = delete;
    Data& operator=(const Data&) = delete;

    // Takes a new catalogue (one parseStationsData accepted), adjusts it and applies the added
    // categories.
    void setStationsData(const StationsData& stationsData);
    // Records `category` for `sectionId` (replacing a record of its identifier) and, while a
    // catalogue is held, applies it at once. Later catalogues apply it too.
    void addCategory(const Category& category, const StringImpl& sectionId);
    // Takes the category out of the catalogue and out of its sections' lists; its record stays, so
    // a later catalogue shows it again.
    void removeCategory(const StringImpl& categoryId);
    // As removeCategory, and forgets the record: the category is gone for later catalogues too.
    void removeAddedCategory(const StringImpl& categoryId);
    // Lists the category last in the first section of that identifier (unless the section lists
    // it already) and adds it to the catalogue (unless one of its identifier is there). A section
    // the catalogue lacks is logged ("failedToAddCategory") and changes nothing.
    void addCategoryToSection(const Category& category, const StringImpl& sectionId);
    // Puts `category` in place of the category `oldId` (when the catalogue has one): its image
    // when it has none, its place in the catalogue, and in every section listing `oldId` the new
    // identifier last.
    void replaceCategory(const StringImpl& oldId, const Category& category);

    bool hasCategory(const StringImpl& categoryId) const;
    bool hasStation(const StringImpl& stationKey) const;
    // The catalogue's category, or an empty one (shared).
    const Category& getCategory(const StringImpl& categoryId) const;
    // The station keys of "allStations"; empty without that category.
    const std::vector<StringImpl>& getAllStationIds() const;
    const std::map<StringImpl, Category>& getCategories() const { return m_data.categories; }
    const std::map<StringImpl, Station>& getStations() const { return m_data.stations; }
    const std::vector<Section>& getSections() const { return m_data.sections; }
    // The key of the first station, in key order, whose seed identifier is `seedId`; empty when
    // there is none.
    StringImpl getStationKeyBySeedId(const StringImpl& seedId) const;

    void addContext(CefRefPtr<CefV8Context> context) { m_v8Data.addContext(context); }
    void removeContext(CefRefPtr<CefV8Context> context) { m_v8Data.removeContext(context); }
    const V8Data& getV8Data() const { return m_v8Data; }

private:
    struct AddedCategory {
        Category category;
        StringImpl sectionId;
    };

    void buildPopularArtistsCategory();
    void applyAddedCategories();
    void applyAddedCategory(const AddedCategory& added);
    void addImageCacheKeys();
    void notifyUpdate(UpdateType type);

    StationsData m_data;
    std::map<StringImpl, AddedCategory> m_addedCategories;
    V8Data m_v8Data;
};

}  // namespace Stations
}  // namespace Vorlyn
