// The lyrics documents byte for byte: request post data from page values, the empty and failure
// answers, entries read from requests and answers, cached tracks taken out of a request and merged
// into an answer; identifiers that would break a document's strings, and texts nested deep enough
// to exhaust a stack.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LyricsTestSupport.h"
#include "Util/src/LogExcerpt.h"
#include "Util/src/StringImpl.h"
#include "content/LyricsCache.h"
#include "content/LyricsJsonUtil.h"
#include "ipc/CustomerInfo.h"
#include "support/PageScriptFixture.h"
#include "support/RecordCatcher.h"

using namespace Vorlyn;
using LyricsTest::postDataOf;

namespace {

// Calls the LyricsJsonUtil functions directly and compares their results as UTF-8 text, converting
// with w() on the way in and u8() on the way out. Only the post data tests need a script context;
// the others work on strings, and those that touch the cache hold a LyricsProfile and fill the
// cache first. Failures come back as marker texts such as "RapidJsonException" in the same place
// as a document, so exact comparison tells them apart. Spacing counts too: entries written for a
// request or a failure have a space after the colon, while text that was parsed and written again
// has none.
std::string u8(const std::wstring& text) { return Foundation::utf8FromWide(text); }
std::wstring w(const std::string& text) { return Foundation::wideFromUtf8(text); }

// Needs the fixture's script context because createRequestPostData takes a V8 value, and a test
// can only get one by evaluating script.
class LyricsRequestPostData : public Fixture::PageScriptTest {
protected:
    // Evaluates `code` in the page's context and passes the resulting value straight to
    // createRequestPostData. The check is an EXPECT because ASSERT macros return without a value
    // and cannot be used in a function that returns a string; a script that fails therefore still
    // reaches the call below, with whatever `value` holds.
    std::string postDataOfPage(const std::string& code) {
        CefRefPtr<CefV8Value> value;
        CefRefPtr<CefV8Exception> exception;
        EXPECT_TRUE(m_context->Eval(code, value, exception)) << code;
        return u8(LyricsJsonUtil::createRequestPostData(value));
    }
};

TEST_F(LyricsRequestPostData, IsBuiltFromThePagesTrackListWithTheCustomer) {
    // The first argument is the one that comes out as "customerId" in the expected texts; "M1" and
    // "D1" appear in none of them.
    CustomerInfo::instance().setCustomerInfo("C", "M1", "D1", false, false, 0);
    // The page may pass the bare array or an object holding it under trackVunosAndMarketplaceList,
    // and both give the same document. Only the two known members are copied, so `extra` is
    // dropped, and an object without that list gives an empty one instead of an error.
    const struct {
        const char* page;
        const char* expected;
    } cases[] = {
        {"[{vuno: 'A', marketplaceId: 'M'}, {vuno: 'B', marketplaceId: 'M'}]",
         R"({"trackVunosAndMarketplaceList":[{"vuno": "A", "marketplaceId": "M"},{"vuno": "B", "marketplaceId": "M"}],"customerId":"C"})"},
        {"({trackVunosAndMarketplaceList: [{vuno: 'A', marketplaceId: 'M', extra: 1}]})",
         R"({"trackVunosAndMarketplaceList":[{"vuno": "A", "marketplaceId": "M"}],"customerId":"C"})"},
        {"({other: [{vuno: 'A'}]})", R"({"trackVunosAndMarketplaceList":[],"customerId":"C"})"},
        {"[]", R"({"trackVunosAndMarketplaceList":[],"customerId":"C"})"},
        // Members that are missing or no strings, and elements that are no objects, give empty texts.
        {"[{vuno: 7}, 'A']",
         R"({"trackVunosAndMarketplaceList":[{"vuno": "", "marketplaceId": ""},{"vuno": "", "marketplaceId": ""}],"customerId":"C"})"},
        {"[{vuno: 'S\u00f8', marketplaceId: 'M'}]",
         "{\"trackVunosAndMarketplaceList\":[{\"vuno\": \"S\xc3\xb8\", \"marketplaceId\": \"M\"}],\"customerId\":\"C\"}"},
        // A quote or backslash stays inside its string: no member can be added to a signed request.
        {R"([{vuno: 'A", "customerId": "X', marketplaceId: 'M\\'}])",
         R"({"trackVunosAndMarketplaceList":[{"vuno": "A\", \"customerId\": \"X", "marketplaceId": "M\\"}],"customerId":"C"})"},
        // A sparse list of four billion is refused rather than walked.
        {"(function () { var a = []; a.length = 4294967295; return a; })()",
         R"({"trackVunosAndMarketplaceList":[],"customerId":"C"})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(postDataOfPage(c.page), c.expected) << c.page;

    CustomerInfo::instance().setCustomerInfo("C\"1\\", "M1", "D1", false, false, 0);
    EXPECT_EQ(postDataOfPage("[]"), R"({"trackVunosAndMarketplaceList":[],"customerId":"C\"1\\"})");
}

TEST(LyricsJsonUtil, WritesTheEmptyAndTheFailureAnswers) {
    EXPECT_EQ(u8(LyricsJsonUtil::EmptyResponseJson()), R"({"lyricsResponseList":[]})");
    // The third track has no vuno. It is missing from the expected entries, so a failure names
    // only tracks that can be matched to a request, while the escaped quote in the second one has
    // to survive being read and written again.
    const std::string request =
        R"({"trackVunosAndMarketplaceList":[{"vuno":"A","marketplaceId":"M"},{"vuno":"B\"x","marketplaceId":"M"},{"marketplaceId":"M"}],"customerId":"C"})";
    const std::string entries = R"({"vuno": "A", "marketplaceId": "M"},{"vuno": "B\"x", "marketplaceId": "M"})";
    // Return data is pasted in unchanged, outer spaces included, if it is exactly one JSON value.
    // Anything else would break the surrounding document and is replaced by the empty JSON string:
    // that covers empty text, plain text, and two objects in a row, where the first parses but
    // more follows.
    const struct {
        const char* returnData;
        std::string value;
    } cases[] = {
        {"", "\"\""},
        {"not json", "\"\""},
        {"{\"error\":\"busy\"}", "{\"error\":\"busy\"}"},
        {" [1, 2] ", " [1, 2] "},
        {"{\"a\":1} {\"b\":2}", "\"\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(u8(LyricsJsonUtil::createFailureResponse(postDataOf(request), w(c.returnData))),
                  "{\"VYST-FAILURE\":[" + entries + "],\"vystReturnData\": " + c.value + "}")
            << c.returnData;
    }
    // Null post data is accepted and gives an empty track list, so the failure answer is still a
    // complete document.
    EXPECT_EQ(u8(LyricsJsonUtil::createFailureResponse(nullptr, L"")), R"({"VYST-FAILURE":[],"vystReturnData": ""})");
}

TEST(LyricsJsonUtil, ReadsEntriesFromRequestsAnswersAndFailures) {
    // Six elements, three of them usable. The ids may sit inside trackVunoAndMarketplace or
    // directly on the element, and both forms are read. The number vuno, the text element and the
    // empty vuno are skipped without ending the walk, so the last element is still read.
    const std::string both =
        R"({"lyricsResponseList":[{"trackVunoAndMarketplace":{"vuno":"A","marketplaceId":"M"},"lyrics":"la"},)"
        R"({"vuno":"B","marketplaceId":"M","lyrics":{"lines":["x"]}},{"vuno":5,"marketplaceId":"M"},"text",)"
        R"({"vuno":"","marketplaceId":"M"},{"vuno":"A","marketplaceId":"M","lyrics":"again"}],"other":1})";
    // Created before the call so that it catches the records logged during parsing.
    TestSupport::RecordCatcher records;
    const std::vector<LyricsEntry> entries = LyricsJsonUtil::getLyricsEntriesFromResponse(w(both));
    ASSERT_EQ(entries.size(), 3u);
    // Track A is expected twice: repeated tracks are kept in list order and not merged. lyricsJson
    // is the whole element, ids included, not just its "lyrics" member.
    const struct {
        const char* vuno;
        const char* lyricsJson;
    } expected[] = {
        {"A", R"({"trackVunoAndMarketplace":{"vuno":"A","marketplaceId":"M"},"lyrics":"la"})"},
        {"B", R"({"vuno":"B","marketplaceId":"M","lyrics":{"lines":["x"]}})"},
        {"A", R"({"vuno":"A","marketplaceId":"M","lyrics":"again"})"},
    };
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(u8(entries[i].vuno), expected[i].vuno);
        EXPECT_EQ(u8(entries[i].marketplaceId), "M");
        EXPECT_EQ(u8(entries[i].lyricsJson), expected[i].lyricsJson);
    }
    // The two counts differ because the empty vuno is a string and so passes the type check; it is
    // refused only as an entry. That gives two type records but three entry records, one for each
    // skipped element.
    EXPECT_EQ(records.events("incorrectJsonFormatting").size(), 2u) << "the number vuno and the text element";
    EXPECT_EQ(records.events("incorrectLyricsEntryJsonFormatting").size(), 3u);

    // In a failure answer the lists hold only ids, so the one vystReturnData value becomes the
    // lyricsJson of each failed track. It is written again on the way, which is why {"e" : 1} is
    // expected as {"e":1}.
    const std::string failure = R"({"VYST-FAILURE":[{"vuno": "A", "marketplaceId": "M"},{"vuno": "B", "marketplaceId": "N"}],"vystReturnData": {"e" : 1}})";
    const std::vector<LyricsEntry> failed = LyricsJsonUtil::getLyricsEntriesFromResponse(w(failure));
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_EQ(u8(failed[1].vuno + L"/" + failed[1].marketplaceId + L"/" + failed[1].lyricsJson), R"(B/N/{"e":1})");

    // Each row yields no entries, and the event tells the reasons apart: a failure list without
    // its return data, a list that is not an array, a root that is not an object, and text that
    // does not parse.
    const struct {
        const char* text;
        const char* event;  // why nothing is read
    } empty[] = {
        {R"({"VYST-FAILURE":[{"vuno": "A", "marketplaceId": "M"}]})", "incorrectLyricsErrorJsonFormatting"},
        {R"({"lyricsResponseList":{}})", "incorrectLyricsEntryJsonFormatting"},
        {R"(["lyricsResponseList"])", "incorrectLyricsEntryJsonFormatting"},
        {R"({"lyricsResponseList":[)", "lyricsParseFailed"},
        {"", "lyricsParseFailed"},
    };
    for (const auto& c : empty) {
        // A new catcher for each row, so an event logged for an earlier text cannot satisfy this
        // one.
        TestSupport::RecordCatcher caught;
        EXPECT_TRUE(LyricsJsonUtil::getLyricsEntriesFromResponse(w(c.text)).empty()) << c.text;
        EXPECT_FALSE(caught.events(c.event).empty()) << c.text;
    }
}

TEST(LyricsJsonUtil, TextsThatFailAreLoggedAsExcerpts) {
    // Far longer than an excerpt, so logging the whole text would show up in the size checks
    // below.
    const std::string junk(100000, 'x');
    // Parses correctly but lacks the list asked for, so it takes the second logging path: the
    // parsed document is reported, not the raw input.
    const std::string listless = R"({"other":")" + junk + R"("})";
    const struct {
        std::string text;
        const char* event;
        const char* field;
    } cases[] = {
        {junk, "lyricsParseFailed", "parseInput"},
        {listless, "incorrectLyricsEntryJsonFormatting", "lyricsEntry"},
    };
    for (const auto& c : cases) {
        TestSupport::RecordCatcher records;
        EXPECT_TRUE(LyricsJsonUtil::getLyricsEntriesFromPostData(w(c.text), L"lyricsResponseList").empty());
        const auto logged = records.events(c.event);
        ASSERT_FALSE(logged.empty()) << c.event;
        const QString value = logged[0].metadata().value(c.field).toString();
        // The excerpt must start with the first kLogExcerptChars characters of the text. The next
        // check allows 50 more, which leaves room for a short ending but not for the rest of the
        // 100000.
        EXPECT_TRUE(value.startsWith(QString::fromStdString(c.text.substr(0, kLogExcerptChars)))) << c.event;
        EXPECT_LT(value.size(), kLogExcerptChars + 50) << c.event;
        // Looks at the other records of the call as well, so the long text cannot slip into a
        // message format instead of the metadata field.
        for (const auto& record : records.records())
            EXPECT_LT(record.format().size(), 1000) << record.eventName().toStdString();
    }
}

TEST(LyricsJsonUtil, TextsNestedDeeperThanAnyDocumentAreRefusedWithoutExhaustingTheStack) {
    // Deep enough that a parser or writer using one stack frame per level could run out of stack,
    // which would end the test process instead of failing a check.
    const size_t depth = 100000;
    const std::string open(depth, '[');
    // Well-formed, with each bracket closed, so only a depth limit can refuse it. deepBroken below
    // never closes its brackets and so also covers the way out through a parse error.
    const std::string deepValid = R"({"lyricsResponseList":[{"vuno":"A","marketplaceId":"M","lyrics":)" + open +
                                  std::string(depth, ']') + "}]}";
    const std::string deepBroken = R"({"lyricsResponseList":[)" + open;
    // Pointers keep the loop from copying the two large strings.
    for (const std::string* text : {&deepValid, &deepBroken}) {
        EXPECT_TRUE(LyricsJsonUtil::getLyricsEntriesFromResponse(w(*text)).empty());
        // The deep text is tried first as the answer and then, in the next check, as a cached
        // element, because insertCachedLyricsIntoJson parses both and each parse needs the limit.
        EXPECT_EQ(u8(LyricsJsonUtil::insertCachedLyricsIntoJson(w(*text), {})), "RapidJsonException");
        EXPECT_EQ(u8(LyricsJsonUtil::insertCachedLyricsIntoJson(LyricsJsonUtil::EmptyResponseJson(), {w(*text)})),
                  "RapidJsonException");
        EXPECT_FALSE(LyricsJsonUtil::isFailureResponse(w(*text)));
    }
    // Nesting a lyrics element may really have is taken.
    const std::string nested = R"({"lyricsResponseList":[{"vuno":"A","marketplaceId":"M","lyrics":)" +
                               std::string(100, '[') + std::string(100, ']') + "}]}";
    // The limit must leave room for real documents: here 100 arrays sit inside an element, a list
    // and a root object, 103 levels in all, and the entry is still read.
    EXPECT_EQ(LyricsJsonUtil::getLyricsEntriesFromResponse(w(nested)).size(), 1u);
}

TEST(LyricsJsonUtil, MergesCachedElementsAfterTheServicesOwn) {
    // Cached elements are parsed and appended in the order given, so {"c" : 2} loses its spaces,
    // and other members such as "more" are kept. One cached text that does not parse fails the
    // whole merge: {"c":1} is valid in the third row but is not returned on its own. An answer
    // without a list array fails even when there is nothing to add.
    const struct {
        const char* answer;
        std::vector<std::string> cached;
        const char* expected;
    } cases[] = {
        {R"({"lyricsResponseList":[{"x":1}], "more": true})", {R"({"c":1})", R"( {"c" : 2} )"},
         R"({"lyricsResponseList":[{"x":1},{"c":1},{"c":2}],"more":true})"},
        {R"({"lyricsResponseList":[]})", {}, R"({"lyricsResponseList":[]})"},
        {R"({"lyricsResponseList":[{"x":1}]})", {R"({"c":1})", "RapidJsonException"}, "RapidJsonException"},
        {R"({"lyricsResponseList":{}})", {}, "RapidJsonException"},
        {R"([])", {}, "RapidJsonException"},
        {"<html>", {}, "RapidJsonException"},
    };
    for (const auto& c : cases) {
        std::vector<std::wstring> cached;
        for (const std::string& text : c.cached)
            cached.push_back(w(text));
        EXPECT_EQ(u8(LyricsJsonUtil::insertCachedLyricsIntoJson(w(c.answer), cached)), c.expected) << c.answer;
    }
}

TEST(LyricsJsonUtil, TakesCachedTracksOutOfARequestByTheirPlaceInTheList) {
    LyricsTest::LyricsProfile profile;
    // Only A and C are cached, so B stands for the track that still has to be asked for.
    ASSERT_TRUE(LyricsCache::add(L"A", L"M", L"{\"a\":1}"));
    ASSERT_TRUE(LyricsCache::add(L"C", L"M", L"{\"c\":1}"));
    // Puts a member after the list, so the expected texts also show that the rest of the request
    // survives when tracks are taken out.
    const auto request = [](const std::string& list) {
        return R"({"trackVunosAndMarketplaceList":[)" + list + R"(],"customerId":"C1"})";
    };
    const std::string a = R"({"vuno": "A", "marketplaceId": "M"})";
    const std::string b = R"({"vuno": "B", "marketplaceId": "M"})";
    const std::string c = R"({"vuno": "C", "marketplaceId": "M"})";
    const struct {
        std::string postData;
        std::vector<std::string> cached;
        // Indexes into the list as it was posted. For A, B, C they are 0 and 2; taking out 0 first
        // moves C to 1, so a removal that uses them has to allow for the shift.
        std::vector<int> positions;
        // What checkLyricsPostDataAgainstCache leaves in its argument: the shortened request,
        // "GetOnlyCachedLyrics" when no track is left to ask for, or "RapidJsonException" when the
        // text does not parse. With nothing cached the request is still written again, so its
        // spaces go.
        std::string left;
    } cases[] = {
        {request(a + "," + b + "," + c), {R"({"a":1})", R"({"c":1})"}, {0, 2},
         R"({"trackVunosAndMarketplaceList":[{"vuno":"B","marketplaceId":"M"}],"customerId":"C1"})"},
        {request(b + "," + a), {R"({"a":1})"}, {1},
         R"({"trackVunosAndMarketplaceList":[{"vuno":"B","marketplaceId":"M"}],"customerId":"C1"})"},
        {request(c + "," + a), {R"({"c":1})", R"({"a":1})"}, {0, 1}, "GetOnlyCachedLyrics"},
        // A malformed element keeps its place: the cached track after it is the one taken out.
        {request(R"({"vuno":1},)" + a + "," + b), {R"({"a":1})"}, {1},
         R"({"trackVunosAndMarketplaceList":[{"vuno":1},{"vuno":"B","marketplaceId":"M"}],"customerId":"C1"})"},
        {request(b), {}, {}, R"({"trackVunosAndMarketplaceList":[{"vuno":"B","marketplaceId":"M"}],"customerId":"C1"})"},
        // No well-formed track: nothing to ask, and nothing to merge.
        {request(""), {"RapidJsonException"}, {}, "GetOnlyCachedLyrics"},
        {"not json", {"RapidJsonException"}, {}, "RapidJsonException"},
    };
    for (const auto& cs : cases) {
        std::vector<int> positions;
        // Returns the cached texts in request order and fills `positions` alongside. A single
        // "RapidJsonException" with no position means that no usable track was found, which
        // differs from the empty result for a valid but uncached track.
        const std::vector<std::wstring> cached = LyricsJsonUtil::getCachedLyricsFromPostData(w(cs.postData), positions);
        std::vector<std::string> texts;
        for (const std::wstring& text : cached)
            texts.push_back(u8(text));
        EXPECT_EQ(texts, cs.cached) << cs.postData;
        EXPECT_EQ(positions, cs.positions) << cs.postData;
        std::wstring left = w(cs.postData);
        // Replaces the text in place, so it works on its own copy and cs.postData stays intact for
        // the failure message.
        LyricsJsonUtil::checkLyricsPostDataAgainstCache(left);
        EXPECT_EQ(u8(left), cs.left) << cs.postData;
    }
}

TEST(LyricsJsonUtil, StoresAnAnswersElementsAndRemovesARequestsTracks) {
    LyricsTest::LyricsProfile profile;
    // An answer, not a request, goes in here. Each element is stored whole under its own ids, in
    // either of the two forms, and B is stored although it has no lyrics member.
    LyricsJsonUtil::addLyricsPostDataToCache(
        w(R"({"lyricsResponseList":[{"trackVunoAndMarketplace":{"vuno":"A","marketplaceId":"M"},"lyrics":"la"},{"vuno":"B","marketplaceId":"M"}]})"));
    std::wstring text;
    ASSERT_TRUE(LyricsCache::get(L"A", L"M", text));
    EXPECT_EQ(u8(text), R"({"trackVunoAndMarketplace":{"vuno":"A","marketplaceId":"M"},"lyrics":"la"})");
    ASSERT_TRUE(LyricsCache::get(L"B", L"M", text));

    // The order of the rows matters: the first two must fail and leave A in the cache, and only
    // the last one takes it out. A successful removal returns an empty text, and a request that
    // names no track counts as a failure.
    const struct {
        const char* postData;
        const char* result;
        bool aLeft;
    } cases[] = {
        {R"({"trackVunosAndMarketplaceList":[],"customerId":"C"})", "RapidJsonException", true},
        {"", "RapidJsonException", true},
        {R"({"trackVunosAndMarketplaceList":[{"vuno": "A", "marketplaceId": "M"}],"customerId":"C"})", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(u8(LyricsJsonUtil::removeLyricsPostDataFromCache(postDataOf(c.postData))), c.result) << c.postData;
        EXPECT_EQ(LyricsCache::get(L"A", L"M", text), c.aLeft) << c.postData;
    }
    // No request above named B, so removing A must leave it in place.
    EXPECT_TRUE(LyricsCache::get(L"B", L"M", text));
}

TEST(LyricsJsonUtil, SetsPostDataWithItsByteCount) {
    CefRefPtr<CefRequest> request = CefRequest::Create();
    const std::wstring text = L"{\"vuno\": \"S\u00f8\U0001F3B5\"}";
    LyricsJsonUtil::setRequestPostDataToJson(request, text);
    CefRequest::HeaderMap headers;
    request->GetHeaderMap(headers);
    const std::string bytes = u8(text);
    // Exactly one header is allowed, because the map can hold several values under the same name.
    ASSERT_EQ(headers.count("Content-Length"), 1u);
    EXPECT_EQ(headers.find("Content-Length")->second.ToString(), std::to_string(bytes.size()));
    EXPECT_EQ(u8(LyricsJsonUtil::getPostDataString(request->GetPostData())), bytes);
    // A request without a body reads as empty text, so callers need no null check of their own.
    EXPECT_EQ(LyricsJsonUtil::getPostDataString(nullptr), L"");
}

}  // namespace
