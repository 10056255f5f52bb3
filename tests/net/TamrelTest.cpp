// The compartment service client against the stand-in: a table of scripted answers with the
// callback, the events and the metrics each gives; the cache lifetime read from "Cache-Control";
// the request it builds; answers that are not its own; the cancel at destruction; and calls made
// in the renderer, which leave through "reqsign".
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CredentialsFixture.h"
#include "Util/TempHomeAndLogLines.h"
#include "RequestRecorder.h"
#include "ServiceFixture.h"
#include "ipc/Internationalization.h"
#include "ipc/ProcessMessageUtil.h"
#include "ipc/ProcessType.h"
#include "app/ProgramFixture.h"
#include "net/Metric.h"
#include "net/NoRetryPolicy.h"
#include "net/Tamrel.h"
#include "net/URLRequestUtil.h"

using namespace Vorlyn;

namespace {

// What reached the response client, and which metrics the client reported.
class Answers : public TamrelResponseClient {
public:
    // One callback, flattened into values so that a table row can be compared with it after the
    // engine thread has moved on.
    struct Answer {
        std::wstring requestId;
        bool response = false;
        std::string document;  // the document written back, or "parse error <code>"; "" when empty
        // Stays 0 for a response, and also for an error that came as an HTTP status; nonzero when
        // the request itself failed.
        int errorCode = 0;
        HTTPStatus::Code status = HTTPStatus::NONE;
        // Stays -1 for an error, whose callback has no lifetime to give.
        int ttl = -1;
    };
    void OnTamrelResponse(const std::wstring& requestId, rapidjson::Document& document, HTTPStatus::Code status,
                          int ttl) override {
        // The document is turned into text here because a rapidjson Document cannot be copied and
        // is passed by reference for the callback.
        add({requestId, true, text(document), 0, status, ttl});
    }
    void OnTamrelError(const std::wstring& requestId, rapidjson::Document& document, cef_errorcode_t errorCode,
                       HTTPStatus::Code status) override {
        add({requestId, false, text(document), errorCode, status, -1});
    }
    // Returns a copy made under the lock, since the callbacks add to the list on an engine thread
    // while the test reads it.
    std::vector<Answer> answers() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_answers;
    }
    // Waits for the first answer and no further ones. False when none came within pollUntil's
    // limit.
    bool waitForAnswer() {
        return Fixture::pollUntil([this] { return !answers().empty(); });
    }

private:
    static std::string text(rapidjson::Document& document) {
        // Tested before IsNull: a fresh document whose parse failed is still null, so the other
        // order would report a parse error as an empty document.
        if (document.HasParseError())
            return "parse error " + std::to_string(document.GetParseError());
        if (document.IsNull())
            return "";
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        document.Accept(writer);
        return buffer.GetString();
    }
    void add(const Answer& answer) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answers.push_back(answer);
    }
    std::mutex m_mutex;
    std::vector<Answer> m_answers;
    IMPLEMENT_REFCOUNTING(Answers);
};

// A client of one compartment, with one call for any operation; it keeps the metrics it would
// send.
class StationsTamrel : public Tamrel {
public:
    explicit StationsTamrel(CefRefPtr<TamrelResponseClient> client) : Tamrel(client) {}

    std::wstring call(const std::string& operation, const std::string& body) {
        const CefString url = createUrl("/tamrel/compartments/musicstations/handlers/", operation);
        CefRefPtr<CefRequest> request = createCefRequest(url, 0, "POST");
        setPostData(request, body);
        // Keeps the same request object that makeRequest gets, so a test can read the URL it was
        // left with. It is set on TID_FILE without a lock; tests read it after runOn has returned.
        m_lastRequest = request;
        return makeRequest(request, CefString(operation).ToWString());
    }
    // This and parse() let a test drive setPostData and makeJsonDocument directly, with no request
    // sent.
    static void fill(CefRefPtr<CefRequest> request, const std::string& body) { setPostData(request, body); }
    void parse(const std::vector<char>& body, rapidjson::Document& document) { makeJsonDocument(body, document); }
    CefRefPtr<CefRequest> lastRequest() const { return m_lastRequest; }

    // "name pageType platformName" of each metric.
    std::vector<std::string> metrics() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_metrics;
    }

protected:
    // Takes the place of sending: the metric is kept as one line, such as "pageLoaded Success_200
    // noCache", in the order reported. Locked because reports may come from an engine thread while
    // the test polls metrics().
    void reportMetric(const Metric& metric) override {
        CefRefPtr<CefDictionaryValue> values = metric.toDictionary();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_metrics.push_back(CefString(metric.name().str()).ToString() + " " + values->GetString("pageType").ToString() +
                            " " + values->GetString("platformName").ToString());
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_metrics;
    CefRefPtr<CefRequest> m_lastRequest;
    IMPLEMENT_REFCOUNTING(StationsTamrel);
};

// One without a count of its own, for a test that destroys it while a call is pending.
class UncountedTamrel : public StationsTamrel {
public:
    using StationsTamrel::StationsTamrel;
    // Cancels here, before the base destructors run, so the members the calls may refer to still
    // exist.
    ~UncountedTamrel() override { cancelPendingCalls(); }
    // With counting switched off, a CefRefPtr to this object neither keeps it alive nor deletes
    // it. Its lifetime belongs to the unique_ptr that holds it, so a test can pick the moment of
    // destruction.
    void AddRef() const override {}
    bool Release() const override { return false; }
    bool HasOneRef() const override { return true; }
};

// Holds the profile and scheme handlers the client needs, and makes calls on TID_FILE under either
// process type. The tests that only parse text or read a header use plain TEST and do without it.
class TamrelCalls : public testing::Test {
protected:
    void SetUp() override {
        DeviceCredentials::saveCredentials(Fixture::testDeviceToken(), Fixture::testSigningKey());
        Internationalization::instance().changeDomain(L"www.tarsek.com");
    }

    // Calls `operation` on TID_FILE, as the browser (or the renderer) would.
    std::wstring call(CefRefPtr<StationsTamrel> tamrel, const std::string& operation, const std::string& body,
                      bool inRenderer = false) {
        std::wstring id;
        // The process type is switched only around the call and put back on the same thread, so
        // later work, such as the reqsign handler's, runs as the browser.
        EXPECT_TRUE(NetTest::runOn(TID_FILE, [&] {
            setProcessType(inRenderer ? L"renderer" : L"browser");
            id = tamrel->call(operation, body);
            setProcessType(L"browser");
        }));
        return id;
    }

    // Built before the schemes and destroyed after them, so the handlers never outlive the
    // profile.
    Fixture::CredentialsProfile m_profile;
    NetTest::RegisteredSchemes m_schemes;
};

TEST_F(TamrelCalls, AnswersReachTheResponseClientWithTheirEventsAndMetrics) {
    const struct {
        const char* operation;
        std::vector<std::string> answers;  // empty: the stand-in's own answer
        std::vector<std::string> headers;
        bool response;
        HTTPStatus::Code status;
        int ttl;
        // "parse error 3" is rapidjson's code for an invalid value, since "<" starts no JSON. The
        // empty text stands for the 304 and 410 answers, which have no body to parse.
        std::string document;
        // 1 only for "no-cache", a header that is there but holds no lifetime. A missing header is
        // normal and logs nothing.
        size_t ttlEvents;
        // Compared in order, so for "notJson" the parse failure has to be reported before the
        // success. Error answers report no metric.
        std::vector<std::string> metrics;
    } cases[] = {
        {"getStationSections", {}, {}, true, HTTPStatus::OK, 3600,
         R"({"body":"{\"limit\":5}","compartment":"musicstations","operation":"getStationSections"})", 0,
         {"pageLoaded Success_200 getStationSections"}},
        {"noCache", {"200:{}"}, {"Cache-Control:no-cache"}, true, HTTPStatus::OK, 300, "{}", 1,
         {"pageLoaded Success_200 noCache"}},
        {"noHeader", {"200:[1]"}, {}, true, HTTPStatus::OK, 300, "[1]", 0, {"pageLoaded Success_200 noHeader"}},
        {"notModified", {"304"}, {}, true, HTTPStatus::NOT_MODIFIED, 300, "", 0, {"pageLoaded Success_304 notModified"}},
        {"notJson", {"200:<html>"}, {}, true, HTTPStatus::OK, 300, "parse error 3", 0,
         {"pageLoaded rapidJsonError_3 Tamrel", "pageLoaded Success_200 notJson"}},
        {"badRequest", {R"(400:{"message":"no such station"})"}, {}, false, HTTPStatus::BAD_REQUEST, -1,
         R"({"message":"no such station"})", 0, {}},
        {"gone", {"410"}, {}, false, HTTPStatus::GONE, -1, "", 0, {}},
    };
    for (const auto& c : cases) {
        if (!c.answers.empty()) {
            ASSERT_TRUE(NetTest::standinScript(std::string("tamrel-") + c.operation, c.answers, c.headers));
        }
        // Created anew for each row, before the call, so the counts below belong to this row
        // alone.
        NetTest::RequestEvents events(QStringLiteral("Tamrel"));
        CefRefPtr<Answers> answers = new Answers;
        CefRefPtr<StationsTamrel> tamrel = new StationsTamrel(answers);
        const std::wstring id = call(tamrel, c.operation, "{\"limit\":5}");
        ASSERT_TRUE(answers->waitForAnswer()) << c.operation;
        const Answers::Answer answer = answers->answers()[0];
        EXPECT_EQ(answer.requestId, id) << c.operation;
        EXPECT_EQ(answer.response, c.response) << c.operation;
        EXPECT_EQ(answer.status, c.status) << c.operation;
        EXPECT_EQ(answer.errorCode, 0) << c.operation;
        EXPECT_EQ(answer.ttl, c.ttl) << c.operation;
        EXPECT_EQ(answer.document, c.document) << c.operation;
        // The answer can reach the test before the metrics and the log event do, so both are
        // awaited. Rows without metrics wait for the event alone. The exact comparison after it
        // catches a metric too many.
        ASSERT_TRUE(Fixture::pollUntil([&] { return tamrel->metrics().size() >= c.metrics.size() && !events.named("makeRequest").empty(); }));
        EXPECT_EQ(tamrel->metrics(), c.metrics) << c.operation;
        EXPECT_EQ(events.named("cannotGetTTL").size(), c.ttlEvents) << c.operation;
        EXPECT_EQ(events.named("makeRequest").size(), 1u) << c.operation;
        // Unparsable text still counts as a response with status 200; the failure shows only in
        // the document, the extra metric and the comment on a completion event.
        const bool notJson = c.document.rfind("parse error", 0) == 0;
        const std::vector<Logging::OpEvent> completions = events.named("OnRequestComplete");
        size_t parseErrors = 0;
        // Adds 1 for each matching event, since a bool counts as 0 or 1.
        for (const Logging::OpEvent& e : completions)
            parseErrors += e.comment().startsWith("Unable to parse JSON");
        EXPECT_EQ(parseErrors, notJson ? 1u : 0u) << c.operation;
        EXPECT_EQ(events.named("OnRequestError").size(), c.response ? 0u : 1u) << c.operation;
    }
}

TEST_F(TamrelCalls, AnUnavailableServiceIsAskedFourTimesThenReportedWithoutAMetric) {
    // The one scripted answer is given to all four attempts, so the last one still fails and its
    // body is what the client hands on.
    ASSERT_TRUE(NetTest::standinScript("tamrel-unavailable", {R"(503:{"message":"later"})"}));
    NetTest::RequestEvents retries;
    CefRefPtr<Answers> answers = new Answers;
    CefRefPtr<StationsTamrel> tamrel = new StationsTamrel(answers);
    call(tamrel, "unavailable", "{}");
    for (size_t retry = 1; retry <= 3; ++retry) {
        // Counts all retry events so far, so pass 3 goes on only when the third has been logged.
        ASSERT_TRUE(Fixture::pollUntil([&] { return retries.named("URLRequestRetry").size() >= retry; }));
        // The retry is logged before its task is posted: the report that logs it ends first.
        ASSERT_TRUE(NetTest::runOn(TID_FILE, [] {}) && NetTest::runOn(TID_IO, [] {}));
        // Moves the clock by 21 seconds in one step, which has to cover the wait before each
        // retry; too small a step would leave the retry pending and the next pass would time out.
        ASSERT_TRUE(NetTest::advanceEngineTime(21000));
    }
    ASSERT_TRUE(answers->waitForAnswer());
    const Answers::Answer answer = answers->answers()[0];
    EXPECT_FALSE(answer.response);
    EXPECT_EQ(answer.errorCode, 0);
    EXPECT_EQ(answer.status, HTTPStatus::SERVICE_UNAVAILABLE);
    EXPECT_EQ(answer.document, R"({"message":"later"})");
    EXPECT_EQ(NetTest::standinHits("tamrel-unavailable"), 4);
    EXPECT_TRUE(tamrel->metrics().empty());
}

TEST_F(TamrelCalls, CallsMadeInTheRendererLeaveThroughReqsignAndAreSignedByTheBrowser) {
    const int checked =
        QJsonDocument::fromJson(QByteArray::fromStdString(NetTest::standinGet("/standin/received/signed"))).array().size();
    CefRefPtr<Answers> answers = new Answers;
    CefRefPtr<StationsTamrel> tamrel = new StationsTamrel(answers);
    call(tamrel, "getStationRecommendations", "{\"seed\":\"rock\"}", true);
    // The operation's https URL has become a reqsign one, which hands the request to the scheme
    // handler that signs it in the browser.
    EXPECT_EQ(tamrel->lastRequest()->GetURL().ToString(),
              "reqsign://www.tarsek.com/tamrel/compartments/musicstations/handlers/getStationRecommendations");
    ASSERT_TRUE(answers->waitForAnswer());
    const Answers::Answer answer = answers->answers()[0];
    EXPECT_TRUE(answer.response);
    EXPECT_EQ(answer.ttl, 3600);
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(answer.document))["body"].toString(), "{\"seed\":\"rock\"}");
    const QJsonArray verdicts =
        QJsonDocument::fromJson(QByteArray::fromStdString(NetTest::standinGet("/standin/received/signed"))).array();
    ASSERT_EQ(verdicts.size(), checked + 1);
    EXPECT_EQ(verdicts.last()["verdict"].toString(), "accepted");
}

TEST_F(TamrelCalls, AnAnswerPastTheBoundIsAnErrorWithAnEmptyDocumentInEitherProcess) {
    // Both paths must end alike. The renderer's call also passes through the reqsign handler, yet
    // the size event has to be logged once and not twice.
    for (const bool inRenderer : {false, true}) {
        SCOPED_TRACE(inRenderer ? "renderer" : "browser");
        NetTest::RequestEvents events;
        ASSERT_TRUE(NetTest::standinScript("tamrel-getStationSections", {"200~huge-50,chunked"}));
        CefRefPtr<Answers> answers = new Answers;
        CefRefPtr<StationsTamrel> tamrel = new StationsTamrel(answers);
        const std::wstring id = call(tamrel, "getStationSections", "{}", inRenderer);
        ASSERT_TRUE(answers->waitForAnswer());
        const Answers::Answer answer = answers->answers()[0];
        EXPECT_EQ(answer.requestId, id);
        EXPECT_FALSE(answer.response);
        // The status may have been 200, but the body passed the limit, so the call ends in a
        // network error code. The partial body is not parsed, which leaves the document empty.
        EXPECT_EQ(answer.errorCode, ERR_FILE_TOO_BIG);
        EXPECT_EQ(answer.document, "");
        EXPECT_TRUE(tamrel->metrics().empty());
        EXPECT_EQ(events.named(QStringLiteral("URLRequestBodyTooLarge")).size(), 1u);
    }
}

TEST_F(TamrelCalls, AnAnswerThatIsNotJsonIsLoggedAsAnExcerpt) {
    Fixture::LineCatcher log;
    // 1 << 20 is 1048576 characters of "<", far more than a log line should hold. The line must
    // stay under 1000 characters and still name the full size, as " ... (1048576 bytes)".
    const std::string body(1 << 20, '<');
    CefRefPtr<StationsTamrel> tamrel = new StationsTamrel(new Answers);
    rapidjson::Document document;
    tamrel->parse(std::vector<char>(body.begin(), body.end()), document);
    EXPECT_TRUE(document.HasParseError());
    const QStringList logged = log.lines.filter(QStringLiteral("Unable to parse JSON"));
    ASSERT_EQ(logged.size(), 1);
    EXPECT_LT(logged[0].size(), 1000);
    EXPECT_TRUE(logged[0].contains(QStringLiteral(" ... (%1 bytes)").arg(body.size())));
}

// In the first row the keys differ only in an ill-formed byte, 0xff against 0xfe. A parser that
// replaced such bytes with U+FFFD would make both keys equal and could drop or mix up a member, so
// the whole answer is refused. The second row ends in a lead byte with no continuation. The last
// row has valid sequences of two and four bytes and must still parse.
TEST(Tamrel, AnAnswerWithIllFormedUtf8IsRefusedWholeSoNoTwoMembersBecomeOne) {
    const struct {
        std::string body;
        bool parsed;
    } cases[] = {
        {"{\"k\xff\":{\"title\":\"one\"},\"k\xfe\":{\"seed\":\"two\"}}", false},
        {"{\"title\":\"Harbour \xc3\"}", false},
        {"{\"title\":\"\xed\xa0\x80\"}", false},  // a lone surrogate's bytes
        {"{\"title\":\"\xc3\xa5ngstr\xc3\xb6m \xf0\x9f\x8e\xb5\"}", true},
    };
    for (const auto& c : cases) {
        CefRefPtr<StationsTamrel> tamrel = new StationsTamrel(new Answers);
        rapidjson::Document document;
        tamrel->parse(std::vector<char>(c.body.begin(), c.body.end()), document);
        EXPECT_EQ(!document.HasParseError(), c.parsed) << c.body;
    }
}

TEST_F(TamrelCalls, TheRequestCarriesItsBodyAndLengthAndAnEmptyBodyNone) {
    const struct {
        std::string body;
        bool postData;
        // Counted in UTF-8 bytes, not characters: {"a":"é"} has 9 characters, but "é" takes two
        // bytes, so the length is 10.
        std::string length;
    } cases[] = {{"{\"a\":\"\xC3\xA9\"}", true, "10"}, {"", false, "0"}};
    for (const auto& c : cases) {
        CefRefPtr<CefRequest> request = createCefRequest("https://www.tarsek.com/x", 0, "POST");
        StationsTamrel::fill(request, c.body);
        // An empty body must leave the post data null and not add an empty element, while the
        // length header is still written as "0".
        EXPECT_EQ(request->GetPostData() != nullptr, c.postData) << c.body;
        CefRequest::HeaderMap headers;
        request->GetHeaderMap(headers);
        ASSERT_EQ(headers.size(), 1u) << c.body << ": no header but the length";
        EXPECT_EQ(headers.find("Content-Length")->second.ToString(), c.length) << c.body;
    }
    CefRefPtr<Answers> answers = new Answers;
    CefRefPtr<StationsTamrel> tamrel = new StationsTamrel(answers);
    call(tamrel, "getStationSections", "");
    ASSERT_TRUE(answers->waitForAnswer());
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(answers->answers()[0].document))["body"].toString(), "");
}

// The pattern wants exactly one space before "=" and allows none after it: "max-age =600" gives
// 600, while "max-age=600" and "max-age  = 600" fall back to 300 and log an event. 99999999999 has
// the right form but exceeds a 32-bit int, whose largest value is 2147483647, so its event also
// carries an "exception" field.
TEST(Tamrel, CacheLifetimeIsReadOnlyFromTheFormTheServiceWrites) {
    const struct {
        const char* header;  // null: no "Cache-Control"
        int ttl;
        size_t events;
        bool exception;
    } cases[] = {
        {"max-age = 3600", 3600, 0, false},
        {"public, max-age =600", 600, 0, false},
        {"max-age = 600, must-revalidate", 600, 0, false},
        {"max-age=600", 300, 1, false},
        {"max-age  = 600", 300, 1, false},
        {"no-cache", 300, 1, false},
        {"max-age = 99999999999", 300, 1, true},
        {nullptr, 300, 0, false},
    };
    for (const auto& c : cases) {
        NetTest::RequestEvents events(QStringLiteral("Tamrel"));
        CefRefPtr<CefResponse> response = CefResponse::Create();
        CefResponse::HeaderMap headers;
        // A decoy: if names were matched without regard to case, the row with no header would give
        // 1 instead of 300.
        headers.emplace("Cache-control", "max-age = 1");  // another spelling of the name is not read
        if (c.header)
            headers.emplace("Cache-Control", c.header);
        response->SetHeaderMap(headers);
        // Replaces the null of the last row, which must not be streamed into a failure message as
        // a C string.
        const char* name = c.header ? c.header : "(none)";
        EXPECT_EQ(Tamrel::getTTL(response), c.ttl) << name;
        ASSERT_EQ(events.named("cannotGetTTL").size(), c.events) << name;
        // Also keeps the null header out of the comparison below, because that row expects no
        // event.
        if (c.events) {
            const QVariantMap fields = events.named("cannotGetTTL")[0].metadata();
            EXPECT_EQ(fields.value("ttlHeader").toString(), c.header) << name;
            EXPECT_EQ(fields.contains("exception"), c.exception) << name;
        }
    }
    // With no response at all the default lifetime is used, so callers need not test for null
    // first.
    EXPECT_EQ(Tamrel::getTTL(nullptr), 300);
}

// A parser that calls itself for each level could overflow the stack here, which ends the whole
// test program instead of failing one test. The rows are a balanced text of 200000 bytes, one that
// is never closed and one with a "]" too many; the last two must be reported as parse errors.
TEST(Tamrel, AnAnswerNestedAnyDepthIsParsedWithoutExhaustingTheStack) {
    const size_t depth = 100000;
    const std::string open(depth, '['), close(depth, ']');
    const struct {
        std::string body;
        bool parsed;
    } cases[] = {{open + close, true}, {open, false}, {open + close + "]", false}};
    for (const auto& c : cases) {
        CefRefPtr<StationsTamrel> tamrel = new StationsTamrel(new Answers);
        rapidjson::Document document;
        tamrel->parse(std::vector<char>(c.body.begin(), c.body.end()), document);
        ASSERT_EQ(!document.HasParseError(), c.parsed) << c.body.size();
        if (!c.parsed)
            continue;
        // Walks down in a loop, since writing the document out with Accept would recurse once for
        // each level. For "[[]]" the outer array counts 1, the inner one 2, and the walk stops
        // there because it is empty.
        size_t nesting = 0;
        const rapidjson::Value* value = &document;
        while (value->IsArray()) {
            ++nesting;
            // Indexing an empty array is an assertion failure in rapidjson, so the innermost one
            // has to end the walk here.
            if (value->Empty())
                break;
            value = &(*value)[0];
        }
        EXPECT_EQ(nesting, depth);
    }
}

TEST_F(TamrelCalls, AnAnswerToARequestItDidNotMakeIsLoggedAndIgnored) {
    NetTest::RequestEvents events(QStringLiteral("Tamrel"));
    CefRefPtr<Answers> answers = new Answers;
    CefRefPtr<StationsTamrel> tamrel = new StationsTamrel(answers);
    // Built directly and never passed to makeRequest, so the client holds no pending call under
    // its id. It has no client of its own and is not started.
    CefRefPtr<URLRequest> stranger = new URLRequest(createCefRequest("https://www.tarsek.com/x", 0, "POST"), nullptr,
                                                    new NoRetryPolicy);
    // The body is valid JSON and the callback is called by hand, so the unknown id is the one
    // reason left to ignore the answer.
    tamrel->OnRequestComplete(stranger, std::vector<char>{'{', '}'});
    tamrel->OnRequestError(stranger, ERR_FAILED, HTTPStatus::NONE, {});
    EXPECT_TRUE(answers->answers().empty());
    EXPECT_TRUE(tamrel->metrics().empty());
    const std::vector<Logging::OpEvent> complete = events.named("OnRequestComplete");
    const std::vector<Logging::OpEvent> error = events.named("OnRequestError");
    ASSERT_EQ(complete.size(), 1u);
    ASSERT_EQ(error.size(), 1u);
    // The text is matched in full, with its leading space. The completion and error paths word it
    // differently, so the lines tell which callback was hit.
    EXPECT_EQ(complete[0].comment(), " Unknown Request Id : " + QString::fromStdWString(stranger->getRequestId()));
    EXPECT_EQ(error[0].comment(), " Invalid Request : " + QString::fromStdWString(stranger->getRequestId()));
}

TEST_F(TamrelCalls, DestroyingTheClientCancelsItsPendingCalls) {
    // The answer is held back for 1500 ms, so the call is still pending when the client is
    // destroyed.
    ASSERT_TRUE(NetTest::standinScript("tamrel-slow", {"200@1500:{}"}));
    NetTest::RequestEvents requests;
    CefRefPtr<Answers> answers = new Answers;
    // Held by unique_ptr because the reference counting is switched off; reset() below therefore
    // destroys the object at once.
    auto tamrel = std::make_unique<UncountedTamrel>(answers);
    std::wstring id;
    ASSERT_TRUE(NetTest::runOn(TID_FILE, [&] { id = tamrel->call("slow", "{}"); }));
    // Destroyed on TID_FILE, the thread that made the call. runOn returns after the destructor has
    // finished, and with it cancelPendingCalls.
    ASSERT_TRUE(NetTest::runOn(TID_FILE, [&] { tamrel.reset(); }));
    // The id outlives the client, so the cancelled request can still be found in the events.
    // Waiting for its failure first gives the check for no answers a meaning: by then the request
    // has ended.
    ASSERT_TRUE(requests.waitFor(id, "URLRequestFailure"));
    // ERR_ABORTED tells a cancel from a timeout or a failed connection.
    EXPECT_EQ(requests.of(id, "URLRequestFailure")[0].metadata().value("errorCode").toInt(), ERR_ABORTED);
    EXPECT_TRUE(answers->answers().empty());
}

}  // namespace
