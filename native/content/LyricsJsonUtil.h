#pragma once
// Every JSON document of the lyrics feature:
// - the request post data the page side builds from the page's track list and posts to the
//   "lyrics" scheme, {"trackVunosAndMarketplaceList":[{"vuno": "A", "marketplaceId": "M"},...],
//   "customerId":"C"} (the blanks are those of the request as the service has always received it;
//   once cached tracks are taken out the browser re-writes it compactly);
// - the service's answer, {"lyricsResponseList":[element,...]}, each element naming its track by
//   "trackVunoAndMarketplace":{"vuno","marketplaceId"} or by "vuno" and "marketplaceId" of its
//   own, the rest of it (the lyrics) kept whole as compact JSON;
// - the empty answer {"lyricsResponseList":[]};
// - the failure answer the page side makes when a request fails,
//   {"VYST-FAILURE":[entries],"vystReturnData": <the body received, when it is JSON, else "">}.
// Values put into the templated documents are JSON-escaped, so an identifier holding a quote or
// a backslash cannot end its string and add members to a request that is then signed.
// Every text is parsed with the parser's own heap stack, so nesting depth cannot exhaust the
// thread's stack; a text nested deeper than kMaxDepth is refused ("lyricsJsonNestingTooDeep"),
// since writing a value out recurses through its levels.
// Failures are logged (component "LyricsJsonUtil") and give "RapidJsonException" for texts, an
// empty list for entry lists, an entry of three empty texts for one entry. Nothing throws.
// Thread: any; no state. The page side uses it on the renderer thread, the scheme handler on the
// browser's IO thread.

#include <rapidjson/document.h>

#include <string>
#include <vector>

#include "platform/cef/cef_request.h"
#include "platform/cef/cef_v8.h"

namespace Vorlyn {

// One track of a lyrics document: its identity and the compact JSON of the element it was read
// from (for a failure answer, the failure's return data).
struct LyricsEntry {
    std::wstring vuno;
    std::wstring marketplaceId;
    std::wstring lyricsJson;
};

class LyricsJsonUtil {
public:
    // The result text of every operation here that fails.
    static const wchar_t kRapidJsonException[];
    // The post data left when every requested track was found in the cache.
    static const wchar_t kGetOnlyCachedLyrics[];
    // The most tracks taken from one page list; a longer (possibly sparse) list is refused.
    static constexpr int kMaxTracks = 1000;
    // The deepest nesting of arrays and objects taken in a text.
    static constexpr size_t kMaxDepth = 512;

    // Reading.
    // The bytes of every element of the post data, in order, decoded as UTF-8; empty without any.
    static std::wstring getPostDataString(CefRefPtr<CefPostData> postData);
    static LyricsEntry getLyricsEntryFromValue(const rapidjson::Value& value);
    // The well-formed entries of the array under `listKey` ("trackVunosAndMarketplaceList",
    // "lyricsResponseList", "VYST-FAILURE"); elements without a vuno are logged and left out.
    static std::vector<LyricsEntry> getLyricsEntriesFromPostData(const std::wstring& json, const std::wstring& listKey);
    static bool isFailureResponse(const std::wstring& json);
    // The failure answer's entries, each carrying the compact "vystReturnData".
    static std::vector<LyricsEntry> getLyricsEntriesFromErrorResponse(const std::wstring& json);
    // A failure answer's entries, or the entries of "lyricsResponseList".
    static std::vector<LyricsEntry> getLyricsEntriesFromResponse(const std::wstring& json);
    // True, after logging "lyricsParseFailed", when `document` holds a parse error of `input`.
    static bool checkForParseError(const rapidjson::Document& document, const std::string& input);

    // Writing.
    // The request post data of a page value: an array of track objects, or an object holding one
    // under "trackVunosAndMarketplaceList" (anything else gives an empty list), with the
    // signed-in customer's id.
    static std::wstring createRequestPostData(CefRefPtr<CefV8Value> value);
    // One bytes element of UTF-8 `text` as the request's post data, and "Content-Length".
    static void setRequestPostDataToJson(CefRefPtr<CefRequest> request, const CefString& text);
    static std::wstring EmptyResponseJson();
    // The failure answer for every track of `postData`, with `returnData` when it is JSON.
    static std::wstring createFailureResponse(CefRefPtr<CefPostData> postData, const std::wstring& returnData);
    static CefString convertJsonToPostData(const rapidjson::Value& value);

    // Cache work (browser side).
    // The cached texts of the request's tracks in request order, and in `positions` the indexes of
    // those tracks in the request's list. A request naming no well-formed track gives the one
    // text "RapidJsonException".
    static std::vector<std::wstring> getCachedLyricsFromPostData(const std::wstring& postData, std::vector<int>& positions);
    // The post data without the list elements at `positions` (ascending), or "GetOnlyCachedLyrics"
    // when none is left.
    static std::wstring removeCachedLyricsFromPostData(const std::wstring& postData, const std::vector<int>& positions);
    // Both of the above: `postData` becomes what is left to ask; the cached texts are returned.
    static std::vector<std::wstring> checkLyricsPostDataAgainstCache(std::wstring& postData);
    // `answer` with the cached elements appended to its "lyricsResponseList"; "RapidJsonException"
    // when the answer or any cached text does not parse.
    static std::wstring insertCachedLyricsIntoJson(const std::wstring& answer, const std::vector<std::wstring>& cachedTexts);
    // Stores every element of a successful answer in the lyrics cache.
    static void addLyricsPostDataToCache(const std::wstring& answer);
    // Removes every track of the request from the lyrics cache: empty on success,
    // "RapidJsonException" when the request names no track.
    static std::wstring removeLyricsPostDataFromCache(CefRefPtr<CefPostData> postData);
};

}  // namespace Vorlyn
