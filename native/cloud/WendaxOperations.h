#pragma once
// The vocabulary of the cloud library service's requests: its operations (the last part of the
// URL path and of the target header, and the body's "Operation"), the track types its counts
// distinguish, and the comparison and order of a getTracks filter and sort. Each enumeration has
// its text; a value outside the table has the empty text.
// Thread: any; no state.

#include <string>

#include "Util/src/StringImpl.h"

namespace Vorlyn {
namespace Wendax {

enum Operation {
    CREATE_TRACK = 1,
    GET_UPLOAD_URL = 2,
    DELETE_TRACKS = 3,
    GET_TRACK_IDS_BY_VUNO = 4,
    GET_LIBRARY_COUNTS = 5,
    GET_TRACKS_BY_ID = 6,
    GET_TRACKS = 7,
    GET_ALBUMS = 8,
    GET_ARTISTS = 9,
    GET_GENRES = 10,
    INSERT_TRACKS_BY_VUNO = 11,
    POST_UPDATES = 12,
    SYNC = 13,
    ASSOCIATE_TRACKS_WITH_ALBUM_ART = 14,
    CLEAR_BAD_MATCHES = 15,
    GET_CATALOG_METADATA = 16,
    INSERT_TRACKS_BY_MATCH_ID = 17,
    UPDATE_STORAGE_KEY = 18,
    MARK_BAD_MATCHES = 19,
    MATCH_BY_FINGERPRINT = 20,
    LIST_BAD_MATCHES = 21,
    REPORT_CLIENT_ACTIONS = 22,
    REPORT_EVENT = 23,
};

enum TrackType {
    TRACKS = 1,
    PURCHASED_TRACKS = 2,
    LOCKED_TRACKS = 3,
    IMPORTED_TRACKS = 4,
    NUVEX_TRACKS = 5,
};

enum ComparisonType {
    EQUALS = 1,
    NOT_EQUALS = 2,
    GREATER_THAN = 3,
    LESS_THAN = 4,
};

enum SortOrder {
    ASC = 1,
    DESC = 2,
};

// One condition of getTracks: a tag key ("localFilePath", ...), how it compares, and the value.
struct Filter {
    std::string attributeName;
    ComparisonType comparisonType = EQUALS;
    Foundation::WString attributeValue;
};

// The order of getTracks' results; an empty attribute leaves them unsorted.
struct Sort {
    std::string attribute;
    SortOrder order = ASC;
};

// "createTrack", "getUploadUrl", ... (camel case, as the service names them).
std::wstring operationName(Operation operation);
// "TRACKS", "PURCHASED_TRACKS", "LOCKED_TRACKS", "IMPORTED_TRACKS", "NUVEX_TRACKS".
std::wstring trackTypeName(TrackType type);
// The type of one of those names, matched exactly; TRACKS for any other text.
TrackType trackTypeFromName(const std::wstring& name);
// "EQUALS", "NOT_EQUALS", "GREATER_THAN", "LESS_THAN".
std::wstring comparisonTypeName(ComparisonType type);
// "ASC", "DESC".
std::wstring sortOrderName(SortOrder order);

}  // namespace Wendax
}  // namespace Vorlyn
