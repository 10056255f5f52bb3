// The "fenx" scheme against the stand-in's stream-manifest service: URL forms and the stored
// endpoint, the manifest replies and what each is answered with, and the handler's answer read in
// pieces. Requests are made as the player makes them, by URL request to the scheme, which the
// browser's handler answers.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <condition_variable>
#include <mutex>
#include <string>

#include "CredentialsFixture.h"
#include "RequestRecorder.h"
#include "ServiceFixture.h"
#include "ipc/CustomerInfo.h"
#include "ipc/Internationalization.h"
#include "net/FenxSchemeResourceHandler.h"
#include "net/NoRetryPolicy.h"
#include "net/URLRequestUtil.h"

using namespace Vorlyn;
using NetTest::Recorder;

namespace {

// In a raw string each \n stays a backslash and an n, which is the JSON escape. The line breaks
// appear only once the reply is decoded, so the expected body begins with "#EXTM3U" and a real
// line break.
const char kManifestReply[] = R"({"bitRateManifestPayloadMap":{"256":{"manifest":"#EXTM3U\n#EXT-X-ENDLIST\n"}}})";

// The list holds the requests of earlier fetches too, so callers compare its size before and
// after, or look at its last entry only.
QJsonArray manifestRequests() {
    return QJsonDocument::fromJson(QByteArray::fromStdString(NetTest::standinGet("/standin/received/fenx"))).array();
}

// A missing header gives "(none)", which keeps it apart from a header that is present with an
// empty value.
std::string header(const CefResponse::HeaderMap& headers, const char* name) {
    const auto found = headers.find(name);
    return found == headers.end() ? "(none)" : found->second.ToString();
}

// The members are constructed before SetUp runs, so the credentials profile is in place when the
// test token and key are saved. The endpoint set through the scheme is not reset here: it carries
// over from one test to the next, and a test that changes it has to put it back.
class FenxScheme : public testing::Test {
protected:
    void SetUp() override {
        DeviceCredentials::saveCredentials(Fixture::testDeviceToken(), Fixture::testSigningKey());
        Internationalization::instance().changeDomain(L"www.tarsek.com");
    }

    // Fetches `url` as the player does and returns how it was answered.
    Recorder::Report fetch(const std::string& url) {
        CefRefPtr<Recorder> client = new Recorder;
        NetTest::start(createCefRequest(url, 0, "GET"), client, new NoRetryPolicy);
        EXPECT_TRUE(client->waitForReport()) << url;
        // When no report came in time, the check above has already failed the test; the empty
        // report keeps the caller from indexing an empty list.
        return client->reports().empty() ? Recorder::Report{} : client->reports()[0];
    }
    int statusOf(const std::string& url) { return fetch(url).status; }

    Fixture::CredentialsProfile m_profile;
    NetTest::RegisteredSchemes m_schemes;
};

// Runs first in this program: no "setEndpoint" has been seen yet.
TEST_F(FenxScheme, UrlFormsReachTheEndpointTheyNameOrAreRefusedAtOnce) {
    // The rows depend on their order, because each "setEndpoint" that succeeds holds for the rows
    // after it. The incomplete one in the second row is refused and leaves the endpoint as it was.
    // The stored path is joined to "/getHLSManifest" as it stands: "/music/" gives
    // "/music//getHLSManifest", and no path gives "/getHLSManifest". The last "setEndpoint"
    // returns to "/fenx" for the tests that follow.
    const struct {
        const char* url;
        int status;
        const char* target;  // where the manifest request went; null: no request
    } cases[] = {
        {"fenx://getHLSManifest/C1/B-FORMS/256", 200, "/fenx/getHLSManifest"},
        {"fenx://setEndpoint/https", 400, nullptr},
        {"fenx://getHLSManifest/C1/B-FORMS/256", 200, "/fenx/getHLSManifest"},
        {"fenx://setEndpoint/https/www.tarsek.com/music/", 200, nullptr},
        {"fenx://getHLSManifest/C1/B-FORMS/256", 200, "/music//getHLSManifest"},
        {"fenx://setEndpoint/https/www.tarsek.com", 200, nullptr},
        {"fenx://getHLSManifest/C1/B-FORMS/256", 200, "/getHLSManifest"},
        {"fenx://setEndpoint/https/www.tarsek.com/fenx", 200, nullptr},
        {"fenx://getHLSManifest/C1/B-FORMS/256", 200, "/fenx/getHLSManifest"},
        {"fenx://getHLSManifest", 400, nullptr},
        {"fenx://getHLSManifest/", 400, nullptr},
        {"fenx://getHLSManifest//B-FORMS/256", 400, nullptr},
        {"fenx://getHLSManifest/C1/B-FORMS", 400, nullptr},
        {"fenx://GetHLSManifest/C1/B-FORMS/256", 400, nullptr},
        {"fenx://fetchLyrics/C1/B-FORMS/256", 400, nullptr},
        {"fenx:///C1", 400, nullptr},
    };
    for (const auto& c : cases) {
        const int before = manifestRequests().size();
        const Recorder::Report report = fetch(c.url);
        EXPECT_EQ(report.status, c.status) << c.url;
        const QJsonArray after = manifestRequests();
        // A null target covers the refused forms and the successful "setEndpoint" alike: neither
        // may reach the service, and both answer without a body.
        if (!c.target) {
            EXPECT_EQ(after.size(), before) << c.url << ": no manifest request";
            EXPECT_EQ(report.body, "") << c.url;
            continue;
        }
        // Stops the test on a wrong count, since the last entry could then belong to an earlier
        // row and the target check would mislead.
        ASSERT_EQ(after.size(), before + 1) << c.url;
        EXPECT_EQ(after.last()["target"].toString().toStdString(), c.target) << c.url;
    }
}

TEST_F(FenxScheme, ManifestRepliesAreAnsweredByWhatTheyHold) {
    const std::string playlistStart = "#EXTM3U\n#EXT-X-VERSION:3\n";
    // A 200 from the service is not enough. A "statusCode" beside the manifest or a "__type" in
    // the reply turns it into a 400 that carries the manifest as plain text. A reply with only
    // rate 128, or one malformed before the manifest, gives a 400 without a body. A reply cut off
    // after the manifest still counts as good.
    const struct {
        const char* content;
        // Each answer is a status, a colon and a body, served in order, and the last one repeats.
        // Three 503 replies and a 200 make 4 hits; the single 503 of "B-DOWN" is also asked for 4
        // times before it is passed on. A 404 or a 400 is asked for once.
        std::vector<std::string> answers;  // empty: the stand-in's own manifest
        std::vector<std::string> headers;
        int status;
        std::string body;  // a prefix of the body; "" for none
        const char* mimeType;
        int hits;  // requests the service had; -1 when not scripted
        // Expected on a manifest that is served and on an error status that the service itself
        // gave, but not on a 200 reply that the handler turned into a 400.
        bool expireHeader;
    } cases[] = {
        {"B-TONE", {}, {}, 200, playlistStart, "application/vnd.apple.mpegurl", -1, true},
        {"B-STATUSCODE", {R"(200:{"bitRateManifestPayloadMap":{"256":{"manifest":"#EXTM3U s","statusCode":"E"}}})"}, {},
         400, "#EXTM3U s", "text/plain", 1, false},
        {"B-TYPE", {R"(200:{"__type":"Fault","bitRateManifestPayloadMap":{"256":{"manifest":"#EXTM3U t"}}})"}, {},
         400, "#EXTM3U t", "text/plain", 1, false},
        {"B-OTHERRATE", {R"(200:{"bitRateManifestPayloadMap":{"128":{"manifest":"#EXTM3U o"}}})"}, {}, 400, "", "", 1,
         false},
        {"B-TRUNCATED", {R"(200:{"bitRateManifestPayloadMap":{"256":{"manifest":"#EXTM3U cut"}},"x":[)"}, {}, 200,
         "#EXTM3U cut", "application/vnd.apple.mpegurl", 1, true},
        {"B-BROKENFIRST", {R"(200:{"bitRateManifestPayloadMap":{"256":{"manifest" "#EXTM3U late"}}})"}, {}, 400, "", "",
         1, false},
        {"B-RECOVERS", {"503:a", "503:b", "503:c", std::string("200:") + kManifestReply}, {}, 200, "#EXTM3U\n",
         "application/vnd.apple.mpegurl", 4, true},
        {"B-DOWN", {"503:down"}, {"X-Standin-Down:1"}, 503, "", "", 4, true},
        {"B-MISSING", {"404:gone"}, {"X-Standin-Missing:1"}, 404, "", "", 1, true},
        {"B-FORBIDDEN", {R"(400:{"__type":"Fault","statusCode":"E"})"}, {}, 400, "", "", 1, true},
    };
    for (const auto& c : cases) {
        if (!c.answers.empty()) {
            ASSERT_TRUE(NetTest::standinScript(std::string("fenx-") + c.content, c.answers, c.headers)) << c.content;
        }
        const Recorder::Report report = fetch(std::string("fenx://getHLSManifest/C1/") + c.content + "/256");
        EXPECT_EQ(report.status, c.status) << c.content;
        EXPECT_EQ(report.body.substr(0, c.body.size()), c.body) << c.content;
        // An empty expected prefix matches any body, so the comparison above proves nothing for
        // those rows; this check makes sure the body really is empty.
        EXPECT_EQ(report.body.empty(), c.body.empty()) << c.content << ": " << report.body;
        EXPECT_EQ(report.mimeType, c.mimeType) << c.content;
        EXPECT_EQ(report.headers.count("Content-Length"), report.body.empty() ? 0u : 1u) << c.content;
        EXPECT_EQ(header(report.headers, "Content-Length"),
                  report.body.empty() ? "(none)" : std::to_string(report.body.size()))
            << c.content;
        EXPECT_EQ(header(report.headers, "X-Vorlyn-Expire"), c.expireHeader ? "true" : "(none)") << c.content;
        if (c.hits >= 0) {
            EXPECT_EQ(NetTest::standinHits(std::string("fenx-") + c.content), c.hits) << c.content;
        }
        // Takes the name before the colon, "X-Standin-Down" from "X-Standin-Down:1", and expects
        // the service's header to come through on the answer once.
        for (const std::string& scripted : c.headers)
            EXPECT_EQ(report.headers.count(scripted.substr(0, scripted.find(':'))), 1u) << c.content;
    }
}

TEST_F(FenxScheme, AFailureInTheEngineIsABadGateway) {
    ASSERT_EQ(statusOf("fenx://setEndpoint/https/refused.tarsek.com/fenx"), 200);
    const Recorder::Report report = fetch("fenx://getHLSManifest/C1/B-REFUSED/256");
    // The endpoint is restored before the report is checked, so later tests do not inherit the
    // refused host. A request that gets no reply from a service is a 502 without the expire
    // header, unlike a 503 or 404 that a service sent.
    ASSERT_EQ(statusOf("fenx://setEndpoint/https/www.tarsek.com/fenx"), 200);
    EXPECT_EQ(report.status, 502);
    EXPECT_EQ(report.body, "");
    EXPECT_EQ(header(report.headers, "X-Vorlyn-Expire"), "(none)");
}

TEST_F(FenxScheme, ArgumentsAndTheDeviceIdReachTheServiceAsTheirText) {
    // The device id is dev"ice\1, and the customer part of the URL holds quotes and a comma that
    // would close its text and add a member "x" if it were pasted into the JSON unescaped. The
    // customer id in the body comes from the URL, not from the "C1" set here.
    CustomerInfo::instance().setCustomerInfo("C1", "", "dev\"ice\\1", false, false, 0);
    const Recorder::Report report = fetch("fenx://getHLSManifest/A\",\"x\":\"B/B-QUOTE/256");
    // The customer is shared by the whole process, so it is cleared before the checks, where a
    // failing ASSERT or an early return could no longer leave it behind.
    CustomerInfo::instance().setCustomerInfo("", "", "", false, false, 0);
    EXPECT_EQ(report.status, 200) << report.body;
    const QJsonObject body = manifestRequests().last()["body"].toObject();
    EXPECT_EQ(body["customerId"].toString(), "A\",\"x\":\"B");
    EXPECT_FALSE(body.contains("x")) << "no member added by the URL";
    EXPECT_EQ(body["deviceToken"]["deviceId"].toString(), "dev\"ice\\1");
    EXPECT_EQ(body["deviceToken"]["deviceTypeId"].toString(), "TARSEKDESKTOP1");
    EXPECT_EQ(body["bitRateList"].toArray(), QJsonArray{"256"});
    EXPECT_EQ(body["contentId"]["identifier"].toString(), "B-QUOTE");
}

// Tells the test when the handler continued its request.
class ContinueWaiter : public CefCallback {
public:
    void Continue() override { signal(); }
    // Cancelling ends the wait as well, so the test does not sit out the full time; the status
    // checked afterwards shows which way it went.
    void Cancel() override { signal(); }
    bool wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The condition is tested before sleeping, so a signal that came before the wait is not
        // lost. The result is false when the time runs out.
        return m_changed.wait_for(lock, std::chrono::milliseconds(Fixture::kWaitMs), [this] { return m_done; });
    }

private:
    void signal() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_done = true;
        m_changed.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_done = false;
    IMPLEMENT_REFCOUNTING(ContinueWaiter);
};

TEST_F(FenxScheme, ALongManifestIsReadOutInPieces) {
    // Whole entries of 57 characters are added to the 8 of the first line until 3000 is reached:
    // 53 entries, 3029 characters, well beyond one read buffer.
    std::string manifest = "#EXTM3U\n";
    while (manifest.size() < 3000)
        manifest += "#EXTINF:2.0,\nhttps://www.tarsek.com/standin/hls/tone0.ts\n";
    ASSERT_TRUE(NetTest::standinScript("fenx-B-LONG", {"200:" + QJsonDocument(QJsonObject{
        {"bitRateManifestPayloadMap", QJsonObject{{"256", QJsonObject{{"manifest", QString::fromStdString(manifest)}}}}}})
        .toJson(QJsonDocument::Compact).toStdString()}));
    CefRefPtr<FenxSchemeResourceHandler> handler = new FenxSchemeResourceHandler;
    CefRefPtr<ContinueWaiter> continued = new ContinueWaiter;
    // The handler is called directly, on the IO thread where the browser would call it. Returning
    // true promises an answer later through the callback, so the headers may be asked for only
    // after the wait below.
    ASSERT_TRUE(NetTest::runOn(TID_IO, [&] {
        EXPECT_TRUE(handler->ProcessRequest(createCefRequest("fenx://getHLSManifest/C1/B-LONG/256", 0, "GET"), continued));
    }));
    ASSERT_TRUE(continued->wait());
    CefRefPtr<CefResponse> response = CefResponse::Create();
    int64 length = -1;
    CefString redirect;
    handler->GetResponseHeaders(response, length, redirect);
    EXPECT_EQ(response->GetStatus(), 200);
    EXPECT_EQ(length, static_cast<int64>(manifest.size()));
    std::string read;
    char buffer[512];
    int pieces = 0;
    int count = 0;
    // True with a count of 0 would mean that data comes later through the callback, and none is
    // passed here, so each successful read must bring data. The end is false with a count of 0.
    while (handler->ReadResponse(buffer, sizeof buffer, count, nullptr)) {
        ASSERT_GT(count, 0);
        read.append(buffer, static_cast<size_t>(count));
        ++pieces;
    }
    EXPECT_EQ(count, 0);
    EXPECT_EQ(read, manifest);
    // Rounds up: 3029 characters in pieces of 512 make five full ones and a sixth of 469, so the
    // handler has to fill the buffer whenever it can.
    EXPECT_EQ(pieces, static_cast<int>((manifest.size() + sizeof buffer - 1) / sizeof buffer));
}

}  // namespace
