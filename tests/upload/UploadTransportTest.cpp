// The file transport against the stand-in's upload endpoint: the file as the whole body with the
// query parameters and headers asked for, each way a transfer ends (with its code, status, bytes,
// log and metrics), transfers that cannot start, and the transfer's objects letting go of each
// other and of their client after the final result.
#include <gtest/gtest.h>

#include <QFile>

#include <thread>

#include "CloudServiceFixture.h"
#include "upload/UploadTask.h"
#include "upload/Uploader.h"

using namespace Vorlyn;
using namespace Vorlyn::Upload;

namespace {

using CloudTest::CloudService;

// A transfer's client: its progress and its one final result, "success <body>" or
// "failure <code> <status> <url> <path> <body>".
class Client : public UploadClient {
public:
    void OnUploadSuccess(const std::vector<unsigned char>& body) override {
        // The body is copied by its length, so zero bytes in it would survive into the compared
        // text.
        add("success " + std::string(body.begin(), body.end()));
    }
    void OnUploadProgress(uint64_t current, uint64_t total) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lastProgress = {current, total};
        // Once false the flag stays false, so a single callback off the IO thread shows up at the
        // end however many correct ones follow.
        m_onIo = m_onIo && CefCurrentlyOn(TID_IO);
    }
    void OnUploadFailure(const Foundation::WString& code, unsigned int status, const Foundation::WString& url,
                         const Foundation::WString& path, const std::vector<unsigned char>& body) override {
        add("failure " + code.toUtf8() + " " + std::to_string(status) + " " + url.toUtf8() + " " + path.toUtf8() + " " +
            std::string(body.begin(), body.end()));
    }
    // Returns a copy taken under the lock, because the test's thread reads while callbacks may
    // still be adding on another.
    std::vector<std::string> results() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_results;
    }
    std::pair<uint64_t, uint64_t> lastProgress() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lastProgress;
    }
    bool allOnIo() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_onIo;
    }
    bool waitForResult() {
        // results() takes the mutex for each poll, so the callbacks are not blocked between polls.
        return CloudTest::waitFor([&] { return !results().empty(); });
    }

private:
    void add(const std::string& result) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Appended rather than overwritten: a second final result would make the list longer and
        // fail the tests that compare it whole.
        m_results.push_back(result);
        m_onIo = m_onIo && CefCurrentlyOn(TID_IO);
    }
    std::mutex m_mutex;
    std::vector<std::string> m_results;
    std::pair<uint64_t, uint64_t> m_lastProgress{0, 0};
    // Starts true, so a client that heard nothing also answers true; the flag means something only
    // together with a check of the results.
    bool m_onIo = true;
    IMPLEMENT_REFCOUNTING(Client);
};

// The request most tests start from. The default URL already has a query, so the added parameters
// have to join it instead of starting a new one.
UploadRequestInfo slot(const std::string& file, const std::string& url = "https://www.tarsek.com/standin/upload/any?a=1",
                       const std::wstring& method = L"PUT") {
    UploadRequestInfo info;
    info.url = Foundation::WString(url);
    info.filePath = Foundation::WString(CloudTest::fixture(file));
    info.httpMethod = method;
    // Listed with c before b on purpose: the expected URLs end in b=2&c=3, which shows that the
    // order comes from the keys and not from this list.
    info.parameters = {{L"c", L"3"}, {L"b", L"2"}};
    info.headers = {{L"Content-Type", L"audio/mpeg"}, {L"Connection", L"close"}};
    return info;
}

// Runs one transfer from start to final result and checks, for each, that nothing keeps the client
// afterwards.
class Transport : public CloudService {
protected:
    // Starts the transfer from the IO thread and waits for its result.
    CefRefPtr<Client> transfer(const UploadRequestInfo& info) {
        CefRefPtr<Client> client = new Client;
        CefRefPtr<UploadTask> task;
        // `task` and `client` are captured by reference and read again below, which works because
        // runOn comes back only after the lambda ran.
        EXPECT_TRUE(NetTest::runOn(TID_IO, [&] { task = UploadTask::create(TID_IO, info, client); }));
        EXPECT_TRUE(task);
        EXPECT_TRUE(client->waitForResult());
        // An empty task sent through the IO thread: when it has run, the callback that delivered
        // the result has returned and dropped the references it held on its stack. Without it the
        // count below could be read too early. `task` is still alive at that point, so the task
        // itself must have let go of the client.
        EXPECT_TRUE(NetTest::runOn(TID_IO, [] {}));
        // After the final result the task let go of its client and its uploader.
        EXPECT_TRUE(client->HasOneRef());
        return client;
    }
};

TEST_F(Transport, TheWholeFileGoesOutWithTheQueryAndHeadersAskedFor) {
    // The text after the colon is the answer's body, which comes back as "success stored".
    ASSERT_TRUE(NetTest::standinScript("upload", {"200:stored"}));
    const std::string file = CloudTest::fixture("tone-30s.mp3");
    const qint64 size = QFile(QString::fromStdString(file)).size();
    CloudTest::Metrics metrics;
    CefRefPtr<Client> client = transfer(slot("tone-30s.mp3"));
    EXPECT_EQ(client->results(), std::vector<std::string>{"success stored"});
    // The last progress must be the complete file, current equal to total.
    EXPECT_EQ(client->lastProgress(), std::make_pair(uint64_t(size), uint64_t(size)));
    EXPECT_TRUE(client->allOnIo());
    const QJsonArray uploads = CloudTest::standinArray("/standin/received/uploads");
    ASSERT_EQ(uploads.size(), 1);
    const QJsonObject upload = uploads[0].toObject();
    EXPECT_EQ(upload.value("method").toString(), "PUT");
    EXPECT_EQ(upload.value("target").toString(), "/standin/upload/any?a=1&b=2&c=3") << "parameters in key order";
    EXPECT_EQ(upload.value("size").toVariant().toLongLong(), size);
    EXPECT_EQ(upload.value("sha256").toString().toStdString(), CloudTest::sha256Of(file));
    EXPECT_EQ(upload.value("contentLength").toString(), QString::number(size));
    EXPECT_EQ(upload.value("expect").toString(), "") << "the body goes without asking first";
    // A transfer that succeeds reports no metric.
    EXPECT_TRUE(metrics.all().empty());
}

TEST_F(Transport, AGivenContentLengthIsSentUnchanged) {
    ASSERT_TRUE(NetTest::standinScript("upload", {"200"}));
    UploadRequestInfo info = slot("tone-3s.mp3", "https://www.tarsek.com/standin/upload/given");
    const qint64 size = QFile(QString::fromStdString(CloudTest::fixture("tone-3s.mp3"))).size();
    // Leading zeros keep the value equal as a number but different as text: a size of 1234 goes
    // out as 001234. A header worked out again from the file would lose them, and the comparison
    // below would show it.
    info.headers[L"Content-Length"] = L"00" + std::to_wstring(size);
    transfer(info);
    const QJsonArray uploads = CloudTest::standinArray("/standin/received/uploads");
    ASSERT_EQ(uploads.size(), 1);
    EXPECT_EQ(uploads[0].toObject().value("contentLength").toString(), "00" + QString::number(size));
    EXPECT_EQ(uploads[0].toObject().value("size").toVariant().toLongLong(), size);
}

TEST_F(Transport, EachEndOfATransferIsReportedWithItsCodeStatusAndMetrics) {
    const std::string path = CloudTest::fixture("tone-3s.mp3");
    const std::string sent = "https://www.tarsek.com/standin/upload/any?a=1&b=2&c=3";
    const struct {
        const char* name;
        std::vector<std::string> answers;
        UploadRequestInfo info;
        std::string result;
        std::vector<std::string> metrics;  // "CefFailure_" stands for any engine error
        std::vector<std::string> events;   // of the transport's components
    } cases[] = {
        {"404 with a body", {"404:no such slot"}, slot("tone-3s.mp3"),
         "failure UploadFailed 404 " + sent + " " + path + " no such slot", {"KavoUploadFailed HttpStatus_404"},
         {"UploadFailed"}},
        {"a status outside the table", {"599:odd"}, slot("tone-3s.mp3"),
         "failure UploadFailed 999 " + sent + " " + path + " odd", {"KavoUploadFailed HttpStatus_599"},
         {"UploadFailed", "UnknownHTTPStatusError"}},
        {"a 3xx below 400 is a success", {"304"}, slot("tone-3s.mp3"), "success ", {}, {}},
        {"a refused connection", {}, slot("tone-3s.mp3", "https://refused.tarsek.com/standin/upload/any"),
         "failure UploadFailed 0 https://refused.tarsek.com/standin/upload/any?b=2&c=3 " + path + " ",
         {"KavoUploadFailed CefFailure_"}, {"UploadFailed"}},
        {"a method in lower case", {}, slot("tone-3s.mp3", "https://www.tarsek.com/standin/upload/any?a=1", L"put"),
         "failure cantCreateRequest 0 " + sent + " " + path + " ", {}, {"cantCreateRequest"}},
        {"GET", {}, slot("tone-3s.mp3", "https://www.tarsek.com/standin/upload/any?a=1", L"GET"),
         "failure cantCreateRequest 0 " + sent + " " + path + " ", {}, {"cantCreateRequest"}},
        {"the file went", {}, slot("missing.mp3"),
         "failure fileDoesntExist 0 https://www.tarsek.com/standin/upload/any?a=1 " + CloudTest::fixture("missing.mp3") +
             " ",
         {}, {"fileDoesntExist"}},
        {"a URL that does not parse keeps no parameters", {}, slot("tone-3s.mp3", "not a url"),
         "failure UploadFailed 0 not a url " + path + " ", {"KavoUploadFailed CefFailure_"}, {"UploadFailed"}},
    };
    for (const auto& c : cases) {
        // Rows without answers expect a failure with status 0, so there is no answer to script for
        // them.
        if (!c.answers.empty()) {
            ASSERT_TRUE(NetTest::standinScript("upload", c.answers)) << c.name;
        }
        // The recorders are made anew for each row, so what an earlier row reported cannot count
        // for this one.
        CloudTest::Metrics metrics;
        CloudTest::Events handler(QStringLiteral("UploadCefHandler"));
        CloudTest::Events uploader(QStringLiteral("Uploader"));
        CefRefPtr<Client> client = transfer(c.info);
        EXPECT_EQ(client->results(), std::vector<std::string>{c.result}) << c.name;
        std::vector<std::string> reported;
        for (std::string metric : metrics.all()) {
            // The part after "CefFailure_" depends on the engine's error, so it is cut off before
            // comparing; the HttpStatus_ metrics are compared in full.
            if (metric.rfind("KavoUploadFailed CefFailure_", 0) == 0)
                metric = "KavoUploadFailed CefFailure_";
            reported.push_back(metric);
        }
        EXPECT_EQ(reported, c.metrics) << c.name;
        // The uploader's events are put before the handler's, so the expected lists are ordered by
        // component and not by time.
        std::vector<std::string> events = uploader.names();
        for (const std::string& e : handler.names())
            events.push_back(e);
        EXPECT_EQ(events, c.events) << c.name;
    }
}

TEST_F(Transport, AnAnswerCutOffIsAFailure) {
    ASSERT_TRUE(NetTest::standinScript("upload", {"cut"}));
    CloudTest::Metrics metrics;
    CefRefPtr<Client> client = transfer(slot("tone-3s.mp3"));
    ASSERT_EQ(client->results().size(), 1u);
    // Only the beginning is compared: which status accompanies a cut answer is left open.
    EXPECT_EQ(client->results()[0].rfind("failure UploadFailed ", 0), 0u) << client->results()[0];
    // It is enough that one of the metrics names an engine error; others beside it do not matter.
    bool engineError = false;
    for (const std::string& metric : metrics.all())
        engineError = engineError || metric.rfind("KavoUploadFailed CefFailure_", 0) == 0;
    EXPECT_TRUE(engineError);
}

TEST_F(Transport, AQueryIsAppendedInKeyOrderAndAnUnparsableUrlIsLeftAlone) {
    // The four calls cover a URL with a query (joined with &), one without (joined with ?), no
    // parameters, and text that is no URL. The last two come back as they were.
    const std::map<std::wstring, std::wstring> parameters = {{L"c", L"3"}, {L"b", L"2"}};
    EXPECT_EQ(Uploader::appendQueryParameters("https://h.tarsek.com/p?a=1", parameters).ToString(),
              "https://h.tarsek.com/p?a=1&b=2&c=3");
    EXPECT_EQ(Uploader::appendQueryParameters("https://h.tarsek.com/p", parameters).ToString(),
              "https://h.tarsek.com/p?b=2&c=3");
    EXPECT_EQ(Uploader::appendQueryParameters("https://h.tarsek.com/p", {}).ToString(), "https://h.tarsek.com/p");
    EXPECT_EQ(Uploader::appendQueryParameters("no url at all", parameters).ToString(), "no url at all");
}

// The engine takes no request off its threads: the client hears a failure instead of nothing.
TEST_F(Transport, ARequestTheEngineWillNotStartEndsAsAFailure) {
    CefRefPtr<Client> client = new Client;
    CefRefPtr<UploadTask> task;
    // Creation is asked for on the IO thread but names the UI thread as the one to run on, so the
    // task exists without starting by itself.
    ASSERT_TRUE(NetTest::runOn(TID_IO, [&] { task = UploadTask::create(TID_UI, slot("tone-3s.mp3"), client); }));
    ASSERT_TRUE(task) << "posted to a thread whose loop does not run here";
    // A plain std::thread is none of the engine's threads, so the request made inside Execute is
    // turned down. The join keeps `task`, captured by reference, valid for as long as the thread
    // uses it.
    std::thread offEngine([&] { task->Execute(); });
    offEngine.join();
    ASSERT_TRUE(client->waitForResult());
    EXPECT_EQ(client->results()[0].rfind("failure UploadFailed 0 ", 0), 0u) << client->results()[0];
}

TEST_F(Transport, ATaskTheEngineWillNotTakeIsNoTask) {
    CefRefPtr<Client> client = new Client;
    CefRefPtr<UploadTask> task;
    // TID_RENDERER is a thread of renderer processes and not of the browser process, so posting to
    // it fails and create gives back null.
    ASSERT_TRUE(NetTest::runOn(TID_IO, [&] { task = UploadTask::create(TID_RENDERER, slot("tone-3s.mp3"), client); }));
    EXPECT_FALSE(task);
    // `client` is then the sole reference: the abandoned task has released its own.
    EXPECT_TRUE(client->HasOneRef()) << "nothing holds the client";
}

}  // namespace
