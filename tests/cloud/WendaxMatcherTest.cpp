// The matcher against the stand-in, with the service's answers scripted: every outcome of a match,
// what each request carried (the fingerprint types and the match request id), the retries of failed
// replies and their limits, AMBIGUOUS answers followed at most three times, inserts that count only
// when they completed, refusals, files that cannot be matched, and cancels while a retry waits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CloudServiceFixture.h"

using namespace Vorlyn;
using namespace Vorlyn::Wendax;

namespace {

using CloudTest::CloudService;

// The outcomes report their statuses as plain ints, so the matcher's values are copied into ints
// here to compare with them and to fill Sequence::status without casts.
const int kMatched = WendaxMatcher::Matched;
const int kNotMatched = WendaxMatcher::NotMatched;
const int kFailed = WendaxMatcher::Failed;
const int kCanceled = WendaxMatcher::Canceled;

// A scripted matchByFingerprint answer with one result; `id` null leaves the match request id out.
std::string result(const char* status, const char* details = "{}", const char* id = "m-7") {
    // With a null id this stays empty and the result object starts at "status". An empty string
    // instead of null would still write the member, as "matchRequestId":"".
    std::string member = id ? std::string("\"matchRequestId\":\"") + id + "\"," : std::string();
    // The text before the colon is the HTTP status and the rest is the body, so result("NO_MATCH")
    // gives
    // 200:{"matchResults":[{"matchRequestId":"m-7","status":"NO_MATCH","statusDetails":{}}]}. The
    // details go in unquoted and must be valid JSON themselves.
    return std::string("200:{\"matchResults\":[{") + member + "\"status\":\"" + status +
           "\",\"statusDetails\":" + details + "}]}";
}

// Each match request as "<types> <match request id>", e.g. "CMX,NANO m-7".
std::vector<std::string> matchRequests(size_t from) {
    // `from` is the number of requests received before the match began, which keeps the requests
    // of earlier sequences out of the list.
    std::vector<std::string> requests;
    const std::vector<QJsonObject> all = CloudTest::received("matchByFingerprint");
    for (size_t i = from; i < all.size(); ++i) {
        const QJsonObject request = CloudTest::bodyOf(all[i]).value("requests").toArray().at(0).toObject();
        // QJsonObject returns its keys sorted, so the types read "MICRO,NANO" in whatever order
        // the body held them. A missing or empty match request id leaves just the space, which is
        // why a first request is expected as "CMX " with a blank at its end.
        requests.push_back(request.value("fingerprints").toObject().keys().join(",").toStdString() + " " +
                           request.value("matchRequestId").toString().toStdString());
    }
    return requests;
}

// Each insert request is reduced to the first id in its list; a second id in the same request
// would not show up here.
std::vector<std::string> insertRequests(size_t from) {
    std::vector<std::string> ids;
    const std::vector<QJsonObject> all = CloudTest::received("insertTracksByMatchId");
    for (size_t i = from; i < all.size(); ++i)
        ids.push_back(CloudTest::bodyOf(all[i]).value("matchRequestIds").toArray().at(0).toString().toStdString());
    return ids;
}

// One scripted conversation and what must come of it. A script may be shorter than the requests it
// serves: the single "502" further down is expected to answer four inserts, so the last answer has
// to stand for the requests after it.
struct Sequence {
    const char* name;
    std::vector<std::string> matchAnswers;
    std::vector<std::string> insertAnswers;
    // The one outcome expected. It is compared with the whole list of reported statuses, so a
    // match that reports twice fails too.
    int status;
    // Both request lists are compared whole and in order, so a retry too many or too few fails as
    // well as a wrong type or id.
    std::vector<std::string> matches;
    std::vector<std::string> inserts;
    std::vector<std::string> events;  // events of the matcher that must be among its log
    std::vector<std::string> metrics; // metrics that must have been reported, each as often as listed
};

class Matcher : public CloudService {
protected:
    CefRefPtr<WendaxMatcher> makeMatcher(const std::string& file, CefRefPtr<CloudTest::MatchOutcomes> outcomes,
                                         const TrackMetadata& metadata) {
        return new WendaxMatcher(boost::filesystem::path(CloudTest::fixture(file)), metadata, outcomes, m_held.poster());
    }
    // The title is there so that the metadata is not empty; a matcher given an empty TrackMetadata
    // ends with Failed, as the refusal test below expects.
    static TrackMetadata tags(const std::string& file) {
        return TrackMetadata(Foundation::WString(CloudTest::fixture(file)), {{"title", "Tone"}});
    }

    void play(const Sequence& s) {
        ASSERT_TRUE(NetTest::standinScript("wendax-matchByFingerprint", s.matchAnswers)) << s.name;
        // Sequences without insert answers expect no insert at all. Should one be sent anyway, the
        // comparison of the insert requests below catches it.
        if (!s.insertAnswers.empty()) {
            ASSERT_TRUE(NetTest::standinScript("wendax-insertTracksByMatchId", s.insertAnswers)) << s.name;
        }
        // Taken before the matcher starts, since the lists of received requests still hold those
        // of the sequences played before in the same test.
        const size_t matchesBefore = CloudTest::received("matchByFingerprint").size();
        const size_t insertsBefore = CloudTest::received("insertTracksByMatchId").size();
        // The recorders exist before the matcher does, so what it logs from its first step on is
        // counted.
        CloudTest::Events events(QStringLiteral("WendaxMatcher"));
        CloudTest::Metrics metrics;
        CefRefPtr<CloudTest::MatchOutcomes> outcomes = new CloudTest::MatchOutcomes;
        CefRefPtr<WendaxMatcher> matcher = makeMatcher("tone-30s.mp3", outcomes, tags("tone-30s.mp3"));
        // A failed ASSERT leaves play() but not the test that called it, so the loop goes on with
        // the next sequence; the name in each message tells which one broke.
        ASSERT_TRUE(NetTest::runOn(TID_FILE, [&] { matcher->matchTrackWithDefaultType(); })) << s.name;
        // The answers arrive after the call has returned. The requests, events and metrics are
        // complete enough to compare once the outcome has been reported, so nothing is checked
        // before this.
        ASSERT_TRUE(outcomes->waitForOutcome()) << s.name;
        EXPECT_EQ(outcomes->statuses(), std::vector<int>{s.status}) << s.name;
        EXPECT_EQ(outcomes->path(), CloudTest::fixture("tone-30s.mp3")) << s.name;
        EXPECT_EQ(matchRequests(matchesBefore), s.matches) << s.name;
        EXPECT_EQ(insertRequests(insertsBefore), s.inserts) << s.name;
        for (const std::string& event : s.events)
            EXPECT_GE(events.count(QString::fromStdString(event)), 1u) << s.name << ": " << event;
        // Turns the list into counts, because each name must be reported exactly as often as it is
        // listed: "MatchError E1" written eight times becomes one entry of 8. Metrics that a
        // sequence does not list are not checked.
        std::map<std::string, size_t> expected;
        for (const std::string& metric : s.metrics)
            ++expected[metric];
        for (const auto& metric : expected)
            EXPECT_EQ(metrics.count(metric.first), metric.second) << s.name << ": " << metric.first;
    }

    // Takes the tasks that the matchers from makeMatcher() post. The cancel test uses an object of
    // its own for each case, since it compares the full list of delays.
    CloudTest::HeldTasks m_held;
};

TEST_F(Matcher, TheServicesAnswerDecidesTheOutcome) {
    // A first request has no match request id; a retry carries the one from the last answer, or
    // "noRequestId" when that gave none. Failed answers allow three retries, so four requests go
    // out and the match then ends as NotMatched, not Failed. A fatal type such as
    // AccountLockedException stops after one request, and its metric names the type without the
    // part up to the "#".
    const Sequence sequences[] = {
        {"a match is inserted", {result("MATCH")}, {"200:{}"}, kMatched, {"CMX "}, {"m-7"}, {"MatchFound"},
         {"MatchStatus MATCH"}},
        {"a match without an id is inserted as noRequestId", {result("MATCH", "{}", nullptr)}, {"200:{}"}, kMatched,
         {"CMX "}, {"noRequestId"}, {}, {"MatchStatus MATCH"}},
        {"no match", {result("NO_MATCH")}, {}, kNotMatched, {"CMX "}, {}, {"noMatchFound"}, {"MatchStatus NO_MATCH"}},
        {"a match that may not be used", {result("MATCH_INELIGIBLE")}, {}, kNotMatched, {"CMX "}, {},
         {"matchFoundButIneligble"}, {"MatchStatus MATCH_INELIGIBLE"}},
        {"an error result, four times",
         {result("ERROR", R"({"errorCode":"E1","errorMessage":"no"})")}, {}, kNotMatched,
         {"CMX ", "CMX m-7", "CMX m-7", "CMX m-7"}, {}, {"WendaxMatchError", "WendaxException"},
         {"MatchError E1", "MatchError E1", "MatchError E1", "MatchError E1", "MatchError E1", "MatchError E1",
          "MatchError E1", "MatchError E1"}},
        {"answers of the wrong shape are failed replies",
         {R"(200:{"matchResults":[{"status":"MATCH"},{"status":"MATCH"}]})", R"(200:{"matchResults":{"status":"MATCH"}})",
          R"(200:{"matchResults":[{"status":1}]})", R"(200:{"matchResults":[{"status":"MATCH","matchRequestId":5}]})"},
         {}, kNotMatched, {"CMX ", "CMX noRequestId", "CMX noRequestId", "CMX noRequestId"}, {},
         {"matchByFingerprintFailed", "WendaxException"}, {}},
        {"empty and unparsable bodies are failed replies", {"200", "200:{}", "200:[]", "200:<html>"}, {}, kNotMatched,
         {"CMX ", "CMX noRequestId", "CMX noRequestId", "CMX noRequestId"}, {},
         {"matchByFingerprintEmptyResponse", "WendaxException"}, {}},
        {"an error document of a fatal type ends at once",
         {R"(400:{"__type":"x#AccountLockedException","message":"locked"})"}, {}, kNotMatched, {"CMX "}, {},
         {"WendaxException"}, {"matchByFingerprint AccountLockedException"}},
    };
    for (const Sequence& s : sequences)
        play(s);
}

TEST_F(Matcher, AmbiguousAnswersAreFollowedWithTheTypesAskedForAtMostThreeTimes) {
    // The status details of an AMBIGUOUS answer, naming the type that the service wants next.
    const char* micro = R"({"requestFingerprintType":"MICRO"})";
    const char* nano = R"({"requestFingerprintType":"NANO"})";
    const char* cmx = R"({"requestFingerprintType":"CMX"})";
    // A follow-up sends the id of the ambiguous answer along with the new types, and MICRO brings
    // NANO with it while NANO goes alone. The limit counts follow-ups: one request with CMX and
    // three with NANO make four answers, all reported as AMBIGUOUS_NANO, and the fourth ends the
    // match without a fifth request.
    const Sequence sequences[] = {
        {"MICRO asks for MICRO and NANO", {result("AMBIGUOUS", micro), result("MATCH")}, {"200:{}"}, kMatched,
         {"CMX ", "MICRO,NANO m-7"}, {"m-7"}, {}, {"MatchStatus AMBIGUOUS_MICRO", "MatchStatus MATCH"}},
        {"NANO asks for NANO", {result("AMBIGUOUS", nano), result("NO_MATCH")}, {}, kNotMatched, {"CMX ", "NANO m-7"},
         {}, {}, {"MatchStatus AMBIGUOUS_NANO"}},
        {"CMX asks for CMX again", {result("AMBIGUOUS", cmx), result("NO_MATCH")}, {}, kNotMatched, {"CMX ", "CMX m-7"},
         {}, {}, {"MatchStatus AMBIGUOUS_CMX"}},
        {"a type in lower case names no algorithm", {result("AMBIGUOUS", R"({"requestFingerprintType":"micro"})")}, {},
         kNotMatched, {"CMX "}, {}, {"FingerprinterFailed"}, {}},
        {"no match request id", {result("AMBIGUOUS", micro, nullptr)}, {}, kNotMatched, {"CMX "}, {},
         {"noMatchRequestId"}, {}},
        {"no type: a failed reply, fingerprinted again with CMX", {result("AMBIGUOUS"), result("NO_MATCH")}, {},
         kNotMatched, {"CMX ", "CMX m-7"}, {}, {"matchByFingerprintFailed"}, {}},
        {"a fourth ambiguous answer ends it", {result("AMBIGUOUS", nano)}, {}, kNotMatched,
         {"CMX ", "NANO m-7", "NANO m-7", "NANO m-7"}, {}, {"ambiguousLimitReached"},
         {"MatchStatus AMBIGUOUS_NANO", "MatchStatus AMBIGUOUS_NANO", "MatchStatus AMBIGUOUS_NANO",
          "MatchStatus AMBIGUOUS_NANO"}},
    };
    for (const Sequence& s : sequences)
        play(s);
}

// Only an insert that completed without an error document puts the track in the library; a
// failed transfer is retried like an error.
TEST_F(Matcher, AnInsertCountsOnlyWhenItCompleted) {
    // An insert retry repeats the same match request id and does not fingerprint again, so the
    // match list stays at one "CMX ". The reply's document weighs more than its HTTP status: a 200
    // with a "__type" is retried, whereas a 200 with a body that is not JSON counts as inserted.
    // The first try and three retries make the four inserts of the "502" case.
    const Sequence sequences[] = {
        {"a failed transfer is retried", {result("MATCH")}, {"500", "200:{}"}, kMatched, {"CMX "}, {"m-7", "m-7"},
         {"insertTrackFailed"}, {}},
        {"an answer cut off is retried", {result("MATCH")}, {"cut", "200:{}"}, kMatched, {"CMX "}, {"m-7", "m-7"},
         {"insertTrackFailed"}, {}},
        {"an unparsable answer of a completed request counts", {result("MATCH")}, {"200:<html>"}, kMatched, {"CMX "},
         {"m-7"}, {}, {}},
        {"an error document is retried", {result("MATCH")}, {R"(200:{"__type":"Odd","message":"x"})", "200:{}"},
         kMatched, {"CMX "}, {"m-7", "m-7"}, {"insertTrackFailed"}, {}},
        {"retries run out", {result("MATCH")}, {"502"}, kNotMatched, {"CMX "}, {"m-7", "m-7", "m-7", "m-7"},
         {"WendaxException"}, {}},
        {"a fatal error document ends at once", {result("MATCH")},
         {R"(400:{"__type":"StorageLimitException","message":"full"})"}, kNotMatched, {"CMX "}, {"m-7"},
         {"WendaxException"}, {"insertTracksByMatchId StorageLimitException"}},
    };
    for (const Sequence& s : sequences)
        play(s);
}

TEST_F(Matcher, AFileThatCannotBeMatchedEndsWithoutARequest) {
    // The files fail at different stages. The empty file and the folder are stopped by the size
    // check; text.mp3 holds more than 8192 bytes, so it gets past that check and fails in the
    // fingerprinter, as does a tone of half a second.
    const struct {
        const char* file;
        const char* event;
    } cases[] = {
        {"missing.mp3", "matchFilePathDoesNotExists"},
        {"empty.mp3", "matchFileTooSmall"},
        {"folder.mp3", "matchFileTooSmall"},
        {"text.mp3", "FingerprinterFailed"},
        {"tone-0.5s.mp3", "FingerprinterFailed"},
    };
    for (const auto& c : cases) {
        // Without a name this counts requests of every operation, so the comparison below covers
        // inserts as well as matches.
        const size_t before = CloudTest::received().size();
        CloudTest::Events events(QStringLiteral("WendaxMatcher"));
        CefRefPtr<CloudTest::MatchOutcomes> outcomes = new CloudTest::MatchOutcomes;
        CefRefPtr<WendaxMatcher> matcher = makeMatcher(c.file, outcomes, tags(c.file));
        ASSERT_TRUE(NetTest::runOn(TID_FILE, [&] { matcher->matchTrackWithDefaultType(); }));
        // Read straight after the call with no waiting: the outcome must have been reported by the
        // time matchTrackWithDefaultType() is done.
        EXPECT_EQ(outcomes->statuses(), std::vector<int>{kNotMatched}) << c.file;
        EXPECT_EQ(events.count(c.event), 1u) << c.file;
        EXPECT_EQ(CloudTest::received().size(), before) << c.file;
    }
}

TEST_F(Matcher, ARefusalOfTheServiceClientFailsTheMatchBeforeTheCallReturns) {
    // Here the outcome is Failed, where an unusable file or an exhausted retry gives NotMatched.
    // The first case has good tags but no customer, the second a customer but no tags, so each
    // refusal has a single cause.
    const struct {
        const char* name;
        bool signedIn;
        TrackMetadata metadata;
    } cases[] = {
        {"nobody signed in", false, tags("tone-30s.mp3")},
        {"no tags", true, TrackMetadata()},
    };
    for (const auto& c : cases) {
        // Set in each case because the state carries over: the second case needs the customer that
        // the first one took away.
        CloudTest::setSignedIn(c.signedIn);
        const size_t before = CloudTest::received().size();
        CefRefPtr<CloudTest::MatchOutcomes> outcomes = new CloudTest::MatchOutcomes;
        CefRefPtr<WendaxMatcher> matcher = makeMatcher("tone-30s.mp3", outcomes, c.metadata);
        std::vector<int> inCall;
        ASSERT_TRUE(NetTest::runOn(TID_FILE, [&] {
            matcher->matchTrackWithDefaultType();
            // Copied inside the same task, right after the call. An outcome reported by a later
            // task would leave this list empty and fail the check.
            inCall = outcomes->statuses();
        }));
        EXPECT_EQ(inCall, std::vector<int>{kFailed}) << c.name;
        EXPECT_EQ(CloudTest::received().size(), before) << c.name;
    }
}

TEST_F(Matcher, ACancelWhileARetryWaitsEndsItAtOnceAndTheRetryDoesNothing) {
    // An error document that is retried, unlike the fatal types above, which makes the matcher
    // post a delayed retry for the cancel to meet.
    const char* throttled = R"(503:{"__type":"DependencyThrottledException","message":"later"})";
    const struct {
        const char* name;
        std::vector<std::string> matchAnswers;
        std::vector<std::string> insertAnswers;
        size_t matchRequests;
        size_t insertRequests;
        size_t initFailedEvents;  // the waiting match retry finds nothing to fingerprint with
    } cases[] = {
        {"a match retry waits", {throttled}, {}, 1, 0, 1},
        {"an insert retry waits", {result("MATCH")}, {throttled}, 1, 1, 0},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(NetTest::standinScript("wendax-matchByFingerprint", c.matchAnswers));
        if (!c.insertAnswers.empty()) {
            ASSERT_TRUE(NetTest::standinScript("wendax-insertTracksByMatchId", c.insertAnswers));
        }
        const size_t matchesBefore = CloudTest::received("matchByFingerprint").size();
        const size_t insertsBefore = CloudTest::received("insertTracksByMatchId").size();
        CloudTest::Events events(QStringLiteral("WendaxMatcher"));
        // New for each case, so that delays() lists the retry of this match alone.
        CloudTest::HeldTasks held;
        CefRefPtr<CloudTest::MatchOutcomes> outcomes = new CloudTest::MatchOutcomes;
        CefRefPtr<WendaxMatcher> matcher = new WendaxMatcher(boost::filesystem::path(CloudTest::fixture("tone-30s.mp3")),
                                                             tags("tone-30s.mp3"), outcomes, held.poster());
        ASSERT_TRUE(NetTest::runOn(TID_FILE, [&] { matcher->matchTrackWithDefaultType(); }));
        // The retry is posted once the scripted answer has come in, so the test waits for it to
        // appear; canceling earlier would hit a running request instead of a waiting retry.
        ASSERT_TRUE(CloudTest::waitFor([&] { return !held.delays().empty(); })) << c.name;
        EXPECT_EQ(held.delays(), std::vector<int64_t>{3000}) << c.name;
        ASSERT_TRUE(NetTest::runOn(TID_FILE, [&] { matcher->cancel(); }));
        EXPECT_EQ(outcomes->statuses(), std::vector<int>{kCanceled}) << c.name;
        // The cancel does not take the posted task back: it is still held and is let go here, so
        // the matcher has to cope with a retry that runs after its end.
        EXPECT_EQ(held.releaseHeld(), 1u);
        // An empty task on the same thread queues behind the released retry, so once it has run
        // the retry has too. Without it the checks below could pass just because the retry had not
        // run yet.
        ASSERT_TRUE(NetTest::runOn(TID_FILE, [] {})) << "the retry ran";
        EXPECT_EQ(outcomes->statuses(), std::vector<int>{kCanceled}) << c.name << ": nothing after the cancel";
        EXPECT_EQ(events.count(QStringLiteral("fingerprinterAndDecoderInitFailed")), c.initFailedEvents) << c.name;
        EXPECT_EQ(CloudTest::received("matchByFingerprint").size() - matchesBefore, c.matchRequests) << c.name;
        EXPECT_EQ(CloudTest::received("insertTracksByMatchId").size() - insertsBefore, c.insertRequests) << c.name;
    }
}

TEST_F(Matcher, AnAnswerToNoRequestOfItsOwnChangesNothing) {
    CloudTest::Events events(QStringLiteral("WendaxMatcher"));
    CefRefPtr<CloudTest::MatchOutcomes> outcomes = new CloudTest::MatchOutcomes;
    CefRefPtr<WendaxMatcher> matcher = makeMatcher("tone-30s.mp3", outcomes, tags("tone-30s.mp3"));
    rapidjson::Document match;
    // Drops the four characters "200:" to leave the bare body, a valid MATCH with an id that would
    // lead to an insert if the matcher took it as its own.
    match.Parse(result("MATCH").substr(4).c_str());
    // Handed over directly under a foreign id, before any match was started. The matcher must tell
    // by the id alone that the answer is not for it.
    ASSERT_TRUE(NetTest::runOn(TID_FILE, [&] { matcher->onServiceResponse(L"someone-elses", match); }));
    const auto unhandled = events.named(QStringLiteral("unhandledWendaxEvent"));
    ASSERT_EQ(unhandled.size(), 1u);
    EXPECT_EQ(unhandled[0].metadata().value("id").toString(), "someone-elses");
    EXPECT_TRUE(outcomes->statuses().empty());
}

}  // namespace
