/*
 * Builds, reads and edits the JSON texts exchanged between the page, the lyrics service and the
 * disk cache. A request body is made from the page's script value; the tracks already cached can
 * be cut out of such a body, and their stored texts appended to an answer's list. Request, answer
 * and failure lists go through one reader, which skips malformed elements and remembers the
 * original index of the others. Errors are mostly reported by a log record together with an empty
 * result or a marker string.
 */
#include "content/LyricsJsonUtil.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <utility>

#include "Util/src/LogExcerpt.h"
#include "Util/src/LogStream.h"
#include "Json/JsonMembers.h"
#include "Util/src/StringImpl.h"
#include "content/LyricsCache.h"
#include "ipc/CustomerInfo.h"
#include "net/JsonText.h"

namespace Vorlyn {

// These markers are returned in the place of JSON and are not valid JSON themselves, so a caller
// has to compare a result with them before it sends or parses it.
const wchar_t LyricsJsonUtil::kRapidJsonException[] = L"RapidJsonException";
const wchar_t LyricsJsonUtil::kGetOnlyCachedLyrics[] = L"GetOnlyCachedLyrics";

namespace {

const char kRequestList[] = "trackVunosAndMarketplaceList";
const char kResponseList[] = "lyricsResponseList";
const char kFailureList[] = "VYST-FAILURE";
const char kReturnData[] = "vystReturnData";

QString q(const std::string& utf8) { return QString::fromStdString(utf8); }
QString q(const std::wstring& wide) { return QString::fromStdWString(wide); }
std::string utf8(const std::wstring& wide) { return Foundation::utf8FromWide(wide); }
std::wstring wide(const std::string& utf8Text) { return Foundation::wideFromUtf8(utf8Text); }

// `value` is a text the page or the service chose (or a parser's message): an excerpt is logged.
void logError(const char* event, const char* field, const QString& value) {
    VORLYN_LOG(Logging::Error, "LyricsJsonUtil")
        .setEventName(QString::fromLatin1(event))
        .addMetadata(QString::fromLatin1(field), logExcerpt(value));
}

// The deepest nesting of arrays and objects in a JSON text (strings skipped).
size_t nestingDepth(const std::string& text) {
    // For {"a":[1,"]"]} the result is 2: the brace and the bracket open two levels, and the
    // bracket inside the string is skipped.
    size_t depth = 0;
    size_t deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            // A backslash shields exactly one character. In "a\"[" the inner quote therefore does
            // not end the string, and the bracket after it is not counted.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            // The test for a depth above zero keeps the unsigned counter from wrapping round on an
            // unmatched closing bracket.
            --depth;
        }
    }
    return deepest;
}

// Parses `text` with the parser's own stack on the heap; false (logged) when it does not parse.
// Writing and copying a value recurse through its levels, so a text nested deeper than any lyrics
// document is refused as well.
bool parse(const std::string& text, rapidjson::Document& document) {
    document.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
    if (LyricsJsonUtil::checkForParseError(document, text))
        return false;
    // Measured only after a successful parse, so the brackets are known to balance. A text nested
    // exactly kMaxDepth deep still passes.
    if (nestingDepth(text) <= LyricsJsonUtil::kMaxDepth)
        return true;
    VORLYN_LOG(Logging::Error, "LyricsJsonUtil")
        .setEventName(QStringLiteral("lyricsJsonNestingTooDeep"))
        .addMetadata(QStringLiteral("parseInput"), logExcerpt(QByteArray::fromStdString(text)));
    return false;
}

std::string compact(const rapidjson::Value& value) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

// One request entry as the service has always received it, with a blank after each colon.
std::string formatEntry(const std::string& vuno, const std::string& marketplaceId, bool last) {
    // The separating comma belongs to the entry before it, so the caller has to say which entry is
    // the last: "A1" and "M2" give {"vuno": "A1", "marketplaceId": "M2"}, with a comma behind it
    // unless `last` is set.
    return "{\"vuno\": \"" + jsonStringContent(vuno) + "\", \"marketplaceId\": \"" + jsonStringContent(marketplaceId) +
           "\"}" + (last ? "" : ",");
}

std::string formatEntries(const std::vector<LyricsEntry>& entries) {
    // No entries give an empty text, which the caller's brackets turn into a valid empty list.
    std::string text;
    for (size_t i = 0; i < entries.size(); ++i)
        text += formatEntry(utf8(entries[i].vuno), utf8(entries[i].marketplaceId), i + 1 == entries.size());
    return text;
}

// The array under `listKey` of a parsed document; null (logged) when there is none.
const rapidjson::Value* listOf(const rapidjson::Document& document, const char* listKey, const std::wstring& json) {
    // FindMember may be used only on an object, so the type is tested first. The pointer returned
    // leads into `document` and is good only as long as that lives.
    if (document.IsObject()) {
        const auto member = document.FindMember(listKey);
        if (member != document.MemberEnd() && member->value.IsArray())
            return &member->value;
    }
    logError("incorrectLyricsEntryJsonFormatting", "lyricsEntry", q(json));
    return nullptr;
}

// The well-formed entries of the list under `listKey`, each with its index in the list.
std::vector<std::pair<int, LyricsEntry>> indexedEntries(const std::wstring& json, const std::string& listKey) {
    std::vector<std::pair<int, LyricsEntry>> entries;
    try {
        rapidjson::Document document;
        if (!parse(utf8(json), document)) {
            logError("incorrectLyricsEntryJsonFormatting", "lyricsEntry", q(json));
            return entries;
        }
        const rapidjson::Value* list = listOf(document, listKey.c_str(), json);
        if (!list)
            return entries;
        for (rapidjson::SizeType i = 0; i < list->Size(); ++i) {
            LyricsEntry entry = LyricsJsonUtil::getLyricsEntryFromValue((*list)[i]);
            // An empty vuno is how getLyricsEntryFromValue reports a malformed element, so an
            // element whose vuno really is an empty string is dropped too. One bad element does
            // not cost the others.
            if (entry.vuno.empty()) {
                logError("incorrectLyricsEntryJsonFormatting", "lyricsEntry", q(json));
                continue;
            }
            // The index counts skipped elements as well: if the second of three is malformed, the
            // result carries 0 and 2. removeCachedLyricsFromPostData needs these positions to
            // erase the right elements.
            entries.emplace_back(static_cast<int>(i), std::move(entry));
        }
    } catch (const std::exception& e) {
        logError("rapidJsonParsingError", "JsonException", QString::fromLocal8Bit(e.what()));
    }
    return entries;
}

// The string member `name` of `object`; false when it is missing or not a string.
bool readString(const rapidjson::Value& object, const char* name, std::wstring& out) {
    const rapidjson::Value* member = JS::textMember(object, name);
    if (!member)
        return false;
    // Built with its explicit length, so that a zero character inside the JSON string does not cut
    // it short here.
    out = wide(std::string(member->GetString(), member->GetStringLength()));
    return true;
}

std::string customerId() { return CustomerInfo::instance().getCustomerId(); }

}  // namespace

std::wstring LyricsJsonUtil::getPostDataString(CefRefPtr<CefPostData> postData) {
    if (!postData || postData->GetElementCount() == 0)
        return std::wstring();
    CefPostData::ElementVector elements;
    postData->GetElements(elements);
    std::string bytes;
    for (const CefRefPtr<CefPostDataElement>& element : elements) {
        const size_t count = element ? element->GetBytesCount() : 0;
        // Skipping null and zero-length elements also means that &bytes[at] below always refers to
        // an existing byte.
        if (count == 0)
            continue;
        const size_t at = bytes.size();
        bytes.resize(at + count);
        // GetBytes may deliver less than was asked for, and the second resize cuts off the unused
        // tail. With 10 bytes collected, 20 announced and 15 delivered, the buffer grows to 30 and
        // shrinks to 25.
        bytes.resize(at + element->GetBytes(count, &bytes[at]));
    }
    // Decoded only after all elements are joined, since a multi-byte UTF-8 character may be split
    // between two of them.
    return wide(bytes);
}

bool LyricsJsonUtil::checkForParseError(const rapidjson::Document& document, const std::string& input) {
    if (!document.HasParseError())
        return false;
    VORLYN_LOG(Logging::Error, "LyricsJsonUtil")
        .setEventName(QStringLiteral("lyricsParseFailed"))
        .addMetadata(QStringLiteral("parseInput"), logExcerpt(QByteArray::fromStdString(input)))
        .addMetadata(QStringLiteral("errorCode"), static_cast<int>(document.GetParseError()));
    return true;
}

LyricsEntry LyricsJsonUtil::getLyricsEntryFromValue(const rapidjson::Value& value) {
    // The two ids may stand directly in the element or in an object under
    // "trackVunoAndMarketplace". `source` is wherever they are to be read from.
    const rapidjson::Value* source = &value;
    if (value.IsObject()) {
        const auto named = value.FindMember("trackVunoAndMarketplace");
        if (named != value.MemberEnd())
            source = &named->value;
    }
    LyricsEntry entry;
    if (!source->IsObject() || !readString(*source, "vuno", entry.vuno) ||
        !readString(*source, "marketplaceId", entry.marketplaceId)) {
        logError("incorrectJsonFormatting", "lyricsJsonEntry", q(compact(value)));
        // A fresh entry is returned because `entry` may already hold a vuno when only the
        // marketplace id was unreadable, and callers take a filled vuno for success.
        return LyricsEntry();
    }
    // The text is that of the whole element, not of the inner object with the ids. It is what the
    // cache stores and what insertCachedLyricsIntoJson puts back into an answer's list.
    entry.lyricsJson = wide(compact(value));
    return entry;
}

std::vector<LyricsEntry> LyricsJsonUtil::getLyricsEntriesFromPostData(const std::wstring& json, const std::wstring& listKey) {
    std::vector<LyricsEntry> entries;
    for (auto& indexed : indexedEntries(json, utf8(listKey)))
        entries.push_back(std::move(indexed.second));
    return entries;
}

bool LyricsJsonUtil::isFailureResponse(const std::wstring& json) {
    rapidjson::Document document;
    // The presence of the failure key decides, whatever its value is. Text that does not parse is
    // not called a failure here; it goes on to the ordinary reader, which logs it and yields no
    // entries.
    return parse(utf8(json), document) && document.IsObject() && document.HasMember(kFailureList);
}

std::vector<LyricsEntry> LyricsJsonUtil::getLyricsEntriesFromErrorResponse(const std::wstring& json) {
    std::vector<LyricsEntry> entries = getLyricsEntriesFromPostData(json, wide(kFailureList));
    rapidjson::Document document;
    // Without return data there is nothing to hand to the page for the failed tracks, so even
    // well-formed entries are given up.
    if (!parse(utf8(json), document) || !document.IsObject() || !document.HasMember(kReturnData)) {
        logError("incorrectLyricsErrorJsonFormatting", "errorJson", q(json));
        return std::vector<LyricsEntry>();
    }
    const std::wstring returnData = wide(compact(document[kReturnData]));
    for (LyricsEntry& entry : entries)
        entry.lyricsJson = returnData;
    return entries;
}

std::vector<LyricsEntry> LyricsJsonUtil::getLyricsEntriesFromResponse(const std::wstring& json) {
    if (isFailureResponse(json))
        return getLyricsEntriesFromErrorResponse(json);
    return getLyricsEntriesFromPostData(json, wide(kResponseList));
}

std::wstring LyricsJsonUtil::createRequestPostData(CefRefPtr<CefV8Value> value) {
    CefRefPtr<CefV8Value> list;
    // The page may pass the list bare or as a member of an object. The array test comes first
    // because a script array is an object as well; anything else leaves `list` null and yields a
    // request with an empty list.
    if (value && value->IsArray())
        list = value;
    else if (value && value->IsObject() && value->HasValue(CefString(kRequestList)))
        list = value->GetValue(CefString(kRequestList));
    // The length is read before any element: a sparse list of four billion would hold the page.
    int length = list && list->IsArray() ? list->GetArrayLength() : 0;
    if (length > kMaxTracks) {
        VORLYN_LOG(Logging::Error, "LyricsJsonUtil")
            .setEventName(QStringLiteral("lyricsTrackListTooLong"))
            .addMetadata(QStringLiteral("length"), length);
        // A list over the limit is refused as a whole, not shortened; the request built below is
        // still well-formed, with no tracks in it.
        length = 0;
    }
    std::string entries;
    for (int i = 0; i < length; ++i) {
        CefRefPtr<CefV8Value> track = list->GetValue(i);
        std::string vuno;
        std::string marketplaceId;
        if (track && track->IsObject()) {
            CefRefPtr<CefV8Value> v = track->GetValue(CefString("vuno"));
            CefRefPtr<CefV8Value> m = track->GetValue(CefString("marketplaceId"));
            // A missing or non-string id becomes an empty string instead of dropping the track, so
            // the request keeps the length and order of the page's list.
            vuno = v && v->IsString() ? v->GetStringValue().ToString() : std::string();
            marketplaceId = m && m->IsString() ? m->GetStringValue().ToString() : std::string();
        }
        entries += formatEntry(vuno, marketplaceId, i + 1 == length);
    }
    // One track "A1" in "M2" for customer "C3" gives {"trackVunosAndMarketplaceList":[{"vuno":
    // "A1", "marketplaceId": "M2"}],"customerId":"C3"}.
    return wide(std::string("{\"") + kRequestList + "\":[" + entries + "],\"customerId\":\"" +
                jsonStringContent(customerId()) + "\"}");
}

void LyricsJsonUtil::setRequestPostDataToJson(CefRefPtr<CefRequest> request, const CefString& text) {
    VORLYN_LOG(Logging::Debug, "LyricsJsonUtil") << logExcerpt(QString::fromStdWString(text.ToWString()));
    // The body is UTF-8, and the length sent in the header counts its bytes, not its characters:
    // "é" counts as 2.
    const std::string bytes = text.ToString();
    CefRefPtr<CefPostData> postData = CefPostData::Create();
    CefRefPtr<CefPostDataElement> element = CefPostDataElement::Create();
    element->SetToBytes(bytes.size(), bytes.data());
    postData->AddElement(element);
    request->SetPostData(postData);
    CefRequest::HeaderMap headers;
    // SetHeaderMap replaces the whole set, so the headers already on the request are read first
    // and written back with the new one.
    request->GetHeaderMap(headers);
    headers.insert(std::make_pair(CefString("Content-Length"), CefString(std::to_string(bytes.size()))));
    request->SetHeaderMap(headers);
}

std::wstring LyricsJsonUtil::EmptyResponseJson() { return wide(std::string("{\"") + kResponseList + "\":[]}"); }

std::wstring LyricsJsonUtil::createFailureResponse(CefRefPtr<CefPostData> postData, const std::wstring& returnData) {
    // The failed tracks are taken from the request's own body, so that
    // getLyricsEntriesFromErrorResponse can later read from the answer which tracks it concerns.
    const std::vector<LyricsEntry> entries =
        getLyricsEntriesFromPostData(getPostDataString(postData), wide(kRequestList));
    // The default is an empty JSON string, quotes included, so the text built below stays valid
    // when there is no return data or it does not parse.
    std::string returnValue = "\"\"";
    if (!returnData.empty()) {
        const std::string text = utf8(returnData);
        rapidjson::Document document;
        // The return data is inserted as raw JSON, without quoting, so it has to parse on its own
        // first.
        if (parse(text, document))
            returnValue = text;
    }
    return wide(std::string("{\"") + kFailureList + "\":[" + formatEntries(entries) + "],\"" + kReturnData +
                "\": " + returnValue + "}");
}

CefString LyricsJsonUtil::convertJsonToPostData(const rapidjson::Value& value) {
    try {
        return CefString(compact(value));
    } catch (const std::exception& e) {
        logError("rapidJsonParsingError", "convertJsonToPostDataException", QString::fromLocal8Bit(e.what()));
        return CefString(kRapidJsonException);
    }
}

std::vector<std::wstring> LyricsJsonUtil::getCachedLyricsFromPostData(const std::wstring& postData,
                                                                      std::vector<int>& positions) {
    const std::vector<std::pair<int, LyricsEntry>> entries = indexedEntries(postData, kRequestList);
    if (entries.empty()) {
        logError("checkLyricsPostDataAgainstCacheRapidJsonException", "postData", q(postData));
        // An empty or unreadable track list gives a single element holding the marker, with
        // `positions` untouched. Callers have to look for it before they use the elements as
        // lyrics.
        return {kRapidJsonException};
    }
    std::vector<std::wstring> cached;
    for (const auto& indexed : entries) {
        std::wstring text;
        if (LyricsCache::get(indexed.second.vuno, indexed.second.marketplaceId, text)) {
            cached.push_back(text);
            // Positions and texts grow in step and in ascending list order, and the removal that
            // follows depends on that order.
            positions.push_back(indexed.first);
        }
    }
    return cached;
}

std::wstring LyricsJsonUtil::removeCachedLyricsFromPostData(const std::wstring& postData, const std::vector<int>& positions) {
    rapidjson::Document document;
    if (!parse(utf8(postData), document)) {
        logError("incorrectRemoveLyricsJsonFormatting", "lyrics", q(postData));
        return kRapidJsonException;
    }
    if (!document.IsObject() || !document.HasMember(kRequestList) || !document[kRequestList].IsArray())
        return kGetOnlyCachedLyrics;
    rapidjson::Value& list = document[kRequestList];
    for (size_t j = 0; j < positions.size(); ++j) {
        // Each earlier erasure has moved the rest down by one, hence the minus j. For positions 0,
        // 2 and 3 of a, b, c, d, e the indexes used are 0, 1 and 1, which leaves b and e. This
        // holds only for ascending positions without duplicates.
        const rapidjson::SizeType index = static_cast<rapidjson::SizeType>(positions[j] - static_cast<int>(j));
        // A negative difference has become a huge unsigned number, so this one test covers both
        // ends of the range.
        if (index < list.Size())
            list.Erase(list.Begin() + index);
    }
    // Nothing is left to ask of the service, and the marker says so in place of a body with an
    // empty list.
    if (list.Empty())
        return kGetOnlyCachedLyrics;
    // The whole document is written, so members beside the list, such as the customer id, are
    // kept.
    return convertJsonToPostData(document).ToWString();
}

std::vector<std::wstring> LyricsJsonUtil::checkLyricsPostDataAgainstCache(std::wstring& postData) {
    std::vector<int> positions;
    // The positions refer to the text as it came in, so the lookup has to finish before `postData`
    // is overwritten. Afterwards `postData` holds either the reduced request or one of the two
    // markers.
    const std::vector<std::wstring> cached = getCachedLyricsFromPostData(postData, positions);
    postData = removeCachedLyricsFromPostData(postData, positions);
    return cached;
}

std::wstring LyricsJsonUtil::insertCachedLyricsIntoJson(const std::wstring& answer, const std::vector<std::wstring>& cachedTexts) {
    try {
        rapidjson::Document document;
        if (!parse(utf8(answer), document))
            return kRapidJsonException;
        if (!document.IsObject() || !document.HasMember(kResponseList) || !document[kResponseList].IsArray()) {
            VORLYN_LOG(Logging::Error, "LyricsJsonUtil").setEventName(QStringLiteral("incorrectResponseJsonFormatting"));
            return kRapidJsonException;
        }
        for (const std::wstring& text : cachedTexts) {
            rapidjson::Document cached;
            // One cached text that does not parse fails the whole merge; the track is not silently
            // left out of the answer.
            if (!parse(utf8(text), cached))
                return kRapidJsonException;
            // A deep copy into the answer's allocator is needed because `cached` and the memory it
            // owns are gone at the end of this pass.
            rapidjson::Value copy(cached, document.GetAllocator());
            // Cached elements go behind those of the service, so the merged list need not follow
            // the request's order; elements are told apart by the ids they carry.
            document[kResponseList].PushBack(copy, document.GetAllocator());
        }
        return wide(compact(document));
    } catch (const std::exception& e) {
        logError("rapidJsonParsingError", "insertLyricsIntoJsonException", QString::fromLocal8Bit(e.what()));
        return kRapidJsonException;
    }
}

void LyricsJsonUtil::addLyricsPostDataToCache(const std::wstring& answer) {
    const std::vector<LyricsEntry> entries = getLyricsEntriesFromPostData(answer, wide(kResponseList));
    if (entries.empty()) {
        logError("addLyricsPostDataToCacheRapidJsonException", "responseData", q(answer));
        return;
    }
    for (const LyricsEntry& entry : entries) {
        // A refused write is only logged and the loop goes on, so the remaining entries are still
        // stored.
        if (!LyricsCache::add(entry.vuno, entry.marketplaceId, entry.lyricsJson))
            VORLYN_LOG(Logging::Info, "LyricsJsonUtil")
                .setEventName(QStringLiteral("addLyricsPostDataToCacheFailed"))
                .addMetadata(QStringLiteral("lyrics"), logExcerpt(q(entry.lyricsJson)))
                .addMetadata(QStringLiteral("marketplace"), logExcerpt(q(entry.marketplaceId)))
                .addMetadata(QStringLiteral("vuno"), logExcerpt(q(entry.vuno)));
    }
}

std::wstring LyricsJsonUtil::removeLyricsPostDataFromCache(CefRefPtr<CefPostData> postData) {
    const std::wstring text = getPostDataString(postData);
    const std::vector<LyricsEntry> entries = getLyricsEntriesFromPostData(text, wide(kRequestList));
    if (entries.empty()) {
        logError("removeLyricsPostDataFromCacheRapidJsonException", "postData", q(text));
        return kRapidJsonException;
    }
    for (const LyricsEntry& entry : entries) {
        if (!LyricsCache::remove(entry.vuno, entry.marketplaceId))
            VORLYN_LOG(Logging::Info, "LyricsJsonUtil")
                .setEventName(QStringLiteral("addLyricsPostDataToCacheFailed"))
                .addMetadata(QStringLiteral("marketplace"), logExcerpt(q(entry.marketplaceId)))
                .addMetadata(QStringLiteral("vuno"), logExcerpt(q(entry.vuno)));
    }
    // Empty means that the body named at least one usable track, even if the cache refused some
    // deletions; the marker is kept for a body without any.
    return std::wstring();
}

}  // namespace Vorlyn
