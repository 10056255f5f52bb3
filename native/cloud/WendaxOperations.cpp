/*
 * Translates between the service's enumerations and the texts that name them. Each table is
 * indexed by position, with value 1 in the first row, so a row added or moved in the middle
 * renames the values after it. nameFrom serves the lookups from value to text; only track types
 * are also read back from text.
 */
#include "cloud/WendaxOperations.h"

#include <iterator>

namespace Vorlyn {
namespace Wendax {

namespace {

// In the order of the enumeration, from 1.
const wchar_t* const kOperationNames[] = {
    L"createTrack", L"getUploadUrl", L"deleteTracks", L"getTrackIdsByVuno", L"getLibraryCounts",
    L"getTracksById", L"getTracks", L"getAlbums", L"getArtists", L"getGenres", L"insertTracksByVuno",
    L"postUpdates", L"sync", L"associateTracksWithAlbumArt", L"clearBadMatches", L"getCatalogMetadata",
    L"insertTracksByMatchId", L"updateStorageKey", L"markBadMatches", L"matchByFingerprint", L"listBadMatches",
    L"reportClientActions", L"reportEvent",
};

const wchar_t* const kTrackTypeNames[] = {L"TRACKS", L"PURCHASED_TRACKS", L"LOCKED_TRACKS", L"IMPORTED_TRACKS",
                                          L"NUVEX_TRACKS"};

const wchar_t* const kComparisonNames[] = {L"EQUALS", L"NOT_EQUALS", L"GREATER_THAN", L"LESS_THAN"};

const wchar_t* const kSortOrderNames[] = {L"ASC", L"DESC"};

// The text of value `value` of a table whose first row is value 1.
template <size_t N>
std::wstring nameFrom(const wchar_t* const (&names)[N], int value) {
    // Value 1 reads row 0. A value of 0, or one past the end such as 5 in a table of four, gives
    // an empty text.
    return value >= 1 && value <= static_cast<int>(N) ? std::wstring(names[value - 1]) : std::wstring();
}

}  // namespace

std::wstring operationName(Operation operation) { return nameFrom(kOperationNames, operation); }

std::wstring trackTypeName(TrackType type) { return nameFrom(kTrackTypeNames, type); }

TrackType trackTypeFromName(const std::wstring& name) {
    // The match is exact, case included: "IMPORTED_TRACKS" is found at index 3 and returned as
    // value 4.
    for (size_t i = 0; i < std::size(kTrackTypeNames); ++i) {
        if (name == kTrackTypeNames[i])
            return static_cast<TrackType>(i + 1);
    }
    return TRACKS;
}

std::wstring comparisonTypeName(ComparisonType type) { return nameFrom(kComparisonNames, type); }

std::wstring sortOrderName(SortOrder order) { return nameFrom(kSortOrderNames, order); }

}  // namespace Wendax
}  // namespace Vorlyn
