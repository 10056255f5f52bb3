// The segment provider against the stand-in's scripted answers, through the engine's real
// requests and its libcurl error table: which failures are tried again and how often, what a
// failed attempt leaves in the segment (nothing), duplicate requests, cancelling, and the log
// records of an attempt.
#include <gtest/gtest.h>

#include "HlsTestSupport.h"
#include "Util/src/FileSystemUtility.h"
#include "audio/SegmentProvider.h"
#include "support/RecordCatcher.h"

using namespace Vorlyn;
using namespace Vorlyn::Audio;
using HlsTest::Inbox;

namespace {

// What one request came to. The callbacks share ownership of it, so a late callback still has
// somewhere to write. `error` and `status` stay 0 after a success, and `buffer` stays null after a
// failure.
struct Outcome {
    Inbox inbox;
    std::shared_ptr<SegmentBuffer> buffer;
    int error = 0;
    int status = 0;
};

// Asks for `url` on the HLS thread; the outcome lands in `outcome` ("success" or "failure").
void request(CefRefPtr<SegmentProvider> provider, const std::string& url, unsigned index,
             std::shared_ptr<Outcome> outcome, ByteRange range = ByteRange()) {
    provider->requestSegment(
        CefString(url), range, index,
        [outcome](const CefString&, std::shared_ptr<SegmentBuffer> buffer, const UrlRequestStats&) {
            // The buffer is stored before the inbox entry is added. The test thread waits on the
            // inbox and reads the other fields once the entry is there, so the order matters here
            // and in the failure callback.
            outcome->buffer = buffer;
            outcome->inbox.add("success");
        },
        [outcome](const CefString&, cef_errorcode_t error, HTTPStatus::Code status) {
            outcome->error = error;
            outcome->status = status;
            outcome->inbox.add("failure");
        });
}

std::vector<uint8_t> bytesOf(const SegmentBuffer& buffer) {
    std::vector<uint8_t> bytes(buffer.size());
    buffer.read(bytes.data(), buffer.size(), 0);
    return bytes;
}

}  // namespace

TEST(SegmentProvider, RetriesTransientFailuresTwiceFromAnEmptySegment) {
    const std::vector<uint8_t> reference = HlsTest::referenceAudio(1);
    // An empty reference would make the byte comparison below pass for a segment that holds
    // nothing.
    ASSERT_FALSE(reference.empty());
    // `attempts` is the number of requests the server must see. A list shorter than that goes on
    // giving its last answer, so a lone "503" is met three times. The 404 and 403 rows have a good
    // answer waiting in second place, and a wrong retry would show as a success with two hits.
    const struct {
        const char* name;
        std::vector<std::string> answers;
        bool success;
        int error;
        int status;
        int attempts;
    } cases[] = {
        {"ok", {"200~hls1"}, true, 0, 0, 1},
        {"unavailable-then-ok", {"503", "200~hls1"}, true, 0, 0, 2},
        {"unavailable", {"503"}, false, 0, 503, 3},
        {"server-error-twice", {"500", "502", "200~hls1"}, true, 0, 0, 3},
        {"missing", {"404", "200~hls1"}, false, 0, 404, 1},
        {"forbidden", {"403", "200~hls1"}, false, 0, 403, 1},
        // A body cut half way leaves nothing of itself in the segment the next attempt fills.
        {"reset-then-ok", {"200~hls1,cut", "200~hls1"}, true, 0, 0, 2},
        {"reset-always", {"200~hls1,cut"}, false, ERR_CONNECTION_CLOSED, 200, 3},
        {"leading-garbage", {"200~hls1,junk"}, true, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The catcher and the provider are new for each case, so the "retry" events counted below
        // belong to this case alone.
        TestSupport::RecordCatcher records;
        CefRefPtr<SegmentProvider> provider = new SegmentProvider(HlsTest::kThread);
        auto outcome = std::make_shared<Outcome>();
        const std::string url = HlsTest::scripted(c.name, c.answers);
        ASSERT_TRUE(HlsTest::onHlsThread([&] { request(provider, url, 1, outcome); }));
        // The wait ends on either outcome, so a request that fails where success was expected is
        // reported by the comparison below and not as a timeout.
        ASSERT_TRUE(outcome->inbox.waitUntil([](const std::vector<std::string>& items) { return !items.empty(); }));
        // Another request through the same provider ends after anything the first could still do.
        auto later = std::make_shared<Outcome>();
        ASSERT_TRUE(HlsTest::onHlsThread([&] { request(provider, HlsTest::scripted("later", {"200~hls2"}), 2, later); }));
        ASSERT_TRUE(later->inbox.waitForCount("success", 1));
        EXPECT_EQ(outcome->inbox.items(), std::vector<std::string>{c.success ? "success" : "failure"});
        EXPECT_EQ(HlsTest::hits(c.name), c.attempts);
        // Each attempt after the first is announced by one "retry" record, so three attempts leave
        // two.
        EXPECT_EQ(records.events(QStringLiteral("retry")).size(), static_cast<size_t>(c.attempts - 1));
        if (c.success) {
            ASSERT_TRUE(outcome->buffer);
            EXPECT_EQ(outcome->buffer->sequenceIndex(), 1);
            EXPECT_TRUE(bytesOf(*outcome->buffer) == reference) << "the segment holds exactly the tone's audio";
        } else {
            EXPECT_EQ(outcome->error, c.error);
            EXPECT_EQ(outcome->status, c.status);
        }
        ASSERT_TRUE(HlsTest::onHlsThread([&] { provider->cancelAll(); }));
    }
}

TEST(SegmentProvider, TheRetryRuleFollowsTheEngineErrorAndTheAttempts) {
    // `attempts` counts the attempts made before the one that just failed. A 503 is retried at 0
    // and 1 but not at 2, which gives the three requests of the test above. The status decides
    // only when the error is 0, and then from 500 up: 499 is not retried. With an error set, the
    // error decides, so -7 is retried and -2 is not, though both rows carry a 503.
    const struct {
        int error;
        int attempts;
        int status;
        bool retried;
    } cases[] = {
        {0, 0, 500, true},    {0, 1, 503, true},   {0, 2, 503, false},  {0, 0, 499, false},
        {0, 0, 200, false},   {-7, 0, 0, true},    {-100, 1, 0, true},  {-101, 0, 0, true},
        {-103, 0, 0, true},   {-104, 0, 0, true},  {-104, 2, 0, false}, {-102, 0, 0, false},
        {-3, 0, 0, false},    {-105, 0, 0, false}, {-7, 0, 503, true},  {-2, 0, 503, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SegmentProvider::shouldRetry(static_cast<cef_errorcode_t>(c.error), c.attempts,
                                               static_cast<HTTPStatus::Code>(c.status)),
                  c.retried)
            << c.error << " after " << c.attempts << " with " << c.status;
}

TEST(SegmentProvider, APendingUrlIsRequestedOnceAndItsCallerAskingAgainIsDropped) {
    CefRefPtr<SegmentProvider> provider = new SegmentProvider(HlsTest::kThread);
    auto first = std::make_shared<Outcome>();
    auto second = std::make_shared<Outcome>();
    const std::string url = HlsTest::scripted("twice", {"200@300~hls0"});
    auto again = std::make_shared<Outcome>();
    ASSERT_TRUE(HlsTest::onHlsThread([&] {
        provider->requestSegment(
            CefString(url), ByteRange(), 0,
            [&, provider](const CefString& asked, std::shared_ptr<SegmentBuffer>, const UrlRequestStats&) {
                // Still pending while its caller hears of it: asking again is dropped.
                request(provider, asked.ToString(), 0, again);
                // The entry is added after the nested request, so once the test thread sees
                // "success" the repeated request has already been made.
                first->inbox.add("success");
            },
            [first](const CefString&, cef_errorcode_t, HTTPStatus::Code) { first->inbox.add("failure"); });
        // Both requests are made in one task on the provider's thread, so the second finds the
        // first still pending.
        request(provider, url, 0, second);
    }));
    ASSERT_TRUE(first->inbox.waitForCount("success", 1));
    auto later = std::make_shared<Outcome>();
    // The request for another URL gives a wrongly sent duplicate time to reach the server or call
    // back before the checks that follow.
    ASSERT_TRUE(HlsTest::onHlsThread([&] { request(provider, HlsTest::scripted("after", {"200~hls2"}), 2, later); }));
    ASSERT_TRUE(later->inbox.waitForCount("success", 1));
    EXPECT_EQ(HlsTest::hits("twice"), 1);
    // A dropped request hears nothing at all, neither success nor failure, so a caller must not
    // wait for an answer to a duplicate.
    EXPECT_TRUE(second->inbox.items().empty());
    EXPECT_TRUE(again->inbox.items().empty());
}

// FFmpeg's single-file playlists: every segment a byte range of one URL. Each range is a request
// of its own, whether the server answers with the range (206) or with the whole file (200).
TEST(SegmentProvider, ItemsOfOneFileAreRequestsForTheirOwnBytes) {
    const std::string first = HlsTest::segmentBytes(0);
    const std::string second = HlsTest::segmentBytes(1);
    // A range is an offset and a length, not an offset and an end. The second one starts where the
    // first segment's bytes stop and is as long as the second segment.
    const ByteRange ranges[] = {{0, static_cast<uint32_t>(first.size())},
                                {static_cast<uint32_t>(first.size()), static_cast<uint32_t>(second.size())}};
    const struct {
        const char* name;
        std::string answer;
    } cases[] = {
        {"ranges-served", "206~hls01"},
        {"ranges-ignored", "200~hls01,noranges"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CefRefPtr<SegmentProvider> provider = new SegmentProvider(HlsTest::kThread);
        const std::string url = HlsTest::scripted(c.name, {c.answer});
        std::shared_ptr<Outcome> outcomes[] = {std::make_shared<Outcome>(), std::make_shared<Outcome>()};
        ASSERT_TRUE(HlsTest::onHlsThread([&] {
            // Both requests share one URL and are pending together. They must be told apart by
            // their ranges, or the second would be dropped as a duplicate and its wait below would
            // fail.
            for (unsigned i = 0; i < 2; ++i) request(provider, url, i, outcomes[i], ranges[i]);
        }));
        for (unsigned i = 0; i < 2; ++i) {
            ASSERT_TRUE(outcomes[i]->inbox.waitForCount("success", 1)) << i;
            ASSERT_TRUE(outcomes[i]->buffer);
            EXPECT_EQ(outcomes[i]->buffer->sequenceIndex(), static_cast<int>(i));
            // When the server ignores the range it sends both segments' bytes to each request, so
            // this comparison also shows that the bytes outside the range were left out.
            EXPECT_TRUE(bytesOf(*outcomes[i]->buffer) == HlsTest::referenceAudio(static_cast<int>(i)))
                << "segment " << i << " holds exactly its own audio";
        }
        EXPECT_EQ(HlsTest::hits(c.name), 2);
        ASSERT_TRUE(HlsTest::onHlsThread([&] { provider->cancelAll(); }));
    }
}

TEST(SegmentProvider, AfterCancelAllNothingIsCalledBackAndNothingNewIsRequested) {
    CefRefPtr<SegmentProvider> provider = new SegmentProvider(HlsTest::kThread);
    auto pending = std::make_shared<Outcome>();
    auto late = std::make_shared<Outcome>();
    ASSERT_TRUE(HlsTest::onHlsThread([&] { request(provider, HlsTest::scripted("slow", {"200@400~hls0"}), 0, pending); }));
    // Cancelled from another thread, as the file's teardown may; a request asked from a reading
    // thread afterwards is dropped even though it reaches the provider's thread later.
    provider->cancelAll();
    request(provider, HlsTest::scripted("late", {"200~hls1"}), 1, late);
    // An empty task that has run means the tasks queued before it have run too, so the late
    // request has reached the provider's thread by now.
    ASSERT_TRUE(HlsTest::onHlsThread([] {}));
    // The answer the cancelled request would have had comes and goes unheard.
    auto probe = std::make_shared<Outcome>();
    // The cancelled provider takes no more requests, so a second one is needed to measure time.
    // Its answer has to come later than the slow one would have, or the check on `pending` would
    // prove nothing.
    CefRefPtr<SegmentProvider> other = new SegmentProvider(HlsTest::kThread);
    ASSERT_TRUE(HlsTest::onHlsThread([&] { request(other, HlsTest::scripted("probe", {"200@800~hls2"}), 2, probe); }));
    ASSERT_TRUE(probe->inbox.waitForCount("success", 1));
    ASSERT_TRUE(HlsTest::onHlsThread([] {}));
    EXPECT_TRUE(pending->inbox.items().empty());
    EXPECT_TRUE(late->inbox.items().empty());
    // The late request was dropped before it reached the network, not merely left without a
    // callback.
    EXPECT_EQ(HlsTest::hits("late"), 0);
}

TEST(SegmentProvider, AnAttemptIsLoggedWithItsDeliveryIdAndTheSuccessWithItsAudioSize) {
    TestSupport::RecordCatcher records;
    CefRefPtr<SegmentProvider> provider = new SegmentProvider(HlsTest::kThread);
    provider->setSource(QStringLiteral("tavik://www.tarsek.com/x.m3u8"));
    auto outcome = std::make_shared<Outcome>();
    const std::string url = HlsTest::scripted("logged", {"503", "200~hls1"});
    ASSERT_TRUE(HlsTest::onHlsThread([&] { request(provider, url, 1, outcome); }));
    ASSERT_TRUE(outcome->inbox.waitForCount("success", 1));
    // The provider logs its success after the caller has heard, in the same task on its thread.
    ASSERT_TRUE(HlsTest::onHlsThread([] {}));
    const auto attempts = records.events(QStringLiteral("segmentRequestComplete"));
    // The failed attempt is recorded as well as the successful one, so this event counts attempts
    // and not finished segments.
    ASSERT_EQ(attempts.size(), 2u);
    EXPECT_EQ(attempts[0].metadata().value("deliveryResponseId").toString(), QString());
    EXPECT_EQ(attempts[1].metadata().value("deliveryResponseId").toString(), QStringLiteral("logged-2"));
    EXPECT_EQ(attempts[1].metadata().value("requestUrl").toString(), QString::fromStdString(url));
    EXPECT_EQ(attempts[1].component(), QStringLiteral("AudioSegmentRequestClient"));
    const auto done = records.events(QStringLiteral("successfulCompletion"));
    // The success is recorded once for the whole request, however many attempts it took.
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].metadata().value("size").toUInt(), HlsTest::referenceAudio(1).size());
    EXPECT_EQ(done[0].metadata().value("index").toInt(), 1);
    // "totalBytes" is what the server sent for the segment, while "size" above is only the audio
    // kept in the buffer.
    EXPECT_EQ(done[0].metadata().value("totalBytes").toUInt(), HlsTest::segmentBytes(1).size());
    const auto making = records.events(QStringLiteral("makingRequest"));
    // This record is made once for the request and is not repeated for the retry. It names the
    // source by its hash, so the address itself must not be expected in the log.
    ASSERT_EQ(making.size(), 1u);
    EXPECT_TRUE(making[0].comment().endsWith(" source > " + hashStringFnv1(QStringLiteral("tavik://www.tarsek.com/x.m3u8"))))
        << making[0].comment().toStdString();
    ASSERT_TRUE(HlsTest::onHlsThread([&] { provider->cancelAll(); }));
}
