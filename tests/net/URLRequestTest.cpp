// URLRequest and the thread-bound wrapper against the stand-in service: scripted answers with
// the report, the attempts and the log events each gives; cancels; where reports arrive; and the
// metric requests reaching the service intact.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "CredentialsFixture.h"
#include "RequestRecorder.h"
#include "ServiceFixture.h"
#include "Util/ProcessSupport.h"
#include "Util/src/Logging.h"
#include "Util/src/OpEvent.h"
#include "ipc/CustomerInfo.h"
#include "ipc/Internationalization.h"
#include "net/ExponentialRetryPolicy.h"
#include "net/NoRetryPolicy.h"
#include "net/ReportClientActionWendaxMetric.h"
#include "net/RequestSigning.h"
#include "net/ThreadSafeCefURLRequestWrapper.h"
#include "net/URLRequest.h"
#include "net/URLRequestUtil.h"
#include "platform/cef/cef_task.h"

using namespace Vorlyn;
using NetTest::noWait;
using NetTest::Recorder;
using NetTest::RequestEvents;
using NetTest::start;

namespace {

// The answers become repeated query parameters in the order given, so {"500:first", "503:second"}
// ends the address with ?answer=500:first&answer=503:second. Nothing is escaped here, so an answer
// may hold only characters that can stand in a query as they are. The name is also what
// standinHits() counts by, which is why each case uses one of its own.
std::string scriptedUrl(const std::string& name, const std::vector<std::string>& answers) {
    std::string url = "https://www.tarsek.com/standin/scripted/" + name;
    for (size_t i = 0; i < answers.size(); ++i)
        url += (i == 0 ? "?answer=" : "&answer=") + answers[i];
    return url;
}

// What reached the client: each report with the thread it came on.

TEST(URLRequest, ScriptedAnswersGiveTheirReportAttemptsAndEvents) {
    // Each row is one script with the whole outcome expected of it. Most scripts run under both
    // policies, which shows that 404 is final under either while 503, a cut connection and a
    // refused one are tried again only under the exponential policy. The "cut-exp" row has one
    // answer but four attempts, so it relies on that answer serving each of them.
    const struct {
        const char* name;
        std::vector<std::string> answers;  // empty: a refused connection
        bool exponential;
        // Whether the request counts as successful, which is not the same as having an answer: a
        // 404 arrives whole with error 0 and is still incomplete, while a 304 is complete.
        bool complete;
        // The engine's network error, 0 whenever an HTTP answer came through, whatever its status.
        int error;
        // The status stays OK for a cut answer, because its headers came before the connection
        // closed; it is NONE when no answer came at all. It therefore has to be read together with
        // the error.
        HTTPStatus::Code status;
        std::string body;
        int attempts;
        // This drives the waiting loop as well as the expected counts of events, so a wrong number
        // here shows up as a timeout or as a report that never comes.
        size_t retries;
    } cases[] = {
        {"notfound-exp", {"404:missing"}, true, false, 0, HTTPStatus::NOT_FOUND, "missing", 1, 0},
        {"notfound-once", {"404:missing"}, false, false, 0, HTTPStatus::NOT_FOUND, "missing", 1, 0},
        {"unavailable", {"503:a", "503:b", "503:c", "503:d"}, true, false, 0, HTTPStatus::SERVICE_UNAVAILABLE, "d", 4, 3},
        {"unavailable-once", {"503:a"}, false, false, 0, HTTPStatus::SERVICE_UNAVAILABLE, "a", 1, 0},
        {"cut-exp", {"cut"}, true, false, ERR_CONNECTION_CLOSED, HTTPStatus::OK, "", 4, 3},
        {"cut-once", {"cut"}, false, false, ERR_CONNECTION_CLOSED, HTTPStatus::OK, "", 1, 0},
        {"refused-exp", {}, true, false, ERR_CONNECTION_REFUSED, HTTPStatus::NONE, "", 0, 3},
        {"refused-once", {}, false, false, ERR_CONNECTION_REFUSED, HTTPStatus::NONE, "", 0, 0},
        {"third-time", {"500:first", "503:second", "200:third"}, true, true, 0, HTTPStatus::OK, "third", 3, 2},
        {"not-modified", {"304"}, true, true, 0, HTTPStatus::NOT_MODIFIED, "", 1, 0},
        {"ok", {"200:fine"}, false, true, 0, HTTPStatus::OK, "fine", 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made before the request starts, so that it is already there for the first event.
        RequestEvents events;
        CefRefPtr<Recorder> client = new Recorder;
        const std::string url = c.answers.empty() ? "https://refused.tarsek.com/x" : scriptedUrl(c.name, c.answers);
        // The cast gives both branches of the conditional the common type RetryPolicy*; two
        // pointers to different derived classes would not convert to each other.
        RetryPolicy* policy = c.exponential ? static_cast<RetryPolicy*>(new ExponentialRetryPolicy(&noWait))
                                            : new NoRetryPolicy;
        CefRefPtr<URLRequest> request = start(createCefRequest(url, 0, "GET"), client, policy);
        ASSERT_TRUE(request);
        // Each retry waits on engine time; move it on until the request has reported.
        for (size_t retry = 0; retry < c.retries; ++retry) {
            // The event must be seen before the clock moves, otherwise the step could be spent
            // before the retry is waiting on it. The count grows with the loop: the "unavailable"
            // row waits for one, two and then three retry events.
            ASSERT_TRUE(events.waitFor(request->getRequestId(), "URLRequestRetry", retry + 1));
            ASSERT_TRUE(NetTest::advanceEngineTime(1));
        }
        ASSERT_TRUE(client->waitForReport());
        const auto reports = client->reports();
        // Failed attempts that are retried stay hidden from the client: "third-time" makes three
        // attempts and still gives a single report.
        ASSERT_EQ(reports.size(), 1u);
        const Recorder::Report& r = reports[0];
        EXPECT_EQ(r.complete, c.complete);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.body) << "only the last attempt's body";
        EXPECT_EQ(r.onIo, c.retries > 0) << "retries run on the IO thread of the browser process";
        if (!c.answers.empty()) {
            EXPECT_EQ(NetTest::standinHits(c.name), c.attempts);
        }
        const auto failures = events.of(request->getRequestId(), "URLRequestFailure");
        // Each retried attempt logs a failure, and the last one logs another unless it succeeded.
        // That gives 3 + 1 = 4 for "unavailable", 2 + 0 = 2 for "third-time" and none for "ok".
        EXPECT_EQ(failures.size(), c.retries + (c.complete ? 0 : 1));
        for (const Logging::OpEvent& failure : failures) {
            EXPECT_EQ(failure.level(), Logging::Warning);
            EXPECT_TRUE(failure.metadata().contains("duration"));
        }
        // Here the last failure belongs to the attempt that was reported, so the log and the
        // client have to agree on error and status.
        if (!c.complete) {
            EXPECT_EQ(failures.back().metadata().value("errorCode").toInt(), c.error);
            EXPECT_EQ(failures.back().metadata().value("httpStatus").toString(), HTTPStatus::toQString(c.status));
        }
        const auto retries = events.of(request->getRequestId(), "URLRequestRetry");
        EXPECT_EQ(retries.size(), c.retries);
        for (const Logging::OpEvent& retry : retries) {
            EXPECT_EQ(retry.level(), Logging::Info);
            EXPECT_EQ(retry.metadata().value("retryTime").toInt(), 0);
        }
        EXPECT_FALSE(request->getCefURLRequest()) << "the transfer is let go once reported";
    }
}

// Separates what accumulates over the attempts from what is replaced by each: the byte count adds
// up, the response data does not.
TEST(URLRequest, StatisticsCoverEveryAttempt) {
    RequestEvents events;
    CefRefPtr<Recorder> client = new Recorder;
    CefRefPtr<URLRequest> request = start(createCefRequest(scriptedUrl("stats", {"500:first", "503:second", "200:third"}), 0, "GET"),
                                          client, new ExponentialRetryPolicy(&noWait));
    // Three answers mean two retries, and each needs its own step of the engine's clock.
    for (size_t retry = 1; retry <= 2; ++retry) {
        ASSERT_TRUE(events.waitFor(request->getRequestId(), "URLRequestRetry", retry));
        ASSERT_TRUE(NetTest::advanceEngineTime(1));
    }
    ASSERT_TRUE(client->waitForReport());
    // The lengths of "first", "second" and "third", 16 bytes in all, so bodies of failed attempts
    // count too.
    EXPECT_EQ(request->getStats().totalBytes(), 5u + 6u + 5u);
    EXPECT_EQ(request->getResponseData(), std::vector<char>({'t', 'h', 'i', 'r', 'd'}));
    EXPECT_EQ(request->getRequestId().size(), 36u);
}

TEST(URLRequest, NothingReachesTheClientAfterCancel) {
    RequestEvents events;
    CefRefPtr<Recorder> client = new Recorder;
    CefRefPtr<URLRequest> request;
    // Creating and cancelling in one task leaves no gap in which a callback of the transfer could
    // run on that thread. Cancelling from a second task would let the answer race with the cancel.
    ASSERT_TRUE(NetTest::runOn(TID_FILE, [&] {
        request = createURLRequest(createCefRequest(scriptedUrl("cancel-plain", {"200@300:late"}), 0, "GET"), client,
                                   new NoRetryPolicy);
        request->cancel();
    }));
    // The engine ends the cancelled transfer with ERR_ABORTED; the request logs it and tells nobody.
    ASSERT_TRUE(events.waitFor(request->getRequestId(), "URLRequestFailure"));
    // An empty task runs behind whatever is already queued on the file thread, so a report posted
    // there together with the log event would have arrived before the checks below.
    ASSERT_TRUE(NetTest::runOn(TID_FILE, [] {}));
    EXPECT_EQ(events.of(request->getRequestId(), "URLRequestFailure")[0].metadata().value("errorCode").toInt(), ERR_ABORTED);
    EXPECT_TRUE(client->reports().empty());
    EXPECT_FALSE(request->getResponse());
}

TEST(URLRequest, ACancelledRequestIsNotSentAgain) {
    // Cancelled while its first attempt is in flight, and while its retry waits.
    for (const bool duringWait : {false, true}) {
        SCOPED_TRACE(duringWait ? "during the retry's wait" : "in flight");
        const std::string name = duringWait ? "cancel-wait" : "cancel-flight";
        RequestEvents events;
        CefRefPtr<Recorder> client = new Recorder;
        // The policy is given 0.5 instead of noWait so that the retry has a real wait for the
        // cancel to fall into.
        CefRefPtr<URLRequest> request =
            start(createCefRequest(scriptedUrl(name, {duringWait ? "503" : "503@300"}), 0, "GET"), client,
                  new ExponentialRetryPolicy([] { return 0.5; }));
        // The retry event marks the point at which the first attempt is over and the next one is
        // scheduled.
        if (duringWait) {
            ASSERT_TRUE(events.waitFor(request->getRequestId(), "URLRequestRetry"));
        }
        ASSERT_TRUE(NetTest::runOn(TID_FILE, [&] { request->cancel(); }));
        // In flight, this failure is the cancelled transfer's own. During the wait, the first
        // attempt's 503 accounts for it.
        ASSERT_TRUE(events.waitFor(request->getRequestId(), "URLRequestFailure"));
        // Past the longest wait a retry could have: a retry still waiting would have run by now.
        ASSERT_TRUE(NetTest::advanceEngineTime(21000));
        EXPECT_LE(NetTest::standinHits(name), 1);
        // The retry scheduled before the cancel has already been logged, hence one; an attempt
        // cancelled in flight must not schedule any.
        EXPECT_EQ(events.of(request->getRequestId(), "URLRequestRetry").size(), duringWait ? 1u : 0u);
        EXPECT_TRUE(client->reports().empty());
        request = nullptr;
    }
}

TEST(URLRequest, ABodyPastItsBoundIsRefusedAsItArrivesAndNotSentAgain) {
    // One MiB, 1048576 bytes. The limit is inclusive: the last part of this test reads a body of
    // exactly this size whole.
    const size_t bound = size_t(1) << 20;
    // The two ways a body can turn out too large. With an announced length the refusal can come
    // before any data is read; a chunked body has no length up front, so the limit can only be
    // noticed while counting what arrives.
    const struct {
        const char* name;
        const char* answer;
    } cases[] = {
        {"huge-announced", "200~huge-50"},
        {"huge-chunked", "200~huge-50,chunked"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RequestEvents events;
        CefRefPtr<Recorder> client = new Recorder;
        CefRefPtr<URLRequest> request;
        // The bound goes in as the last argument, and the call is made on the file thread because
        // a request has to start on an engine thread.
        ASSERT_TRUE(NetTest::runOn(TID_FILE, [&] {
            request = createURLRequest(createCefRequest(scriptedUrl(c.name, {c.answer}), 0, "GET"), client,
                                       new ExponentialRetryPolicy(&noWait), bound);
        }));
        ASSERT_TRUE(client->waitForReport());
        const Recorder::Report report = client->reports()[0];
        EXPECT_FALSE(report.complete);
        EXPECT_EQ(report.error, ERR_FILE_TOO_BIG);
        // The headers had arrived before the refusal, so the status is still 200 and only the
        // error tells that the body was not taken.
        EXPECT_EQ(report.status, HTTPStatus::OK);
        // Pieces read before the bound was crossed are not handed over as if they were the answer.
        EXPECT_TRUE(report.body.empty());
        const std::vector<Logging::OpEvent> refused = events.of(request->getRequestId(), "URLRequestBodyTooLarge");
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_EQ(refused[0].metadata().value("limit").toLongLong(), static_cast<qint64>(bound));
        // Read no further than the piece that crossed the bound; announced, not even that.
        if (std::string(c.name) == "huge-chunked")
            EXPECT_LT(refused[0].metadata().value("size").toLongLong(), qint64(50) << 20);
        else
            EXPECT_EQ(refused[0].metadata().value("size").toLongLong(), qint64(50) << 20);
        // Lets the work already queued on the file thread finish before hits, events and reports
        // are counted.
        ASSERT_TRUE(NetTest::runOn(TID_FILE, [] {}));
        EXPECT_EQ(NetTest::standinHits(c.name), 1);
        // The refusal is never retried. A pooled connection the stand-in closed as it was reused (its
        // keep-alive ends after five idle seconds, which a loaded machine reaches) fails the attempt
        // before it is sent, and that failure is retried, as it should be.
        const std::vector<Logging::OpEvent> failures = events.of(request->getRequestId(), "URLRequestFailure");
        for (const Logging::OpEvent& failure : failures)
            EXPECT_NE(failure.metadata().value("errorCode").toInt(), static_cast<int>(ERR_FILE_TOO_BIG));
        // Every logged failure must be matched by a retry. The refusal has an event name of its
        // own and adds to neither side, so the two counts stay equal, normally at zero.
        EXPECT_EQ(events.of(request->getRequestId(), "URLRequestRetry").size(), failures.size());
        EXPECT_EQ(client->reports().size(), 1u);
    }
    // Under the bound an answer is read whole.
    CefRefPtr<Recorder> client = new Recorder;
    ASSERT_TRUE(NetTest::runOn(TID_FILE, [&] {
        createURLRequest(createCefRequest(scriptedUrl("huge-within", {"200~huge-1"}), 0, "GET"), client,
                         new NoRetryPolicy, bound);
    }));
    ASSERT_TRUE(client->waitForReport());
    EXPECT_TRUE(client->reports()[0].complete);
    EXPECT_EQ(client->reports()[0].body.size(), bound);
}

// A plain std::thread is none of the engine's threads, so the transfer cannot start. The call must
// still return a request, since its id is used below to find the log event, and the client must
// still be told.
TEST(URLRequest, AnEngineThreadIsNeededToStart) {
    RequestEvents events;
    CefRefPtr<Recorder> client = new Recorder;
    CefRefPtr<URLRequest> request;
    std::thread([&] {
        request = createURLRequest(createCefRequest(scriptedUrl("off-thread", {"200"}), 0, "GET"), client, new NoRetryPolicy);
    }).join();
    // No wait is needed: the report is made inside the call, and join() orders it before this
    // read.
    ASSERT_EQ(client->reports().size(), 1u) << "told at once, not never";
    EXPECT_EQ(client->reports()[0].error, ERR_FAILED);
    EXPECT_EQ(events.of(request->getRequestId(), "URLRequestNotStarted").size(), 1u);
}

// The engine's own client of a wrapped transfer: its completions' statuses.
class TransferRecorder : public CefURLRequestClient {
public:
    // Runs on the engine's thread while the test's thread waits, hence the lock. Statuses are
    // appended, not overwritten, so a second completion of the same transfer would show as an
    // extra entry.
    void OnRequestComplete(CefRefPtr<CefURLRequest> request) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_statuses.push_back(request->GetRequestStatus());
        m_onFile = CefCurrentlyOn(TID_FILE);
        m_changed.notify_all();
    }
    void OnUploadProgress(CefRefPtr<CefURLRequest>, int64, int64) override {}
    void OnDownloadProgress(CefRefPtr<CefURLRequest>, int64, int64) override {}
    void OnDownloadData(CefRefPtr<CefURLRequest>, const void*, size_t) override {}
    bool GetAuthCredentials(bool, const CefString&, int, const CefString&, const CefString&,
                            CefRefPtr<CefAuthCallback>) override {
        return false;
    }
    // The predicate is checked under the lock before sleeping, so a completion that came before
    // this call is not missed. The result is false once kWaitMs has passed without one.
    bool waitForCompletion() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(Fixture::kWaitMs), [this] { return !m_statuses.empty(); });
    }
    std::vector<int> statuses() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_statuses;
    }
    bool onFile() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_onFile;
    }

private:
    // Guards m_statuses and m_onFile, which the engine's thread writes and the test's thread
    // reads.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<int> m_statuses;
    // Tells about the latest completion, so it means something only after waitForCompletion() has
    // returned true.
    bool m_onFile = false;
    IMPLEMENT_REFCOUNTING(TransferRecorder);
};

TEST(ThreadSafeCefURLRequestWrapper, CreateAndCancelFromAnyThreadActOnTheBoundThread) {
    // The rows cover the orders that matter: a cancel with nothing to cancel must not stop a later
    // create, a second cancel must add no second completion, and a wrapper must be usable again
    // after a cancel.
    const struct {
        const char* name;
        bool onBoundThread;
        std::vector<const char*> calls;  // "create" (a slow answer) or "cancel", in order
        // What the client of the last create sees. Earlier clients in a row are dropped unchecked,
        // because each create gets a new one.
        std::vector<int> lastClientStatuses;
    } cases[] = {
        {"wrap-create-on", true, {"create"}, {UR_SUCCESS}},
        {"wrap-create-off", false, {"create"}, {UR_SUCCESS}},
        {"wrap-twice", false, {"create", "cancel", "cancel"}, {UR_CANCELED}},
        {"wrap-cancel-first", false, {"cancel", "create"}, {UR_SUCCESS}},
        {"wrap-again", false, {"create", "cancel", "create", "cancel"}, {UR_CANCELED}},
        {"wrap-again-on", true, {"create", "cancel", "create", "cancel"}, {UR_CANCELED}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CefRefPtr<ThreadSafeCefURLRequestWrapper> wrapper = new ThreadSafeCefURLRequestWrapper(TID_FILE);
        CefRefPtr<TransferRecorder> client;
        auto calls = [&] {
            for (const char* call : c.calls) {
                if (std::string(call) == "cancel") {
                    wrapper->cancel();
                } else {
                    client = new TransferRecorder;
                    wrapper->create(createCefRequest(scriptedUrl(c.name, {"200@200:slow"}), 0, "GET"), client);
                }
            }
        };
        // On the bound thread the whole sequence runs as one task; otherwise the calls come from
        // the test's thread and have to take effect on the file thread in the order they were
        // made.
        if (c.onBoundThread) {
            ASSERT_TRUE(NetTest::runOn(TID_FILE, calls));
        } else {
            calls();
        }
        ASSERT_TRUE(client->waitForCompletion());
        // Comparing whole lists also requires that there was just one completion when it is read.
        EXPECT_EQ(client->statuses(), c.lastClientStatuses);
        EXPECT_TRUE(client->onFile());
    }
}

TEST(MetricRequest, EscapedTextsReachTheServiceIntact) {
    Internationalization::instance().changeDomain(L"www.tarsek.com");
    // The quote and the backslash would break the JSON body if they were written without escaping.
    // The same goes for the action name, the key and the value below.
    CustomerInfo::instance().setCustomerInfo("C\"2", "M2", "D\\2", false, false, 0);
    ReportClientActionInfo info;
    info.actionName = "say \"hi\"\\now\n\xE2\x9C\x93";
    info.timestamp = 1700000000;
    info.additionalInfo = CefDictionaryValue::Create();
    info.additionalInfo->SetString("k\"ey", "va\\lue\t");
    CefRefPtr<WendaxMetric> metric = new ReportClientActionWendaxMetric(info);
    // Cleared once the metric exists, although the body is only asked for later. The service must
    // still receive the customer and device set above, so the metric has to keep the values it was
    // built with.
    CustomerInfo::instance().setCustomerInfo("", "", "", false, false, 0);

    CefRefPtr<CefRequest> request = createCefRequest(metric->getUrl(), 0, "POST");
    const std::string body = metric->getBody().ToString();
    // With the request id and length that the reporter adds, which the service checks.
    CefRequest::HeaderMap headers = metric->getHeaders();
    headers.emplace("x-kelq-RequestId", "vorlynN0f0e0d0c-0b0a-4998-8776-655443322110");
    // The size of the std::string, so a count of UTF-8 bytes: the check mark adds three.
    headers.emplace("Content-Length", std::to_string(body.size()));
    request->SetHeaderMap(headers);
    CefRefPtr<CefPostDataElement> element = CefPostDataElement::Create();
    element->SetToBytes(body.size(), body.data());
    CefRefPtr<CefPostData> data = CefPostData::Create();
    data->AddElement(element);
    request->SetPostData(data);
    // The service takes signed metric requests only.
    Fixture::CredentialsProfile profile;
    DeviceCredentials::saveCredentials(Fixture::testDeviceToken(), Fixture::testSigningKey());
    // Signing comes after the headers and the body are in place, so that the request signed is the
    // one that is sent.
    RequestSigning::SignRequest(request);
    CefRefPtr<Recorder> client = new Recorder;
    start(request, client, new NoRetryPolicy);
    ASSERT_TRUE(client->waitForReport());
    ASSERT_TRUE(client->reports()[0].complete) << client->reports()[0].body;

    // The service's list can hold records of earlier metrics too, so the newest one is taken as
    // this test's.
    const QJsonArray received = QJsonDocument::fromJson(QByteArray::fromStdString(NetTest::standinGet("/standin/received/wendax"))).array();
    ASSERT_FALSE(received.isEmpty());
    const QJsonObject got = received.last().toObject();
    EXPECT_EQ(got["operation"].toString(), "reportClientActions");
    const QJsonObject action = got["body"].toObject()["clientActionList"].toArray()[0].toObject();
    EXPECT_EQ(action["actionName"].toString(), QString::fromUtf8("say \"hi\"\\now\n\xE2\x9C\x93"));
    EXPECT_EQ(action["timestamp"].toInt(), 1700000000);
    EXPECT_EQ(action["additionalDetails"].toObject()["k\"ey"].toString(), "va\\lue\t");
    EXPECT_EQ(got["body"].toObject()["customerId"].toString(), "C\"2");
    EXPECT_EQ(got["body"].toObject()["deviceId"].toString(), "D\\2");
}

}  // namespace
