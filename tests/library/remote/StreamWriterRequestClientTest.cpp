// The stream-writing request client against the stand-in: the outcome each answer reaches the
// observer as, the bytes in the writer, a refused block, and a detached client.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "LibraryTestSupport.h"
#include "ScanPage.h"
#include "library/StreamLockBuffer.h"
#include "library/StreamWriterRequestClient.h"
#include "net/ServiceFixture.h"
#include "net/URLRequestUtil.h"

using namespace Vorlyn;

namespace {

// Records each report as text: "progress", "successful <error> <status>", "canceled <error>",
// "failure <error>".
class Observer : public StreamWriterRequestClientObserver {
public:
    void requestUploadProgress(CefRefPtr<CefURLRequest>, int64, int64) override { add("upload"); }
    void requestUpdated(CefRefPtr<CefURLRequest>, int64, int64) override { add("progress"); }
    // The three reports that end a request pass true to add(), which makes them the outcome that
    // waitForOutcome() returns; upload and progress reports are just recorded.
    void requestSuccessful(CefRefPtr<CefURLRequest>, cef_errorcode_t error, CefRefPtr<CefResponse>,
                           HTTPStatus::Code status) override {
        add("successful " + std::to_string(error) + " " + std::to_string(status), true);
    }
    void requestCanceled(CefRefPtr<CefURLRequest>, cef_errorcode_t error) override {
        add("canceled " + std::to_string(error), true);
    }
    void requestFailure(CefRefPtr<CefURLRequest>, cef_errorcode_t error) override {
        add("failure " + std::to_string(error), true);
    }
    // The outcome, once it arrived (empty after the deadline).
    std::string waitForOutcome() {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate is checked before waiting and after each wake-up, so an outcome that came
        // earlier is not missed and a progress report does not end the wait. After the deadline
        // the text is empty and fails the caller's comparison.
        mChanged.wait_for(lock, std::chrono::milliseconds(Fixture::kWaitMs), [this] { return !mOutcome.empty(); });
        return mOutcome;
    }
    // Returns a copy made under the lock, so the test can walk through it even if another report
    // arrives meanwhile.
    std::vector<std::string> reports() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return mReports;
    }

private:
    // A second outcome would replace the first in mOutcome, but both stay in mReports, which is
    // why the test counts outcomes there.
    void add(const std::string& report, bool outcome = false) {
        std::lock_guard<std::mutex> lock(m_mutex);
        mReports.push_back(report);
        if (outcome)
            mOutcome = report;
        mChanged.notify_all();
    }
    // Guards mReports and mOutcome: CEF calls the client on the thread that created the request,
    // here TID_FILE, while the test reads on its own.
    std::mutex m_mutex;
    std::condition_variable mChanged;
    std::vector<std::string> mReports;
    std::string mOutcome;
};

CefRefPtr<CefURLRequest> startOnFile(const QString& url, CefRefPtr<StreamWriterRequestClient> client) {
    CefRefPtr<CefURLRequest> request;
    NetTest::runOn(TID_FILE, [&] {
        request = CefURLRequest::Create(createCefRequest(url.toStdString(), UR_FLAG_SKIP_CACHE, "GET"), client);
    });
    return request;
}

std::string contents(StreamLockBuffer& buffer) {
    std::vector<char> block;
    unsigned read = 0;
    // Takes up to 1 MiB, far more than the bodies used here. The text is cut to the count that
    // read() reports, not to the size of the block.
    buffer.read(block, 1 << 20, &read);
    return std::string(block.data(), read);
}

}  // namespace

TEST(StreamWriterRequestClient, EachAnswerReachesTheObserverAsOneOutcome) {
    const struct {
        const char* name;
        const char* answer;
        std::string outcome;
        // The body reaches the writer for error answers too: a 404 leaves "gone" in the buffer
        // although the outcome is a failure. A reader of the buffer must go by the outcome, not by
        // whether there are bytes. Status 399 counts as a success, but the observer gets 999 for
        // it. The failures carry network error codes: -2 is ERR_FAILED and -100 is
        // ERR_CONNECTION_CLOSED.
        std::string body;
    } cases[] = {
        {"ok", "200:the body", "successful 0 200", "the body"},
        {"a status below 400", "399:odd", "successful 0 999", "odd"},
        {"not found", "404:gone", "failure -2", "gone"},
        {"a server error", "503:busy", "failure -2", "busy"},
        {"cut mid-body", "cut", "failure -100", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StreamLockBuffer buffer;
        Observer observer;
        CefRefPtr<StreamWriterRequestClient> client = new StreamWriterRequestClient(&buffer, &observer);
        ASSERT_TRUE(startOnFile(RemoteScanTest::listingUrl(QString("client-") + c.name, {c.answer}), client));
        EXPECT_EQ(observer.waitForOutcome(), c.outcome);
        EXPECT_EQ(contents(buffer), c.body);
        EXPECT_FALSE(buffer.isClosed()) << "the observer closes the writer, not the client";
        const std::vector<std::string> reports = observer.reports();
        // The outcome must come exactly once and as the last report, so nothing such as progress
        // may follow it.
        EXPECT_EQ(std::count(reports.begin(), reports.end(), c.outcome), 1);
        EXPECT_EQ(reports.back(), c.outcome);
    }
}

TEST(StreamWriterRequestClient, ACancelledRequestIsReportedCanceled) {
    StreamLockBuffer buffer;
    Observer observer;
    CefRefPtr<StreamWriterRequestClient> client = new StreamWriterRequestClient(&buffer, &observer);
    CefRefPtr<CefURLRequest> request =
        startOnFile(RemoteScanTest::listingUrl("client-cancel", {"csv:rows-5000,block-100,slow-50"}), client);
    ASSERT_TRUE(request);
    request->Cancel();
    EXPECT_EQ(observer.waitForOutcome(), "canceled " + std::to_string(ERR_ABORTED));
}

TEST(StreamWriterRequestClient, ABlockTheWriterRefusesIsLoggedAndDropped) {
    LibraryTest::RecordCatcher log;
    StreamLockBuffer buffer;
    // Closed before the request starts, so the writer refuses the very first block.
    buffer.close();
    Observer observer;
    CefRefPtr<StreamWriterRequestClient> client = new StreamWriterRequestClient(&buffer, &observer);
    ASSERT_TRUE(startOnFile(RemoteScanTest::listingUrl("client-closed", {"200:refused"}), client));
    // A refused block does not turn into a failure: the observer still hears of a success with
    // status 200, and the lost bytes show only in the log and in the empty buffer.
    EXPECT_EQ(observer.waitForOutcome(), "successful 0 200");
    EXPECT_EQ(buffer.size(), 0u);
    const auto failures = log.events("StreamWriterWriteFailed");
    // The short body arrives as one block, so there is one record; its comment gives the writer's
    // error and the 0 bytes written.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].level(), Logging::Error);
    EXPECT_EQ(failures[0].comment(), "Failed to write to stream writer error: 1 wrote: 0");
}

TEST(StreamWriterRequestClient, ADetachedClientReachesNeitherWriterNorObserver) {
    LibraryTest::RecordCatcher log;
    // Held outside the block, so the client outlives the buffer and the observer it was given.
    CefRefPtr<StreamWriterRequestClient> client;
    {
        StreamLockBuffer buffer;
        Observer observer;
        client = new StreamWriterRequestClient(&buffer, &observer);
        ASSERT_TRUE(startOnFile(RemoteScanTest::listingUrl("client-detached", {"200@300:late"}), client));
        // Must come before the block ends, because the client was given the plain addresses of two
        // locals that are destroyed there while the request goes on.
        client->detach();
    }
    // The writer and observer are gone; the request's report must find nothing to call.
    ASSERT_TRUE(Fixture::pollUntil([&log] { return !log.events("RequestCompleteWithNoObserver").empty(); }));
    EXPECT_EQ(log.events("RequestCompleteWithNoObserver")[0].level(), Logging::Error);
}
