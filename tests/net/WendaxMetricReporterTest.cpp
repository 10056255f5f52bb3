// The metrics reporter against the stand-in's metric operations, which check each request's
// signature, its request id and its length: where and when a metric is sent, what is not sent,
// and how an answer is logged. The test's main thread is the engine's UI thread here; it runs the
// UI tasks while it waits.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

#include "CredentialsFixture.h"
#include "RequestRecorder.h"
#include "ServiceFixture.h"
#include "ipc/CustomerInfo.h"
#include "ipc/Internationalization.h"
#include "app/ProgramFixture.h"
#include "net/WendaxMetricReporter.h"
#include "platform/cef/cef_app.h"
#include "net/CefUpdateTask.h"

using namespace Vorlyn;

namespace {

// All metric records the service holds, including those of earlier tests. An answer that is not
// JSON gives an empty array, not an error.
QJsonArray received() {
    return QJsonDocument::fromJson(QByteArray::fromStdString(NetTest::standinGet("/standin/received/wendax"))).array();
}

// A record without an action list, such as that of an event, gives an empty string: reading a
// missing member or element yields an undefined value at each step.
QString actionOf(const QJsonValue& record) {
    return record["body"]["clientActionList"].toArray().at(0)["actionName"].toString();
}

// Runs the UI thread's tasks until `done` (deadline as pollUntil).
bool runUiUntil(const std::function<bool()>& done) {
    // Each round queues a quit task behind the UI tasks already waiting and then runs the loop
    // until it gets there; without it CefRunMessageLoop() would not return. The condition is
    // checked on this same thread, after at least one round.
    return Fixture::pollUntil([&] {
        CefPostTask(TID_UI, new CefUpdateTask([] { CefQuitMessageLoop(); }));
        CefRunMessageLoop();
        return done();
    });
}

class MetricReporter : public testing::Test {
protected:
    // Credentials, domain and customer are set before the reporter is used, since a metric needs
    // all three. The records are counted last, as the mark from which this test's own begin.
    void SetUp() override {
        DeviceCredentials::saveCredentials(Fixture::testDeviceToken(), Fixture::testSigningKey());
        Internationalization::instance().changeDomain(L"www.tarsek.com");
        signIn();
        m_reporter = new WendaxMetricReporter;
        m_before = received().size();
    }
    void TearDown() override {
        // Signing out comes first, so that nothing new is sent while the pending requests are
        // cancelled. It also keeps the customer from leaking into the next test.
        CustomerInfo::instance().setCustomerInfo("", "", "", false, false, 0);
        m_reporter->cancelPendingRequests();
    }
    static void signIn() { CustomerInfo::instance().setCustomerInfo("C1", "M1", "D1", false, false, 0); }
    // Waits until the service has `count` new records and nothing is pending.
    bool waitForRecords(int count) {
        // Both halves are needed: the service records a request before its answer is back at the
        // reporter. Accepting more than `count` lets a surplus record end the wait, and the
        // callers' exact size checks then catch it.
        return runUiUntil([&] { return received().size() >= m_before + count && !m_reporter->hasPendingMetrics(); });
    }
    QJsonArray newRecords() const {
        // Read once, so that size and elements come from the same list. With m_before at 3 and
        // five records, the result holds those at index 3 and 4.
        const QJsonArray all = received();
        QJsonArray recent;
        for (int i = m_before; i < all.size(); ++i)
            recent.append(all[i]);
        return recent;
    }

    // Constructed before SetUp() saves the credentials and destroyed after TearDown(), so it spans
    // all use of them.
    Fixture::CredentialsProfile m_profile;
    CefRefPtr<WendaxMetricReporter> m_reporter;
    int m_before = 0;
};

TEST_F(MetricReporter, ACallOffTheUiThreadIsSentLaterFromIt) {
    CefRefPtr<CefDictionaryValue> details = CefDictionaryValue::Create();
    details->SetString("screen", "home");
    ASSERT_TRUE(NetTest::runOn(TID_FILE, [&] { m_reporter->reportClientAction("offUiThread", 1700000000, details); }));
    // The UI tasks run only inside runUiUntil(), so the call handed over from the file thread
    // cannot have been taken up yet.
    EXPECT_FALSE(m_reporter->hasPendingMetrics()) << "waits for the UI thread";
    ASSERT_TRUE(waitForRecords(1));
    const QJsonArray records = newRecords();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(actionOf(records[0]), "offUiThread");
    EXPECT_EQ(records[0]["body"]["clientActionList"][0]["timestamp"].toInt(), 1700000000);
    EXPECT_EQ(records[0]["body"]["clientActionList"][0]["additionalDetails"]["screen"].toString(), "home");
    EXPECT_EQ(records[0]["body"]["customerId"].toString(), "C1");
}

TEST_F(MetricReporter, NothingIsSentWhileNobodyIsSignedIn) {
    CustomerInfo::instance().setCustomerInfo("", "", "", false, false, 0);
    m_reporter->reportClientAction("nobody", 1700000000, nullptr);
    m_reporter->reportEvent("nobodysEvent", "d", "INFO");
    EXPECT_FALSE(m_reporter->hasPendingMetrics());
    // Signing in again shows that the two earlier metrics were dropped and not kept for later:
    // only the one reported after this may arrive.
    signIn();
    m_reporter->reportClientAction("somebody", 1700000000, nullptr);
    ASSERT_TRUE(waitForRecords(1));
    const QJsonArray records = newRecords();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(actionOf(records[0]), "somebody");
}

TEST_F(MetricReporter, EachMetricHasItsOwnIdAndItsLengthInUtf8Bytes) {
    NetTest::RequestEvents events(QStringLiteral("WendaxMetricReporter"));
    // The literal is split before the "e" because a hex escape takes as many hex digits as follow,
    // and "\x9Fe" would be read as one. The text has 7 characters but 11 UTF-8 bytes, so a length
    // counted in characters would be wrong.
    const QString nonAscii = QString::fromUtf8("Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93");
    m_reporter->reportClientAction(CefString(nonAscii.toStdString()), 1700000000, nullptr);
    m_reporter->reportEvent("secondMetric", "an event", "WARN");
    // Called on the UI thread, the reporter has the metrics pending at once, unlike the call from
    // another thread above.
    EXPECT_TRUE(m_reporter->hasPendingMetrics());
    ASSERT_TRUE(waitForRecords(2));
    const QJsonArray arrived = newRecords();
    ASSERT_EQ(arrived.size(), 2);
    // Two requests under way at once reach the service in either order.
    const QJsonArray records =
        arrived[0]["operation"].toString() == "reportEvent" ? QJsonArray{arrived[1], arrived[0]} : arrived;
    EXPECT_EQ(actionOf(records[0]), nonAscii);
    EXPECT_EQ(records[1]["body"]["eventName"].toString(), "secondMetric");
    EXPECT_EQ(records[1]["operation"].toString(), "reportEvent");
    EXPECT_NE(records[0]["requestId"].toString(), records[1]["requestId"].toString());
    for (const QJsonValue& record : records)
        EXPECT_TRUE(record["requestId"].toString().startsWith("vorlynN")) << record["requestId"].toString().toStdString();
    EXPECT_TRUE(events.named("reportMetricFailureResponse").empty()) << "the service took both";
}

TEST_F(MetricReporter, AFailureAnswerIsLoggedAndNotSentAgain) {
    // The script's name is "wendax-" followed by the action name, so it answers just this action,
    // and the hits are counted under it.
    ASSERT_TRUE(NetTest::standinScript("wendax-refusedAction", {"503:busy"}));
    NetTest::RequestEvents events(QStringLiteral("WendaxMetricReporter"));
    m_reporter->reportClientAction("refusedAction", 1700000000, nullptr);
    ASSERT_TRUE(runUiUntil([&] { return !events.named("reportMetricFailureResponse").empty(); }));
    EXPECT_EQ(events.named("reportMetricFailureResponse")[0].metadata().value("status").toInt(), 503);
    ASSERT_TRUE(runUiUntil([&] { return !m_reporter->hasPendingMetrics(); }));
    // Moves the clock far on and then runs one round of UI tasks, so that a retry waiting on
    // engine time would have its chance to be sent before the hits are counted.
    ASSERT_TRUE(NetTest::advanceEngineTime(60000));
    ASSERT_TRUE(runUiUntil([] { return true; }));
    EXPECT_EQ(NetTest::standinHits("wendax-refusedAction"), 1);
}

TEST_F(MetricReporter, MessagesFromTheRendererAreSentAndOnesWithoutPayloadIgnored) {
    CefRefPtr<CefProcessMessage> bare = CefProcessMessage::Create("SendReportEventMetric_WendaxMetricReporter");
    bare->GetArgumentList()->SetString(0, "not a dictionary");
    // The handlers return true even for a message they ignore: it was theirs, though nothing is
    // sent. A payload of the wrong type and a null message are treated alike.
    EXPECT_TRUE(m_reporter->onReportEventMessage(nullptr, PID_RENDERER, bare));
    EXPECT_TRUE(m_reporter->onReportClientActionMessage(nullptr, PID_RENDERER, nullptr));
    EXPECT_FALSE(m_reporter->hasPendingMetrics());

    CefRefPtr<CefProcessMessage> event = CefProcessMessage::Create("SendReportEventMetric_WendaxMetricReporter");
    CefRefPtr<CefDictionaryValue> payload = CefDictionaryValue::Create();
    // The page's keys differ from the service's: eventDesc arrives as eventDescription, which the
    // checks below pin down.
    payload->SetString("eventName", "rendererEvent");
    payload->SetString("eventDesc", "from the page");
    payload->SetString("eventSeverity", "ERROR");
    event->GetArgumentList()->SetDictionary(0, payload);
    EXPECT_TRUE(m_reporter->onReportEventMessage(nullptr, PID_RENDERER, event));
    ASSERT_TRUE(waitForRecords(1));
    const QJsonObject body = newRecords().at(0)["body"].toObject();
    EXPECT_EQ(body["eventName"].toString(), "rendererEvent");
    EXPECT_EQ(body["eventDescription"].toString(), "from the page");
    EXPECT_EQ(body["eventSeverity"].toString(), "ERROR");
}

}  // namespace
