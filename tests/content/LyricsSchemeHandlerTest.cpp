// The "lyrics" scheme handler's answers that need no network: removals, requests the cache answers
// alone, requests answered locally because they name no track, do not parse or are not addressed
// to the lyrics service, and a service request the engine will not make; each answer read in
// pieces as the engine reads it.
#include <gtest/gtest.h>

#include <string>

#include "LyricsTestSupport.h"
#include "Util/src/StringImpl.h"
#include "content/LyricsCache.h"
#include "content/LyricsRequestSchemeHandler.h"
#include "ipc/Internationalization.h"
#include "support/RecordCatcher.h"
#include "support/CountingCallback.h"

using namespace Vorlyn;
using TestSupport::CountingCallback;
using LyricsTest::postDataOf;

namespace {

// Drives a LyricsRequestSchemeHandler by hand in the order the engine uses: ProcessRequest, then
// GetResponseHeaders, then ReadResponse until it reports the end. ask() does this for one posted
// body and gathers the outcome in an Answer, which the tests compare field by field. The fixture
// sets the domain and puts tracks A and B in the cache before each test, so a request for these
// two can be answered at once, while the uncached track Z forces the handler to decide whether the
// service may be asked.
struct Answer {
    int status = 0;
    std::string body;
    std::string mimeType;
    CefResponse::HeaderMap headers;
    // Starts at a value that no body size equals, so a handler that leaves the length unset fails
    // the comparison.
    int64 length = -1;
    int continued = 0;

    // "(none)" keeps a missing header apart from one that is present but empty. If a name occurs
    // more than once, one of its values is returned.
    std::string header(const char* name) const {
        const auto found = headers.find(name);
        return found == headers.end() ? "(none)" : found->second.ToString();
    }
};

// Posts `body` to `url` as the page side does and reads the answer 5 bytes at a time.
Answer ask(const std::string& url, const std::string& body, const std::string& requestId = "vorlynN-1") {
    CefRefPtr<LyricsRequestSchemeHandler> handler = new LyricsRequestSchemeHandler;
    CefRefPtr<CefRequest> request = CefRequest::Create();
    request->SetURL(url);
    request->SetMethod("POST");
    request->SetPostData(postDataOf(body));
    // The handler has to copy this id into its answer, and the tests compare it there.
    request->SetHeaderMap({{"x-kelq-RequestId", requestId}});
    CefRefPtr<CountingCallback> callback = new CountingCallback;
    EXPECT_TRUE(handler->ProcessRequest(request, callback));
    Answer answer;
    // Read right after ProcessRequest returns, so a count of 1 means that the handler had its
    // answer ready and continued within that call.
    answer.continued = callback->continued;
    CefRefPtr<CefResponse> response = CefResponse::Create();
    CefString redirect;
    handler->GetResponseHeaders(response, answer.length, redirect);
    answer.status = response->GetStatus();
    answer.mimeType = response->GetMimeType().ToString();
    response->GetHeaderMap(answer.headers);
    for (;;) {
        // Smaller than most answers, so the handler must remember how far it has read:
        // "RapidJsonException" has 18 characters and arrives as 5, 5, 5 and 3, followed by a read
        // of 0.
        char piece[5];
        // Starts at -1 so that the check for 0 at the end proves the handler wrote the count
        // itself.
        int read = -1;
        const bool more = handler->ReadResponse(piece, sizeof piece, read, callback);
        // To the engine, true with no bytes means that data will follow later through the
        // callback. These answers are complete before reading starts, so true must come with data,
        // and the first false ends the body.
        EXPECT_EQ(more, read > 0);
        if (!more) {
            EXPECT_EQ(read, 0);
            break;
        }
        answer.body.append(piece, static_cast<size_t>(read));
    }
    return answer;
}

std::string request(const std::string& list) {
    return R"({"trackVunosAndMarketplaceList":[)" + list + R"(],"customerId":"C1"})";
}

const char kA[] = R"({"vuno": "A", "marketplaceId": "M"})";
const char kB[] = R"({"vuno": "B", "marketplaceId": "M"})";
// The cached texts use the two element forms, ids directly on the element and ids nested, so the
// merged answer shows that each one is returned in the form in which it was stored.
const char kCachedA[] = R"({"vuno":"A","marketplaceId":"M","lyrics":"a"})";
const char kCachedB[] = R"({"trackVunoAndMarketplace":{"vuno":"B","marketplaceId":"M"},"lyrics":"b"})";

class LyricsSchemeHandler : public ::testing::Test {
protected:
    void SetUp() override {
        Internationalization::instance().changeDomain(L"www.tarsek.com");
        // The service URLs in the tests contain this derived host. Stopping here if it changes
        // keeps the host checks from failing for an unrelated reason.
        ASSERT_EQ(Internationalization::instance().state().vystDomain, L"vyst.tarsek.com");
        ASSERT_TRUE(LyricsCache::add(L"A", L"M", Foundation::wideFromUtf8(kCachedA)));
        ASSERT_TRUE(LyricsCache::add(L"B", L"M", Foundation::wideFromUtf8(kCachedB)));
    }
    // As a member it is constructed before SetUp runs, so it is in place when the tracks are
    // added, and it lives until the test is over.
    LyricsTest::LyricsProfile m_profile;
};

TEST_F(LyricsSchemeHandler, AnswersLocallyWhatNeedsNoService) {
    const std::string service = "lyrics://vyst.tarsek.com/";
    // B comes before A, as in the request and not in the order in which they were added to the
    // cache.
    const std::string cachedBoth = std::string(R"({"lyricsResponseList":[)") + kCachedB + "," + kCachedA + "]}";
    const struct {
        const char* name;
        std::string url;
        std::string body;
        int status;
        std::string answer;
    } cases[] = {
        {"every track cached", service, request(std::string(kB) + "," + kA), 200, cachedBoth},
        {"every track cached, any host", "lyrics://anywhere.example/", request(kA),
         200, std::string(R"({"lyricsResponseList":[)") + kCachedA + "]}"},
        {"an empty list", service, request(""), 404, "RapidJsonException"},
        {"post data that does not parse", service, "{\"trackVunosAndMarketplaceList\":[", 404, "RapidJsonException"},
        {"no post data", service, "", 404, "RapidJsonException"},
        {"another host", "lyrics://vyst.tarsek.com.example/", request(R"({"vuno": "Z", "marketplaceId": "M"})"), 404,
         "RapidJsonException"},
        {"user info before the host", "lyrics://vyst.tarsek.com@example.org/",
         request(R"({"vuno": "Z", "marketplaceId": "M"})"), 404, "RapidJsonException"},
        {"a removal that is not exactly the removal URL", "lyrics://remove/", request(R"({"vuno": "Z", "marketplaceId": "M"})"),
         404, "RapidJsonException"},
    };
    for (const auto& c : cases) {
        TestSupport::RecordCatcher records;
        // Each row has its own id, so an id left over from another request would be noticed below.
        const Answer answer = ask(c.url, c.body, std::string("id-") + c.name);
        EXPECT_EQ(answer.continued, 1) << c.name;
        EXPECT_EQ(answer.status, c.status) << c.name;
        EXPECT_EQ(answer.body, c.answer) << c.name;
        EXPECT_EQ(answer.length, static_cast<int64>(c.answer.size())) << c.name;
        EXPECT_EQ(answer.mimeType, "application/json; charset=UTF-8") << c.name;
        EXPECT_EQ(answer.header("Content-Length"), std::to_string(c.answer.size())) << c.name;
        EXPECT_EQ(answer.header("Content-Type"), "application/json; charset=UTF-8") << c.name;
        EXPECT_EQ(answer.header("Access-Control-Allow_Origin"), "*") << c.name;
        EXPECT_EQ(answer.header("x-kelq-RequestId"), std::string("id-") + c.name) << c.name;
        // Matching answers alone would not prove this: a request could be sent and its result
        // ignored. The two missing events show that neither sending nor signing was attempted.
        EXPECT_TRUE(records.events("sendCacheRequest").empty()) << c.name << ": nothing is sent";
        EXPECT_TRUE(records.events("noCredentialsFoundForSigning").empty()) << c.name << ": nothing is signed";
    }
}

TEST_F(LyricsSchemeHandler, RemovesThePostedTracksFromTheCache) {
    // A removal that names no track is refused with the failure text instead of passing as a
    // success with nothing to do.
    const Answer refused = ask("lyrics://remove", request(""));
    EXPECT_EQ(refused.status, 404);
    EXPECT_EQ(refused.body, "RapidJsonException");

    const Answer removed = ask("lyrics://remove", request(std::string(kA) + "," + kB), "vorlynN-remove");
    // Success is status 200 with an empty body, while the failure above has 404 and a marker text,
    // so the page can tell them apart by the status alone.
    EXPECT_EQ(removed.status, 200);
    EXPECT_EQ(removed.body, "");
    EXPECT_EQ(removed.header("Content-Length"), "0");
    EXPECT_EQ(removed.header("x-kelq-RequestId"), "vorlynN-remove");
    std::wstring text;
    // Looks in the cache itself, since the empty answer does not say what was removed.
    EXPECT_FALSE(LyricsCache::get(L"A", L"M", text));
    EXPECT_FALSE(LyricsCache::get(L"B", L"M", text));
}

TEST_F(LyricsSchemeHandler, AServiceRequestTheEngineWillNotMakeStillAnswersThePage) {
    TestSupport::RecordCatcher records;
    // Off the engine's threads no URL request can be made.
    const Answer answer = ask("lyrics://vyst.tarsek.com/", request(std::string(kA) + R"(,{"vuno": "Z", "marketplaceId": "M"})"));
    // The callback must still run exactly once. Without it the engine would keep waiting for
    // headers, and the page would get no answer.
    EXPECT_EQ(answer.continued, 1);
    EXPECT_EQ(answer.status, 502);
    EXPECT_EQ(answer.header("Content-Length"), "0");
    // Logged once even though no URL request could be created, so this event marks the attempt to
    // send; the one below records that it came to nothing.
    EXPECT_EQ(records.events("sendCacheRequest").size(), 1u);
    EXPECT_EQ(records.events("noUrlRequestOrCallbackForCustomScheme").size(), 1u);
}

}  // namespace
