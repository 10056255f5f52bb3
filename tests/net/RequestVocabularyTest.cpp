// The request layer's vocabulary: status and method names, request statistics on an injected
// clock, the retry policies' rules, and the outcome helpers read from a finished transfer.
#include <gtest/gtest.h>

#include <vector>

#include "net/ExponentialRetryPolicy.h"
#include "net/HTTPMethod.h"
#include "net/HTTPStatus.h"
#include "net/NoRetryPolicy.h"
#include "net/URLRequest.h"
#include "net/URLRequestUtil.h"
#include "net/UrlRequestStats.h"

using namespace Vorlyn;

namespace {

// Feeds tables of inputs to the pieces that describe a request and its result, and compares exact
// numbers and names. Nothing here touches the network or waits: UrlRequestStats reads a HandClock,
// ExponentialRetryPolicy can take its random draw from a lambda, and FinishedTransfer takes the
// place of the engine's CefURLRequest. Status codes link the parts: HTTPStatus::fromInt turns a
// number into a member, toString turns that into a name, the retry policies are asked with one,
// and getRequestErrorAndStatus returns one.
TEST(HTTPStatus, EveryMemberHasItsNameAndOtherNumbersAreUnknown) {
    const struct {
        int number;
        const wchar_t* name;
    } members[] = {
        {0, L"NONE"}, {100, L"CONTINUE"}, {101, L"SWITCHING_PROTOCOLS"}, {200, L"OK"}, {201, L"CREATED"},
        {202, L"ACCEPTED"}, {203, L"NON_AUTHORITATIVE_INFO"}, {204, L"NO_CONTENT"}, {205, L"RESET_CONTENT"},
        {206, L"PARTIAL_CONTENT"}, {300, L"MULTIPLE_CHOICES"}, {301, L"MOVED_PERMANENTLY"}, {302, L"FOUND"},
        {303, L"SEE_OTHER"}, {304, L"NOT_MODIFIED"}, {305, L"USE_PROXY"}, {307, L"TEMPORARY_REDIRECT"},
        {400, L"BAD_REQUEST"}, {401, L"UNAUTHORIZED"}, {402, L"PAYMENT_REQUIRED"}, {403, L"FORBIDDEN"},
        {404, L"NOT_FOUND"}, {405, L"METHOD_NOT_ALLOWED"}, {406, L"NOT_ACCEPTABLE"}, {407, L"PROXY_AUTHREQUIRED"},
        {408, L"REQUEST_TIMEOUT"}, {409, L"CONFLICT"}, {410, L"GONE"}, {411, L"LENGTH_REQUIRED"},
        {412, L"PRECONDITION_FAILED"}, {413, L"REQUEST_ENTITY_TOO_LARGE"}, {414, L"REQUEST_URI_TOO_LONG"},
        {415, L"UNSUPPORTED_MEDIA_TYPE"}, {416, L"REQUESTED_RANGE_NOT_SATISFIABLE"}, {417, L"EXPECTATION_FAILED"},
        {500, L"INTERNAL_SERVER_ERROR"}, {501, L"NOT_IMPLEMENTED"}, {502, L"BAD_GATEWAY"},
        {503, L"SERVICE_UNAVAILABLE"}, {504, L"GATEWAY_TIMEOUT"}, {505, L"HTTP_VERSION_NOT_SUPPORTED"},
        {999, L"UNKNOWN"},
    };
    for (const auto& m : members) {
        SCOPED_TRACE(m.number);
        // A member's value is its status number, 999 being that of UNKNOWN, so the cast must give
        // back what went in.
        EXPECT_EQ(static_cast<int>(HTTPStatus::fromInt(m.number)), m.number);
        EXPECT_EQ(HTTPStatus::toString(HTTPStatus::fromInt(m.number)), m.name);
        EXPECT_EQ(HTTPStatus::toQString(HTTPStatus::fromInt(m.number)), QString::fromWCharArray(m.name));
    }
    // 306 is a gap between two members, and 99 and 1000 lie right next to 100 and 999, so a check
    // on the range alone would not be enough.
    for (const int outside : {306, 418, -1, 1000, 99}) {
        SCOPED_TRACE(outside);
        EXPECT_EQ(HTTPStatus::fromInt(outside), HTTPStatus::UNKNOWN);
        EXPECT_EQ(HTTPStatus::toString(HTTPStatus::fromInt(outside)), L"UNKNOWN");
    }
    // The cast goes round fromInt, so the value matches no member and toString puts the number
    // itself into the name, with its sign in the next case.
    EXPECT_EQ(HTTPStatus::toString(static_cast<HTTPStatus::Code>(418)), L"UKNOWN_418");
    EXPECT_EQ(HTTPStatus::toQString(static_cast<HTTPStatus::Code>(-3)), QStringLiteral("UKNOWN_-3"));
}

TEST(HTTPMethod, MethodsHaveTheirNames) {
    EXPECT_EQ(toString(GET), L"GET");
    EXPECT_EQ(toString(POST), L"POST");
    EXPECT_EQ(toString(PUT), L"PUT");
    EXPECT_EQ(toString(static_cast<HTTPMethod>(3)), L"UKNOWN_3");
}

// A clock the test moves by hand.
struct HandClock {
    UrlRequestStats::TimePoint now{std::chrono::seconds(1000)};
    UrlRequestStats::Clock clock() {
        // Captures this, so the HandClock must outlive the stats and stay where it is; the tests
        // declare it first.
        return [this] { return now; };
    }
    void advance(int ms) { now += std::chrono::milliseconds(ms); }
};

TEST(UrlRequestStats, DurationLatencyAndBandwidthFollowTheClock) {
    HandClock time;
    UrlRequestStats stats(time.clock());
    EXPECT_EQ(stats.latency(), 0);
    EXPECT_EQ(stats.bandwidth(), 0) << "no time has passed";
    time.advance(1500);
    EXPECT_EQ(stats.duration(), 1500) << "grows while not ended";
    EXPECT_EQ(stats.latency(), 0) << "no byte yet";
    stats.addBytes(0);
    EXPECT_EQ(stats.latency(), 0) << "an empty piece is not the first byte";
    time.advance(250);
    stats.addBytes(3000);
    time.advance(250);
    stats.addBytes(2000);
    EXPECT_EQ(stats.latency(), 1750) << "the first non-empty piece, not a later one";
    stats.markEnd();
    time.advance(5000);
    EXPECT_EQ(stats.duration(), 2000) << "fixed once ended";
    EXPECT_EQ(stats.totalBytes(), 5000u);
    // 5000 bytes in 2000 ms is 2500 bytes per second. The 5000 ms after markEnd must not count, or
    // the result would be about 714.
    EXPECT_EQ(stats.bandwidth(), 2500);

    stats.restart();
    EXPECT_EQ(stats.totalBytes(), 0u);
    EXPECT_EQ(stats.latency(), 0);
    time.advance(40);
    EXPECT_EQ(stats.duration(), 40) << "not ended again after restart";
}

TEST(UrlRequestStats, DurationTruncatesToWholeMillisecondsAndBytesWrap) {
    HandClock time;
    UrlRequestStats stats(time.clock());
    stats.addBytes(0xFFFFFFFFu);
    // The count wraps as an unsigned 32-bit number: 0xFFFFFFFF + 2 leaves 1.
    stats.addBytes(2);
    EXPECT_EQ(stats.totalBytes(), 1u);
    time.now += std::chrono::microseconds(1999);
    stats.markEnd();
    EXPECT_EQ(stats.duration(), 1);
    // Worked out from the truncated duration: 1 byte in 1 ms is 1000 per second, where the full
    // 1.999 ms would give about 500.
    EXPECT_EQ(stats.bandwidth(), 1000);
}

// With an engine error the status does not matter: ERR_TIMED_OUT is retried even beside OK.
// Without one, the server errors 500 and 503 are retried and so is UNKNOWN, while 404, 417 and
// NONE are not.
TEST(RetryPolicy, TheExponentialPolicyRetriesServerAndEngineErrorsThreeTimes) {
    const struct {
        cef_errorcode_t error;
        HTTPStatus::Code status;
        bool retried;
    } cases[] = {
        {ERR_NONE, HTTPStatus::SERVICE_UNAVAILABLE, true},
        {ERR_NONE, HTTPStatus::INTERNAL_SERVER_ERROR, true},
        {ERR_NONE, HTTPStatus::UNKNOWN, true},
        {ERR_NONE, HTTPStatus::NOT_FOUND, false},
        {ERR_NONE, HTTPStatus::EXPECTATION_FAILED, false},
        {ERR_NONE, HTTPStatus::NONE, false},
        {ERR_CONNECTION_REFUSED, HTTPStatus::NONE, true},
        {ERR_TIMED_OUT, HTTPStatus::OK, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.error) + " " + std::to_string(c.status));
        ExponentialRetryPolicy policy([] { return 0.0; });
        for (int retry = 0; retry < 3; ++retry) {
            // Question and delay take turns, as in a real retry; after three rounds the answer is
            // false even for an outcome that was retried before.
            EXPECT_EQ(policy.shouldRetry(nullptr, c.error, c.status), c.retried);
            policy.nextDelay();
        }
        EXPECT_FALSE(policy.shouldRetry(nullptr, c.error, c.status)) << "three retries at most";
        NoRetryPolicy never;
        EXPECT_FALSE(never.shouldRetry(nullptr, c.error, c.status));
    }
    EXPECT_EQ(NoRetryPolicy().nextDelay(), 0);
    EXPECT_EQ(NoRetryPolicy().threadId(), TID_IO);
    EXPECT_EQ(ExponentialRetryPolicy().threadId(), TID_IO) << "the browser process";
}

// A delay is the draw times the end of the range, cut to a whole number; the ends are 3000, 9000
// and 21000. A draw of 0.5 gives 1500, 4500 and 10500. The draw 32767/32768, just under 1, gives
// 2999.9, cut to 2999, so the end itself is not reached.
TEST(RetryPolicy, DelaysGrowWithEachRetryAndStayInTheirRanges) {
    const struct {
        double draw;
        std::vector<uint16_t> delays;
    } cases[] = {
        {0.0, {0, 0, 0}},
        {0.5, {1500, 4500, 10500}},
        {32767 / 32768.0, {2999, 8999, 20999}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.draw);
        ExponentialRetryPolicy policy([&c] { return c.draw; });
        std::vector<uint16_t> delays;
        for (int retry = 0; retry < 3; ++retry)
            delays.push_back(policy.nextDelay());
        EXPECT_EQ(delays, c.delays);
    }
    // The program's own draws: many policies, each delay below its range's end.
    for (int run = 0; run < 200; ++run) {
        // New in each run, because the range widens with each call to nextDelay.
        ExponentialRetryPolicy policy;
        EXPECT_LT(policy.nextDelay(), 3000);
        EXPECT_LT(policy.nextDelay(), 9000);
        EXPECT_LT(policy.nextDelay(), 21000);
    }
}

// A finished transfer as the engine describes it.
class FinishedTransfer : public CefURLRequest {
public:
    FinishedTransfer(Status status, ErrorCode error, int httpStatus) : m_status(status), m_error(error) {
        // A negative status makes a transfer with no response at all, as when the connection is
        // refused; 0 would still make a response.
        if (httpStatus >= 0) {
            m_response = CefResponse::Create();
            m_response->SetStatus(httpStatus);
        }
    }
    CefRefPtr<CefRequest> GetRequest() override { return nullptr; }
    CefRefPtr<CefURLRequestClient> GetClient() override { return nullptr; }
    Status GetRequestStatus() override { return m_status; }
    ErrorCode GetRequestError() override { return m_error; }
    CefRefPtr<CefResponse> GetResponse() override { return m_response; }
    void Cancel() override {}

private:
    Status m_status;
    ErrorCode m_error;
    CefRefPtr<CefResponse> m_response;
    // Supplies the reference count CefRefPtr works with: the object is made with new and deletes
    // itself on the last release.
    IMPLEMENT_REFCOUNTING(FinishedTransfer);
};

// Success needs UR_SUCCESS and an HTTP number below 400, with a missing response counting as 0.
// The number itself decides and goes into the name, not the mapped member: 399 maps to UNKNOWN,
// whose value is 999, yet gives Success_399. When the engine reports a failure, the name has its
// error code in place of the status, so a timeout beside a 200 is CefFailure_-7.
TEST(URLRequestUtil, OutcomesAreReadFromTheFinishedTransfer) {
    const int noResponse = -1;
    const struct {
        cef_urlrequest_status_t status;
        cef_errorcode_t error;
        int http;
        bool successful;
        HTTPStatus::Code code;
        const wchar_t* name;
    } cases[] = {
        {UR_SUCCESS, ERR_NONE, 200, true, HTTPStatus::OK, L"Success_200"},
        {UR_SUCCESS, ERR_NONE, 304, true, HTTPStatus::NOT_MODIFIED, L"Success_304"},
        {UR_SUCCESS, ERR_NONE, 302, true, HTTPStatus::FOUND, L"Success_302"},
        {UR_SUCCESS, ERR_NONE, 399, true, HTTPStatus::UNKNOWN, L"Success_399"},
        {UR_SUCCESS, ERR_NONE, 404, false, HTTPStatus::NOT_FOUND, L"Failure_404"},
        {UR_SUCCESS, ERR_NONE, 418, false, HTTPStatus::UNKNOWN, L"Failure_418"},
        {UR_SUCCESS, ERR_NONE, noResponse, true, HTTPStatus::NONE, L"Success_0"},
        {UR_FAILED, ERR_TIMED_OUT, 200, false, HTTPStatus::OK, L"CefFailure_-7"},
        {UR_FAILED, ERR_CONNECTION_REFUSED, noResponse, false, HTTPStatus::NONE, L"CefFailure_-102"},
        {UR_CANCELED, ERR_ABORTED, 200, false, HTTPStatus::OK, L"CefFailure_-3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromWCharArray(c.name).toStdString());
        CefRefPtr<CefURLRequest> transfer = new FinishedTransfer(c.status, c.error, c.http);
        EXPECT_EQ(isRequestSuccessful(transfer), c.successful);
        const auto errorAndStatus = getRequestErrorAndStatus(transfer);
        EXPECT_EQ(errorAndStatus.first, c.error);
        EXPECT_EQ(errorAndStatus.second, c.code);
        EXPECT_EQ(makeFailureName(transfer), c.name);
    }
}

TEST(URLRequestUtil, RequestsAreMadeWithTheirMethodFlagsAndJsonHeaders) {
    CefRefPtr<CefRequest> request = createCefRequest("https://www.tarsek.com/x", UR_FLAG_SKIP_CACHE, "POST");
    EXPECT_EQ(request->GetURL().ToString(), "https://www.tarsek.com/x");
    EXPECT_EQ(request->GetMethod().ToString(), "POST");
    EXPECT_EQ(request->GetFlags(), UR_FLAG_SKIP_CACHE);

    // Content-Type is set beforehand to show that setJsonPostHeaders adds its headers without
    // replacing this one: text/plain stays beside the JSON type.
    request->SetHeaderMap({{"Content-Type", "text/plain"}, {"x-kelq-RequestId", "r1"}});
    setJsonPostHeaders("com.tarsek.service.Operation", request);
    CefRequest::HeaderMap headers;
    request->GetHeaderMap(headers);
    // A multimap, as a name may occur twice. Equal keys keep the order of insertion and the
    // comparison follows it, so text/plain must come before the JSON type.
    std::multimap<std::string, std::string> got;
    for (const auto& header : headers)
        got.emplace(header.first.ToString(), header.second.ToString());
    const std::multimap<std::string, std::string> expected = {
        {"Accept", " application/json, text/javascript, */*"},
        {"Content-Encoding", "qel-1.0"},
        {"Content-Type", "text/plain"},
        {"Content-Type", "application/json; charset=UTF-8"},
        {"X-Qel-Target", "com.tarsek.service.Operation"},
        {"x-kelq-RequestId", "r1"},
    };
    EXPECT_EQ(got, expected);
}

}  // namespace
