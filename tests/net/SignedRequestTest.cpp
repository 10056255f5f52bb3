// Signed requests against the stand-in service, which checks every signature with the public
// half of the test key: requests signed in the browser process, requests a renderer sends through
// "reqsign" (here the same process plays the renderer while it creates them), answers relayed
// unchanged, retries signed afresh, and a request whose connection is refused.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <string>

#include "CredentialsFixture.h"
#include "RequestRecorder.h"
#include "ServiceFixture.h"
#include "ipc/ProcessType.h"
#include "net/ExponentialRetryPolicy.h"
#include "net/NoRetryPolicy.h"
#include "net/RequestSigning.h"
#include "net/SignedURLRequest.h"
#include "net/URLRequestUtil.h"

using namespace Vorlyn;
using NetTest::Recorder;

namespace {

// The stand-in's signature checks so far.
QJsonArray verdicts() {
    // A failed request yields "(no answer: ...)", which is not JSON, so the result is then an
    // empty array rather than an error.
    return QJsonDocument::fromJson(QByteArray::fromStdString(NetTest::standinGet("/standin/received/signed"))).array();
}

// A body that is not a JSON object gives an empty object; fields looked up in it read as "", which
// fails the comparisons with expected text.
QJsonObject echoed(const std::string& body) { return QJsonDocument::fromJson(QByteArray::fromStdString(body)).object(); }

CefRefPtr<CefRequest> postRequest(const std::string& url, const std::string& body) {
    CefRefPtr<CefRequest> request = createCefRequest(url, 0, "POST");
    CefRefPtr<CefPostDataElement> element = CefPostDataElement::Create();
    element->SetToBytes(body.size(), body.data());
    CefRefPtr<CefPostData> data = CefPostData::Create();
    data->AddElement(element);
    request->SetPostData(data);
    return request;
}

class SignedRequest : public testing::Test {
protected:
    void SetUp() override {
        DeviceCredentials::saveCredentials(Fixture::testDeviceToken(), Fixture::testSigningKey());
        m_checked = verdicts().size();
    }

    // Creates the request on TID_FILE, as a renderer (`inRenderer`) or the browser would; retries
    // run on the browser's IO thread either way, since this process is a browser to the engine.
    CefRefPtr<URLRequest> send(CefRefPtr<CefRequest> request, CefRefPtr<Recorder> client, RetryPolicy* policy,
                               bool inRenderer) {
        CefRefPtr<URLRequest> started;
        // runOn waits for the lambda, so capturing locals by reference works and `started` is set
        // when it returns. The process type is put back before the lambda ends, so what runs later
        // on the engine threads sees a browser again.
        EXPECT_TRUE(NetTest::runOn(TID_FILE, [&] {
            setProcessType(inRenderer ? L"renderer" : L"browser");
            started = createSignedURLRequest(request, client, policy);
            setProcessType(L"browser");
        }));
        return started;
    }
    // The checks the stand-in made since the test began.
    QJsonArray newVerdicts() const {
        // Fetched anew at each call. With 3 checks before the test and 5 now, the loop copies the
        // entries at index 3 and 4.
        const QJsonArray all = verdicts();
        QJsonArray recent;
        for (int i = m_checked; i < all.size(); ++i)
            recent.append(all[i]);
        return recent;
    }

    // Declared before the schemes, so it is built first and destroyed last: the handlers are
    // cleared while the profile still exists.
    Fixture::CredentialsProfile m_profile;
    NetTest::RegisteredSchemes m_schemes;
    int m_checked = 0;
};

TEST_F(SignedRequest, TheServiceAcceptsWhatTheBrowserSignsInPlace) {
    const struct {
        const char* name;
        CefRefPtr<CefRequest> request;
        std::string target;
    } cases[] = {
        {"GET with escapes", createCefRequest("https://www.tarsek.com/tamrel/echo?q=a%20b&r=%C3%A9", 0, "GET"),
         "/tamrel/echo?q=a%20b&r=%C3%A9"},
        {"POST", postRequest("https://www.tarsek.com/tamrel/echo", "{\"operation\":\"getStationSections\"}"),
         "/tamrel/echo"},
    };
    for (const auto& c : cases) {
        CefRefPtr<Recorder> client = new Recorder;
        // NoRetryPolicy keeps it to one attempt, which is why two cases must give exactly two
        // verdicts below.
        send(c.request, client, new NoRetryPolicy, false);
        ASSERT_TRUE(client->waitForReport()) << c.name;
        const Recorder::Report report = client->reports()[0];
        EXPECT_TRUE(report.complete) << c.name << ": " << report.body;
        // The echoed target has to keep its percent escapes as sent: "%20" and "%C3%A9" may be
        // neither decoded nor escaped a second time.
        EXPECT_EQ(echoed(report.body)["target"].toString().toStdString(), c.target) << c.name;
        EXPECT_EQ(c.request->GetURL().ToString().rfind("https://", 0), 0u) << c.name << ": no reqsign URL in the browser";
    }
    const QJsonArray checked = newVerdicts();
    ASSERT_EQ(checked.size(), 2);
    for (const QJsonValue& verdict : checked)
        EXPECT_EQ(verdict["verdict"].toString(), "accepted");
}

TEST_F(SignedRequest, TheServiceRefusesAChangedBodyAndAnUnsignedRequest) {
    CefRefPtr<CefRequest> changed = postRequest("https://www.tarsek.com/tamrel/echo", "{\"limit\":10}");
    // Signs the 12-byte body {"limit":10}; the post data is replaced after this, so the signature
    // headers stay while the body they cover changes.
    RequestSigning::SignRequest(changed);
    CefRefPtr<CefPostDataElement> element = CefPostDataElement::Create();
    // 13 is the length of {"limit":100} without the terminating null, one byte more than the
    // signed body.
    element->SetToBytes(13, "{\"limit\":100}");
    CefRefPtr<CefPostData> data = CefPostData::Create();
    data->AddElement(element);
    changed->SetPostData(data);
    const struct {
        const char* name;
        CefRefPtr<CefRequest> request;
        std::string reason;
    } cases[] = {
        {"body changed after signing", changed, "the signature does not match the request"},
        {"unsigned", createCefRequest("https://www.tarsek.com/wendax/v3/reportEvent", 0, "POST"),
         "header x-oxu-alg is missing or repeated"},
    };
    for (const auto& c : cases) {
        CefRefPtr<Recorder> client = new Recorder;
        // Sent with NetTest::start and not the fixture's send(), since createSignedURLRequest
        // would sign the request and hide both defects under test.
        NetTest::start(c.request, client, new NoRetryPolicy);
        ASSERT_TRUE(client->waitForReport()) << c.name;
        const Recorder::Report report = client->reports()[0];
        EXPECT_EQ(report.status, HTTPStatus::FORBIDDEN) << c.name;
        EXPECT_EQ(report.body, "signature check failed: " + c.reason + "\n") << c.name;
    }
}

TEST_F(SignedRequest, TheTokenExchangeCarriesTheDeviceTokenAndIsAnswered) {
    CefRefPtr<Recorder> client = new Recorder;
    send(postRequest("https://www.tarsek.co.uk/auth/token", "{\"from\":\"page\"}"), client, new NoRetryPolicy, false);
    ASSERT_TRUE(client->waitForReport());
    const Recorder::Report report = client->reports()[0];
    ASSERT_TRUE(report.complete) << report.body;
    EXPECT_EQ(echoed(report.body)["token_type"].toString(), "refresh_token");
    // Asserted before at(0) is read, because an empty array has no first element.
    ASSERT_EQ(newVerdicts().size(), 1);
    EXPECT_EQ(newVerdicts().at(0)["verdict"].toString(), "accepted");
}

TEST_F(SignedRequest, ARendererRequestLeavesThroughReqsignSignedByTheBrowser) {
    // Both schemes have to end as the same reqsign URL: the scheme is replaced, while host, path
    // and query stay as they were.
    for (const char* url : {"https://www.tarsek.com/tamrel/echo?c=d", "http://www.tarsek.com/tamrel/echo?c=d"}) {
        CefRefPtr<CefRequest> request = postRequest(url, "{\"x\":1}");
        CefRefPtr<Recorder> client = new Recorder;
        send(request, client, new NoRetryPolicy, true);
        // The caller's own request object is changed while the signed request is created, so the
        // new URL can be read as soon as send() returns, before an answer arrives.
        EXPECT_EQ(request->GetURL().ToString(), "reqsign://www.tarsek.com/tamrel/echo?c=d") << url;
        ASSERT_TRUE(client->waitForReport()) << url;
        const Recorder::Report report = client->reports()[0];
        ASSERT_TRUE(report.complete) << url << ": " << report.body;
        const QJsonObject got = echoed(report.body);
        EXPECT_EQ(got["target"].toString(), "/tamrel/echo?c=d") << url;
        EXPECT_EQ(got["body"].toString(), "{\"x\":1}") << url;
    }
    const QJsonArray checked = newVerdicts();
    ASSERT_EQ(checked.size(), 2) << "http is sent over https";
    for (const QJsonValue& verdict : checked)
        EXPECT_EQ(verdict["verdict"].toString(), "accepted");
}

TEST_F(SignedRequest, TheServicesErrorReachesTheRendererWithItsBodyAndHeaders) {
    CefRefPtr<Recorder> client = new Recorder;
    send(createCefRequest("https://www.tarsek.com/tamrel/echo?status=404", 0, "GET"), client, new NoRetryPolicy, true);
    ASSERT_TRUE(client->waitForReport());
    const Recorder::Report report = client->reports()[0];
    // An HTTP error counts as a failed request, yet its status, body and headers must reach the
    // client as the service sent them.
    EXPECT_FALSE(report.complete);
    EXPECT_EQ(report.status, HTTPStatus::NOT_FOUND);
    EXPECT_EQ(echoed(report.body)["target"].toString(), "/tamrel/echo?status=404");
    EXPECT_EQ(report.headers.count("X-Standin-Echo"), 1u);
}

TEST_F(SignedRequest, AnUnavailableServiceIsRetriedByTheSenderAndEveryAttemptIsSignedAfresh) {
    NetTest::RequestEvents events;
    CefRefPtr<Recorder> client = new Recorder;
    CefRefPtr<URLRequest> request = send(createCefRequest("https://www.tarsek.com/tamrel/echo?status=503", 0, "GET"),
                                         client, new ExponentialRetryPolicy(&NetTest::noWait), true);
    ASSERT_TRUE(request);
    // Engine time stands still until a test moves it, so a retry would wait for good without the
    // advance. The count passed to waitFor is cumulative: pass 2 waits for the second retry event,
    // not for the first one again.
    for (size_t retry = 1; retry <= 3; ++retry) {
        ASSERT_TRUE(events.waitFor(request->getRequestId(), "URLRequestRetry", retry));
        ASSERT_TRUE(NetTest::advanceEngineTime(1));
    }
    ASSERT_TRUE(client->waitForReport());
    EXPECT_EQ(client->reports()[0].status, HTTPStatus::SERVICE_UNAVAILABLE);
    const QJsonArray checked = newVerdicts();
    // One first attempt and three retries. Each has its own verdict, and all being accepted shows
    // that the retries were signed as well.
    ASSERT_EQ(checked.size(), 4);
    for (const QJsonValue& verdict : checked)
        EXPECT_EQ(verdict["verdict"].toString(), "accepted");
}

TEST_F(SignedRequest, ARefusedConnectionEndsTheRendererRequest) {
    CefRefPtr<Recorder> client = new Recorder;
    // The resolver rules map this host to the port nothing listens on, so no HTTP answer exists
    // and the failure shows as an error code.
    send(createCefRequest("https://refused.tarsek.com/tamrel/echo", 0, "GET"), client, new NoRetryPolicy, true);
    ASSERT_TRUE(client->waitForReport());
    const Recorder::Report report = client->reports()[0];
    EXPECT_FALSE(report.complete);
    EXPECT_NE(report.error, 0) << "the handler failed the incoming request";
}

}  // namespace
