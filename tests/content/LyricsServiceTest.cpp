// The "lyrics" scheme against the stand-in's lyrics service, with the engine's browser-side threads
// in this process: uncached tracks forwarded signed with the merged answer served, the service's
// failures passed on, answers too long refused, a change of store domain followed, and a cancelled
// page request.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <string>

#include "LyricsTestSupport.h"
#include "Util/src/LogExcerpt.h"
#include "Util/src/StringImpl.h"
#include "content/LyricsCache.h"
#include "content/LyricsRequestSchemeHandler.h"
#include "ipc/Internationalization.h"
#include "net/CredentialsFixture.h"
#include "net/NoRetryPolicy.h"
#include "net/RequestRecorder.h"
#include "support/RecordCatcher.h"

using namespace Vorlyn;
using NetTest::Recorder;

namespace {

QJsonArray received() {
    return QJsonDocument::fromJson(QByteArray::fromStdString(NetTest::standinGet("/standin/received/lyrics"))).array();
}

// `list` goes between the brackets as it is, so a caller with several tracks puts the commas in
// itself: `track("A") + "," + track("B")`.
std::string request(const std::string& list) {
    return R"({"trackVunosAndMarketplaceList":[)" + list + R"(],"customerId":"C1"})";
}

// The space after each colon is deliberate input: the forwarded body is expected without it, so
// the tracks are written out anew rather than copied from the page's text.
std::string track(const char* vuno) { return std::string(R"({"vuno": ")") + vuno + R"(", "marketplaceId": "M"})"; }

class LyricsService : public ::testing::Test {
protected:
    // gtest builds the members before this runs, so the credentials are saved with the fixture's
    // profiles already in place. The store domain belongs to a process-wide instance that one test
    // moves to another country; setting it here keeps the tests independent of their order.
    void SetUp() override {
        DeviceCredentials::saveCredentials(Fixture::testDeviceToken(), Fixture::testSigningKey());
        Internationalization::instance().changeDomain(L"www.tarsek.com");
    }

    // Posts `body` to `url` as the page side does.
    Recorder::Report ask(const std::string& url, const std::string& body) {
        CefRefPtr<CefRequest> outgoing = CefRequest::Create();
        outgoing->SetURL(url);
        outgoing->SetMethod("POST");
        outgoing->SetPostData(LyricsTest::postDataOf(body));
        outgoing->SetHeaderMap({{"x-kelq-RequestId", "vorlynN-service"}});
        CefRefPtr<Recorder> client = new Recorder;
        NetTest::start(outgoing, client, new NoRetryPolicy);
        // An EXPECT, since gtest's ASSERT macros return without a value and cannot be used in a
        // function that returns one. After a timeout the empty report goes back, so the caller's
        // comparisons fail instead of reading past an empty list.
        EXPECT_TRUE(client->waitForReport()) << url;
        return client->reports().empty() ? Recorder::Report{} : client->reports()[0];
    }
    // The "(none)" marker keeps a header that is absent apart from one that is present with an
    // empty value.
    static std::string header(const Recorder::Report& report, const char* name) {
        const auto found = report.headers.find(name);
        return found == report.headers.end() ? "(none)" : found->second.ToString();
    }

    // Members are destroyed in reverse order: the schemes go first, while the profile and the
    // credentials still exist.
    Fixture::CredentialsProfile m_credentials;
    LyricsTest::LyricsProfile m_profile;
    NetTest::RegisteredSchemes m_schemes;
};

TEST_F(LyricsService, ForwardsTheUncachedTracksSignedAndServesTheAnswerWithTheCachedOnes) {
    const std::string cachedB = R"({"vuno":"B","marketplaceId":"M","lyrics":"kept"})";
    // B's text says "kept", unlike the "Lyrics of ..." of the service's answers, so finding it in
    // the merged answer shows that it came from the cache.
    ASSERT_TRUE(LyricsCache::add(L"B", L"M", Foundation::wideFromUtf8(cachedB)));
    const Recorder::Report first = ask("lyrics://vyst.tarsek.com/", request(track("A") + "," + track("B") + "," + track("C")));
    EXPECT_EQ(first.status, 200);
    // The service's records come first and the cached ones after them, so A, B, C is answered as
    // A, C, B. The two service records differ in shape: A names its track in a nested object, C at
    // the top level.
    const std::string merged = R"({"lyricsResponseList":[{"lyrics":"Lyrics of A","trackVunoAndMarketplace":{"marketplaceId":"M","vuno":"A"}},)"
                               R"({"lyrics":"Lyrics of C","marketplaceId":"M","vuno":"C"},)" +
                               cachedB + "]}";
    EXPECT_EQ(first.body, merged);
    // The length has to be that of the merged text, which is longer than what the service sent.
    EXPECT_EQ(header(first, "Content-Length"), std::to_string(merged.size()));
    const QJsonArray sent = received();
    // Both uncached tracks travel in one request; B is missing from its body and `customerId` is
    // kept.
    ASSERT_EQ(sent.size(), 1);
    const QJsonObject one = sent.at(0).toObject();
    EXPECT_EQ(one["host"].toString(), "vyst.tarsek.com");
    EXPECT_EQ(one["body"].toString().toStdString(),
              R"({"trackVunosAndMarketplaceList":[{"vuno":"A","marketplaceId":"M"},{"vuno":"C","marketplaceId":"M"}],"customerId":"C1"})");
    const QJsonObject headers = one["headers"].toObject();
    EXPECT_EQ(headers["Origin"].toString(), "www.tarsek.com");
    EXPECT_EQ(headers["referer"].toString(), "www.tarsek.com/gp/tonvik/cloud/mp3/webapp");
    EXPECT_EQ(headers["Content-Encoding"].toString(), "qel-1.0");

    // The answer was stored: asking again sends nothing.
    const Recorder::Report again = ask("lyrics://vyst.tarsek.com/", request(track("C") + "," + track("A")));
    // Now everything comes from the cache, in the order asked: C, then A. It also shows that both
    // record shapes were recognised when they were stored.
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body, R"({"lyricsResponseList":[{"lyrics":"Lyrics of C","marketplaceId":"M","vuno":"C"},)"
                          R"({"lyrics":"Lyrics of A","trackVunoAndMarketplace":{"marketplaceId":"M","vuno":"A"}}]})");
    EXPECT_EQ(received().size(), 1);
}

TEST_F(LyricsService, TheServicesFailuresArePassedOnAndNothingIsStored) {
    // The middle case is a success whose body is not JSON: the status stays 200, but the page
    // reads the error's name. The last is a well-formed list under a 404, which has to reach the
    // page unchanged and still stay out of the cache.
    const struct {
        const char* answer;
        int status;
        const char* body;
    } cases[] = {
        {"500:busy", 500, "busy"},
        {"200:<html>", 200, "RapidJsonException"},
        {"404:{\"lyricsResponseList\":[{\"vuno\":\"F\",\"marketplaceId\":\"M\"}]}", 404,
         "{\"lyricsResponseList\":[{\"vuno\":\"F\",\"marketplaceId\":\"M\"}]}"},
    };
    // Each case asks for the same track. That works only because nothing is stored: a cached F
    // would be served without a request, and the next scripted answer would go unused.
    for (const auto& c : cases) {
        // The engine hands the body over decoded: an encoding the service named is not passed on.
        ASSERT_TRUE(NetTest::standinScript("lyrics", {c.answer}, {"Content-Encoding:identity"}));
        const Recorder::Report report = ask("lyrics://vyst.tarsek.com/", request(track("F")));
        EXPECT_EQ(report.status, c.status) << c.answer;
        EXPECT_EQ(report.body, c.body) << c.answer;
        // For "<html>" the length is 18, that of "RapidJsonException", and not the 6 bytes the
        // service sent.
        EXPECT_EQ(header(report, "Content-Length"), std::to_string(std::string(c.body).size())) << c.answer;
        EXPECT_EQ(header(report, "Content-Encoding"), "(none)") << c.answer;
        std::wstring text;
        EXPECT_FALSE(LyricsCache::get(L"F", L"M", text)) << c.answer;
    }
}

TEST_F(LyricsService, AnswersPastTheBoundAreRefusedAtOnceWithOneShortLine) {
    for (const char* body : {"lyrics-50mb", "junk-50mb"}) {
        TestSupport::RecordCatcher records;
        ASSERT_TRUE(NetTest::standinScript("lyrics", {std::string("200~") + body}));
        const Recorder::Report report = ask("lyrics://vyst.tarsek.com/", request(track("F")));
        // The service's own 200 is replaced, and no part of the long body is handed on.
        EXPECT_EQ(report.status, 502) << body;
        EXPECT_EQ(report.body, "") << body;
        std::wstring text;
        EXPECT_FALSE(LyricsCache::get(L"F", L"M", text)) << body;
        const auto refused = records.events("lyricsAnswerTooLarge");
        ASSERT_EQ(refused.size(), 1u) << body;
        // The logged limit is compared with the handler's own constant, so the bound can be
        // changed in one place.
        EXPECT_EQ(refused[0].metadata().value("limit").toULongLong(), LyricsRequestSchemeHandler::kMaxAnswerBytes);
        // Checks every record caught, not just the refusal, so that no other log line carries a
        // piece of the huge body.
        for (const auto& record : records.records())
            EXPECT_LT(record.format().size(), 1000) << body << ": " << record.eventName().toStdString();
        EXPECT_TRUE(records.events("lyricsParseFailed").empty()) << body << ": nothing of it was parsed";
    }
}

TEST_F(LyricsService, AFailedAnswerIsLoggedAsAnExcerpt) {
    const std::string body(5000, 'e');
    ASSERT_TRUE(NetTest::standinScript("lyrics", {"500:" + body}));
    TestSupport::RecordCatcher records;
    const Recorder::Report report = ask("lyrics://vyst.tarsek.com/", request(track("G")));
    EXPECT_EQ(report.status, 500);
    EXPECT_EQ(report.body, body) << "the page still gets the whole answer";
    const auto failed = records.events("lyricsSchemeRequestFailed");
    ASSERT_EQ(failed.size(), 1u);
    // The expected text is made with `logExcerpt` itself, so the test holds whatever length an
    // excerpt has. Only the log is shortened; the page's copy keeps all 5000 characters.
    EXPECT_EQ(failed[0].metadata().value("postData").toString().toStdString(),
              logExcerpt(QByteArray::fromStdString(body)).toStdString());
}

TEST_F(LyricsService, RequestsGoToTheLyricsServiceOfTheCurrentStoreDomainOnly) {
    Internationalization::instance().changeDomain(L"www.tarsek.co.uk");
    // The service's host is not the store's with another prefix: the co.uk store uses an .eu host.
    // Checking it first makes a wrong mapping show up here and not as a puzzling 404 below.
    ASSERT_EQ(Internationalization::instance().state().vystDomain, L"vyst.tarsek.eu");
    // The host that the other tests use is now refused without anything being sent.
    const Recorder::Report stale = ask("lyrics://vyst.tarsek.com/", request(track("D")));
    EXPECT_EQ(stale.status, 404);
    EXPECT_EQ(stale.body, "RapidJsonException");
    EXPECT_EQ(received().size(), 0);

    const Recorder::Report current = ask("lyrics://vyst.tarsek.eu/", request(track("D")));
    EXPECT_EQ(current.status, 200);
    const QJsonArray sent = received();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.at(0).toObject()["host"].toString(), "vyst.tarsek.eu");
    EXPECT_EQ(sent.at(0).toObject()["headers"].toObject()["Origin"].toString(), "www.tarsek.co.uk");
}

TEST_F(LyricsService, ACancelledPageRequestDropsTheServiceRequestAndItsLateCompletion) {
    ASSERT_TRUE(NetTest::standinScript("lyrics", {"200@1500:{\"lyricsResponseList\":[]}"}));
    class Callback : public CefCallback {
    public:
        // Counts calls instead of keeping a flag. The counter is atomic because the handler works
        // on the IO thread while the test thread reads it.
        void Continue() override { ++continued; }
        void Cancel() override {}
        std::atomic<int> continued{0};

    private:
        IMPLEMENT_REFCOUNTING(Callback);
    };
    CefRefPtr<Callback> callback = new Callback;
    // Has to exist before the request starts, or the awaited event could be logged unseen.
    TestSupport::RecordCatcher records;
    // Both calls run in one task on the IO thread, so no other task of that thread can come
    // between them. The lambda's reference to the handler ends with it; until the late completion,
    // the handler lives only by references held elsewhere.
    ASSERT_TRUE(NetTest::runOn(TID_IO, [&] {
        CefRefPtr<LyricsRequestSchemeHandler> handler = new LyricsRequestSchemeHandler;
        CefRefPtr<CefRequest> incoming = CefRequest::Create();
        incoming->SetURL("lyrics://vyst.tarsek.com/");
        incoming->SetMethod("POST");
        incoming->SetPostData(LyricsTest::postDataOf(request(track("E"))));
        handler->ProcessRequest(incoming, callback);
        handler->Cancel();
    }));
    // Waits for the event that marks the late completion, in steps of 20 ms up to `kWaitMs`.
    // Checking `continued` before that would prove nothing, as the completion might still call it.
    for (int waited = 0; records.events("noUrlRequestOrCallbackForCustomScheme").empty() && waited < Fixture::kWaitMs; waited += 20)
        QThread::msleep(20);
    EXPECT_EQ(records.events("noUrlRequestOrCallbackForCustomScheme").size(), 1u);
    EXPECT_EQ(callback->continued, 0);
    std::wstring text;
    EXPECT_FALSE(LyricsCache::get(L"E", L"M", text));
}

}  // namespace
