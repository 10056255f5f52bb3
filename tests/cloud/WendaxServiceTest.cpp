// The cloud library service's client against the stand-in: the envelope and every operation's body
// byte for byte (with the entries left out and the events that say so), the answers the subscribers
// get for each kind of reply (with the failure flag and the metrics), a reply nested too deep for
// a recursive parser, and the refusals to send.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CloudServiceFixture.h"

using namespace Vorlyn;
using namespace Vorlyn::Wendax;

namespace {

using CloudTest::CloudService;

// Calls `operation` of a new service on TID_FILE, as a matcher would; its replies are recorded.
struct Call {
    // The members are initialized in this order, which the code relies on: the service must exist
    // before the recorder subscribes to it, and both must exist before the constructor's body
    // calls the operation.
    CefRefPtr<Service> service = new Service;
    // Subscribed before the operation runs, so even a reply that is sent from inside the call is
    // recorded.
    std::unique_ptr<CloudTest::Replies> replies = std::make_unique<CloudTest::Replies>(service);
    std::wstring id;

    explicit Call(const std::function<Foundation::WString(Service&)>& operation) {
        // EXPECT and not ASSERT, because gtest's fatal assertions return from the function and
        // cannot be used in a constructor. The id is written by the task and read by the tests
        // afterwards, so runOn() must have finished the task when it returns.
        EXPECT_TRUE(NetTest::runOn(TID_FILE, [&] { id = operation(*service); }));
    }
};

// The path is always the same and appears in the expected bodies as localFilePath, even for a map
// without entries.
TrackMetadata metadata(const QVariantMap& scanned) { return TrackMetadata(L"/music/a.mp3", scanned); }

TEST_F(CloudService, EveryOperationGoesOutInItsEnvelope) {
    // A name that is no known track type still yields a value that is written as TRACKS, hence
    // "TRACKS" twice in the body below.
    Call call([](Service& s) { return s.getLibraryCounts({TRACKS, trackTypeFromName(L"OTHER")}); });
    ASSERT_TRUE(call.replies->waitFor(1));
    const std::vector<QJsonObject> requests = CloudTest::received("getLibraryCounts");
    ASSERT_EQ(requests.size(), 1u) << "signed, so the stand-in took it";
    const QJsonObject headers = requests[0].value("headers").toObject();
    EXPECT_EQ(headers.value("X-Qel-Target").toString(),
              "com.tarsek.wendax.libraryservice.v3.WendaxLibraryServiceExternalV3.getLibraryCounts");
    EXPECT_EQ(headers.value("Content-Encoding").toString(), "qel-1.0");
    EXPECT_EQ(headers.value("Content-Type").toString(), "application/json; charset=UTF-8");
    EXPECT_EQ(headers.value("X-Requested-With").toString(), "XMLHttpRequest");
    EXPECT_EQ(headers.value("Origin").toString(), "www.tarsek.com");
    EXPECT_EQ(requests[0].value("fault").toString(), "");
    // Compared as text and not as parsed JSON, so a changed order of keys fails too: the standard
    // fields come first, then Operation, then the operation's own keys.
    EXPECT_EQ(requests[0].value("body").toString().toStdString(),
              std::string("{") + CloudTest::kStandardFields +
                  R"("Operation":"getLibraryCounts","counts":["TRACKS","TRACKS"]})");
    const std::vector<CloudTest::Replies::Reply> replies = call.replies->all();
    EXPECT_EQ(replies[0].id, Foundation::utf8FromWide(call.id));
    // rfind() with position 0 can match at the start alone, which makes this a prefix check; the
    // count that follows is left open.
    EXPECT_EQ(replies[0].document.rfind(R"({"counts":{"TRACKS":)", 0), 0u) << replies[0].document;
    EXPECT_FALSE(replies[0].failed);
}

TEST_F(CloudService, EachOperationWritesItsOwnKeysAfterTheStandardOnes) {
    // One set of tags for two operations that treat it differently. Both drop the empty artist and
    // write trackNumber as the text "2". matchByFingerprint keeps the sort names and writes the
    // duration 999 as "0", while createTrack leaves out the sort names and this duration.
    const QVariantMap scanned = {{"title", "Song"},      {"artist", ""},   {"sortTitle", "Song, The"},
                                 {"sortArtistName", "X"}, {"duration", 999}, {"trackNumber", 2}};
    // Each row gives the exact text after the Operation key and the "Missing" events in order. The
    // file size 4294967295 is the largest unsigned 32-bit value, so a signed conversion on the way
    // would show as -1.
    const struct {
        const char* operation;
        std::function<Foundation::WString(Service&)> call;
        std::string keys;
        std::vector<const char*> events;
    } cases[] = {
        {"createTrack",
         [&](Service& s) { return s.createTrack(L"sk-1", metadata(scanned)); },
         R"("storageKey":"sk-1","metadata":{"localFilePath":"/music/a.mp3","title":"Song","trackNum":"2"})",
         {"createTrackMissingMetadata"}},
        {"createTrack",
         [&](Service& s) {
             // 61000 is written as "61": the duration is divided by a thousand and goes out as
             // text.
             TrackMetadata tags = metadata({{"duration", 61000}});
             // A tag without a name is left out and accounts for the one
             // createTrackMissingMetadata event of this case.
             tags.setTag("", L"empty name");
             tags.setTag("albumName", L"Gl\u00e4s \"q\"");
             return s.createTrack(L"sk-2", tags);
         },
         R"("storageKey":"sk-2","metadata":{"albumName":"Gläs \"q\"","duration":"61","localFilePath":"/music/a.mp3"})",
         {"createTrackMissingMetadata"}},
        {"getUploadUrl", [](Service& s) { return s.getUploadUrl(PUT, 4294967295u); },
         R"("httpMethod":"PUT","fileSize":4294967295,"contentType":"audio/mpeg")", {}},
        {"getLibraryCounts", [](Service& s) { return s.getLibraryCounts({}); }, R"("counts":[])", {}},
        {"getTracks",
         [](Service& s) {
             // Two of the five filters survive. The second has a comparison type that is none of
             // the known ones, the third no name and the fourth no value; each is left out with an
             // event of its own, which makes three. In the next case the empty attribute list and
             // the sort order without a name drop their keys altogether, whereas an empty
             // filterList and a maxResults of -1 are still written.
             return s.getTracks({{"localFilePath", EQUALS, L"/music/a.mp3"},
                                 {"title", static_cast<ComparisonType>(0), L"x"},
                                 {"", NOT_EQUALS, L"x"},
                                 {"trackNum", GREATER_THAN, L""},
                                 {"objectId", NOT_EQUALS, L"t-1"}},
                                {"objectId", "localFilePath"}, 25, {"sortTitle", DESC});
         },
         R"("filterList":[{"attributeName":"localFilePath","comparisonType":"EQUALS","attributeValue":"/music/a.mp3"},)"
         R"({"attributeName":"objectId","comparisonType":"NOT_EQUALS","attributeValue":"t-1"}],)"
         R"("attributeList":["objectId","localFilePath"],"sortOrder":{"sort":"sortTitle","order":"DESC"},"maxResults":25)",
         {"getTracksMissingFilter", "getTracksMissingFilter", "getTracksMissingFilter"}},
        {"getTracks", [](Service& s) { return s.getTracks({}, {}, -1, {"", DESC}); },
         R"("filterList":[],"maxResults":-1)", {}},
        {"insertTracksByMatchId", [](Service& s) { return s.insertTracksByMatchId(L"m-1"); },
         R"("matchRequestIds":["m-1"])", {}},
        {"updateStorageKey", [](Service& s) { return s.updateStorageKey(L"sk-3", L"track-9"); },
         R"("storageKey":"sk-3","trackId":"track-9")", {}},
        {"matchByFingerprint",
         [&](Service& s) {
             // The algorithm names are turned into the service's types, NanoFAPI-Q into NANO and
             // MicroFAPI-Q into MICRO, and an unknown name gets an empty key instead of being
             // dropped. The entries go out sorted by algorithm name, not in the order given here.
             // An empty match request id is written as an empty string.
             return s.matchByFingerprint(L"", {{"NanoFAPI-Q", "bmFubw"}, {"MicroFAPI-Q", "bWljcm8"}, {"Other", "o"}},
                                         metadata(scanned));
         },
         R"("version":"1.0.0","requests":[{"matchRequestId":"","sequenceId":"123","fingerprints":)"
         R"({"MICRO":"bWljcm8","NANO":"bmFubw","":"o"},"metadata":{"duration":"0","localFilePath":"/music/a.mp3",)"
         R"("sortArtistName":"X","sortTitle":"Song, The","title":"Song","trackNum":"2"}}])",
         {"matchByFingerprintMissingMetadata"}},
    };
    for (const auto& c : cases) {
        CloudTest::Events events(QStringLiteral("WendaxService"));
        // createTrack and getTracks occur twice in the table, so the request of this case is the
        // one added after this count.
        const size_t before = CloudTest::received(c.operation).size();
        Call call(c.call);
        ASSERT_TRUE(call.replies->waitFor(1)) << c.keys;
        const std::vector<QJsonObject> requests = CloudTest::received(c.operation);
        ASSERT_EQ(requests.size(), before + 1) << c.keys;
        EXPECT_EQ(requests.back().value("body").toString().toStdString(),
                  std::string("{") + CloudTest::kStandardFields + "\"Operation\":\"" + c.operation + "\"," + c.keys + "}");
        // The service logs its sends and completions as well, so the events are narrowed to those
        // about left-out entries before the exact comparison.
        std::vector<std::string> dropped;
        for (const std::string& name : events.names())
            if (name.find("Missing") != std::string::npos)
                dropped.push_back(name);
        EXPECT_EQ(dropped, std::vector<std::string>(c.events.begin(), c.events.end())) << c.keys;
        EXPECT_EQ(events.count(QString::fromStdString(
                      "com.tarsek.wendax.libraryservice.v3.WendaxLibraryServiceExternalV3." + std::string(c.operation))),
                  1u)
            << "the send is logged under the target";
    }
}

TEST_F(CloudService, SubscribersGetEveryKindOfReplyUnderItsId) {
    // The JSON error metric has this target in its name, joined to "WendaxJsonError" without a
    // space.
    const std::string target = "com.tarsek.wendax.libraryservice.v3.WendaxLibraryServiceExternalV3.getTracks";
    // The failure flag and the error document are independent. A 500 with a document sets both, a
    // 200 with a "__type" is an error document without the flag, and a 503 without a body is a
    // failure without a document. A body that is not JSON and an empty one both reach subscribers
    // as null, but only the first is logged and reported as a parse error.
    const struct {
        const char* name;
        std::string answer;
        std::string document;
        bool failed;
        bool errorDocument;
        std::vector<std::string> metrics;
        size_t parseErrors;
    } cases[] = {
        {"success", "200:{\"resultList\":[]}", R"({"resultList":[]})", false, false, {}, 0},
        {"an error document with 500",
         R"(500:{"__type":"com.tarsek#ServiceException","message":"busy"})",
         R"({"__type":"com.tarsek#ServiceException","message":"busy"})", true, true, {}, 0},
        {"an error document with 200", R"(200:{"__type":"ServiceException","message":"busy"})",
         R"({"__type":"ServiceException","message":"busy"})", false, true, {}, 0},
        {"not JSON", "200:<html>", "null", false, false, {"WendaxJsonError" + target + " 3"}, 1},
        {"an empty body", "200", "null", false, false, {}, 0},
        {"a failure without a body", "503", "null", true, false, {}, 0},
        {"the answer cut off", "cut", "null", true, false, {}, 0},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(NetTest::standinScript("wendax-getTracks", {c.answer}));
        CloudTest::Metrics metrics;
        CloudTest::Events events(QStringLiteral("WendaxService"));
        Call call([](Service& s) { return s.getTracks({}, {}, 10, {}); });
        ASSERT_TRUE(call.replies->waitFor(1)) << c.name;
        const auto replies = call.replies->all();
        ASSERT_EQ(replies.size(), 1u) << c.name;
        EXPECT_EQ(replies[0].id, Foundation::utf8FromWide(call.id)) << c.name;
        EXPECT_EQ(replies[0].document, c.document) << c.name;
        EXPECT_EQ(replies[0].failed, c.failed) << c.name;
        // The expected text is parsed for this check; the comparison above has already shown that
        // the reply held the same. For the rows with "null" the check must cope with a document
        // that is no object.
        rapidjson::Document document;
        document.Parse(c.document.c_str());
        EXPECT_EQ(Service::checkForWendaxError(document), c.errorDocument) << c.name;
        EXPECT_EQ(metrics.all(), c.metrics) << c.name;
        EXPECT_EQ(events.count(QStringLiteral("HandleRequest")), c.parseErrors) << c.name;
        // A request ends with exactly one of these two events. An error document sent with a 200
        // still counts as complete.
        EXPECT_EQ(events.count(QStringLiteral("OnRequestError")), c.failed ? 1u : 0u) << c.name;
        EXPECT_EQ(events.count(QStringLiteral("OnRequestComplete")), c.failed ? 0u : 1u) << c.name;
    }
}

// Parsed as a recursive parser would, a body this deep would exhaust the engine thread's stack.
TEST_F(CloudService, AReplyNestedAMillionDeepIsParsedWithoutRecursion) {
    ASSERT_TRUE(NetTest::standinScript("wendax-getLibraryCounts", {"200~deep-json"}));
    CefRefPtr<Service> service = new Service;
    // The reply comes in on another thread than the one that polls in waitFor(), so both take this
    // lock before touching the list.
    std::mutex mutex;
    std::vector<std::string> kinds;
    // Declared after the mutex and the list and so destroyed first, which ends the subscription
    // before the things its callback uses are gone.
    boost::signals2::scoped_connection connection =
        service->connect([&](const Foundation::WString&, const rapidjson::Document& reply) {
            std::lock_guard<std::mutex> lock(mutex);
            // Only the type of the root is kept. Writing the document back to text would visit
            // each level, and rapidjson does that by recursion, which is what a body this deep
            // must not meet.
            kinds.push_back(reply.IsArray() ? "array" : "other");
        });
    ASSERT_TRUE(NetTest::runOn(TID_FILE, [&] { service->getLibraryCounts({TRACKS}); }));
    ASSERT_TRUE(CloudTest::waitFor([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return !kinds.empty();
    }));
    EXPECT_EQ(kinds, std::vector<std::string>{"array"});
}

TEST_F(CloudService, AnOperationThatCannotSendSaysSoInsideTheCall) {
    // The rows differ in what stops the call. metadata({}) still has a path, so in the third row
    // the empty storage key is the sole cause; createTrack without tags gives the same
    // noStorageKey refusal, while matchByFingerprint has a noMetadata of its own.
    const struct {
        const char* name;
        bool signedIn;
        std::function<Foundation::WString(Service&)> call;
        std::string refusal;
        std::string metric;
        std::vector<std::string> events;
    } cases[] = {
        {"nobody signed in", false, [](Service& s) { return s.getUploadUrl(PUT, 10); },
         "WendaxException_BadStandardData_getUploadUrl", "getUploadUrl BadStandardData",
         {"notSignedInCustomer", "noStandardData", "WendaxAPIError"}},
        {"nobody signed in", false, [](Service& s) { return s.insertTracksByMatchId(L"m"); },
         "WendaxException_BadStandardData_insertTracksByMatchId", "insertTracksByMatchId BadStandardData",
         {"notSignedInCustomer", "noStandardData", "WendaxAPIError"}},
        {"no storage key", true, [](Service& s) { return s.createTrack(L"", metadata({})); },
         "WendaxException_noStorageKey_createTrack", "createTrack noStorageKey",
         {"createTrackInvalidParameters", "WendaxAPIError"}},
        {"no tags", true, [](Service& s) { return s.createTrack(L"sk", TrackMetadata()); },
         "WendaxException_noStorageKey_createTrack", "createTrack noStorageKey",
         {"createTrackInvalidParameters", "WendaxAPIError"}},
        {"no tags to match", true, [](Service& s) { return s.matchByFingerprint(L"m", {}, TrackMetadata()); },
         "WendaxException_noMetadata_matchByFingerprint", "matchByFingerprint noMetadata",
         {"matchByFingerprintInvalidParameters", "WendaxAPIError"}},
    };
    for (const auto& c : cases) {
        // Set for each row because the state outlasts it; otherwise the rows that need a customer
        // would be refused for the missing sign-in left by the first two.
        CloudTest::setSignedIn(c.signedIn);
        const size_t before = CloudTest::received().size();
        CloudTest::Metrics metrics;
        CloudTest::Events events(QStringLiteral("WendaxService"));
        std::vector<CloudTest::Replies::Reply> repliesInCall;
        Call call([&](Service& s) {
            // A second recorder that lives just as long as the operation. Its replies are copied
            // before the lambda returns, so one that came later would be missing from the copy and
            // fail the size check.
            CloudTest::Replies replies(&s);
            const Foundation::WString id = c.call(s);
            repliesInCall = replies.all();
            return id;
        });
        // All refusals share this id, so a caller can tell that a call was refused but not which
        // one from the id alone.
        EXPECT_EQ(call.id, L"ErrorRequest") << c.name;
        ASSERT_EQ(repliesInCall.size(), 1u) << c.name << ": told before the call returned";
        EXPECT_EQ(repliesInCall[0].id, "ErrorRequest") << c.name;
        // The reply is a JSON string and not an object; the recorder marks that with "string:",
        // for example "string:WendaxException_noStorageKey_createTrack".
        EXPECT_EQ(repliesInCall[0].document, "string:" + c.refusal) << c.name;
        EXPECT_EQ(metrics.all(), std::vector<std::string>{c.metric}) << c.name;
        // The whole list in order: a send or a completion logged after the refusal would be an
        // extra name and fail here.
        EXPECT_EQ(events.names(), c.events) << c.name;
        EXPECT_EQ(CloudTest::received().size(), before) << c.name << ": nothing sent";
    }
}

}  // namespace
