// The bad-match repair against the stand-in: a library track pointed at the user's own upload
// with updateStorageKey (never a new track), the answers that end or retry the relink, a refusal
// of the relink, a repair without an object id, and a transfer that completes after a cancel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CloudServiceFixture.h"
#include "upload/WendaxBadMatch.h"
#include "net/CefUpdateTask.h"

using namespace Vorlyn;
using namespace Vorlyn::Wendax;

namespace {

using CloudTest::CloudService;
using CloudTest::UploadOutcomes;

// Holds the pieces the repair tests share: making a library track, finding it again, and running
// one repair up to its outcome.
class Repair : public CloudService {
protected:
    // A track the library holds, as a wrong match left it.
    static std::string libraryTrack() {
        const QJsonObject added = QJsonDocument::fromJson(QByteArray::fromStdString(NetTest::standinPost(
                                                              "/standin/library/track", R"({"metadata":{"title":"Wrong"}})")))
                                      .object();
        return added.value("objectId").toString().toStdString();
    }
    // Gives an empty object when no track has the id, so the comparisons that follow fail on
    // missing values.
    static QJsonObject trackOf(const std::string& objectId) {
        for (const QJsonValue& value : CloudTest::libraryTracks())
            if (value.toObject().value("objectId").toString().toStdString() == objectId)
                return value.toObject();
        return QJsonObject();
    }
    // Runs one repair and returns its outcomes. Retries go to m_held instead of a real timer, and
    // each poll below releases those held so far, so the test does not sit through their delays.
    std::vector<std::string> repair(CefRefPtr<UploadOutcomes> outcomes, const std::string& path,
                                    const std::string& objectId) {
        CefRefPtr<WendaxBadMatch> repair = new WendaxBadMatch(outcomes, m_held.poster());
        const TrackMetadata metadata(Foundation::WString(path), {{"title", "Mine"}});
        EXPECT_TRUE(NetTest::runOn(TID_IO, [&] {
            repair->fixBadMatch(boost::filesystem::path(path), Foundation::WString(objectId), metadata);
        }));
        EXPECT_TRUE(CloudTest::waitFor([&] {
            m_held.releaseHeld();
            return !outcomes->outcomes().empty();
        }));
        return outcomes->outcomes();
    }

    CloudTest::HeldTasks m_held;
};

TEST_F(Repair, TheTrackIsPointedAtTheUploadedFileAndNoTrackIsAdded) {
    const std::string path = CloudTest::fixture("tone-3s.m4a");
    const std::string objectId = libraryTrack();
    // The library and the list of requests may already hold entries, so the checks compare counts
    // from before and after.
    const int tracks = CloudTest::libraryTracks().size();
    const size_t creates = CloudTest::received("createTrack").size();
    CefRefPtr<UploadOutcomes> outcomes = new UploadOutcomes;
    EXPECT_EQ(repair(outcomes, path, objectId), std::vector<std::string>{"created"});
    EXPECT_EQ(outcomes->all().front(), "percent 0");
    const std::vector<QJsonObject> relinks = CloudTest::received("updateStorageKey");
    ASSERT_FALSE(relinks.empty());
    const QJsonObject body = CloudTest::bodyOf(relinks.back());
    EXPECT_EQ(body.value("trackId").toString().toStdString(), objectId);
    const QJsonObject track = trackOf(objectId);
    // The key sent in the request must be the one the track now has, and the checksum below ties
    // that key to the content of the uploaded file.
    EXPECT_EQ(track.value("storageKey"), body.value("storageKey"));
    EXPECT_EQ(track.value("sha256").toString().toStdString(), CloudTest::sha256Of(path));
    EXPECT_EQ(CloudTest::libraryTracks().size(), tracks);
    EXPECT_EQ(CloudTest::received("createTrack").size(), creates);
}

TEST_F(Repair, TheRelinksAnswerEndsOrRetriesIt) {
    // `relinks` counts requests including the first, so three retries make 4. The single 500
    // answer in the third row serves all four of them, and in the last row "502" is used up once
    // before "serve" lets the second request succeed.
    const struct {
        const char* name;
        std::vector<std::string> answers;
        std::string outcome;
        size_t relinks;
    } cases[] = {
        {"a completed answer without a body", {"200"}, "created", 1},
        {"a fatal type ends at once", {R"(400:{"__type":"ns#StorageLimitException","message":"full"})"},
         "error WendaxException_ErrorType: ns#StorageLimitException_ErrorMessage: full 0 ", 1},
        {"another type is retried three times", {R"(500:{"__type":"OddException","message":"x"})"},
         "error WendaxException_ErrorType: OddException_ErrorMessage: x 0 ", 4},
        {"a failed transfer is retried", {"502", "serve"}, "created", 2},
    };
    const std::string path = CloudTest::fixture("tone-3s.mp3");
    for (const auto& c : cases) {
        ASSERT_TRUE(NetTest::standinScript("wendax-updateStorageKey", c.answers)) << c.name;
        CloudTest::Events events(QStringLiteral("WendaxBadMatch"));
        const size_t before = CloudTest::received("updateStorageKey").size();
        CefRefPtr<UploadOutcomes> outcomes = new UploadOutcomes;
        // Each row gets a library track of its own, so a relink that worked in an earlier row
        // cannot influence it.
        const std::vector<std::string> outcome = repair(outcomes, path, libraryTrack());
        ASSERT_EQ(outcome.size(), 1u) << c.name;
        // Compared as a prefix because the error text goes on with the path.
        EXPECT_EQ(outcome[0].rfind(c.outcome, 0), 0u) << c.name << ": " << outcome[0];
        EXPECT_EQ(CloudTest::received("updateStorageKey").size() - before, c.relinks) << c.name;
        // Each relink request except a successful one logs a failure. The comparison counts as 1
        // when true: "created" after 2 requests gives 2 - 1 = 1 event, and the error after 4
        // requests gives 4 - 0 = 4.
        EXPECT_EQ(events.count(QStringLiteral("updateStorageKeyFailed")), c.relinks - (c.outcome == "created")) << c.name;
    }
}

TEST_F(Repair, WithoutAnObjectIdNothingIsSent) {
    CloudTest::Events events(QStringLiteral("WendaxBadMatch"));
    // Called without a name, received() covers requests of every kind, so not even a request for
    // an upload slot may be sent.
    const size_t before = CloudTest::received().size();
    const std::string path = CloudTest::fixture("tone-3s.mp3");
    CefRefPtr<UploadOutcomes> outcomes = new UploadOutcomes;
    // The double space is where the URL would stand: status 0, no URL, then the path.
    EXPECT_EQ(repair(outcomes, path, ""), std::vector<std::string>{"error objectIdEmpty 0  " + path});
    EXPECT_EQ(events.count(QStringLiteral("objectIdEmpty")), 1u);
    EXPECT_EQ(CloudTest::received().size(), before);
}

TEST_F(Repair, ARefusedRelinkEndsWithTheRefusal) {
    const std::string path = CloudTest::fixture("tone-3s.mp3");
    CefRefPtr<UploadOutcomes> outcomes = new UploadOutcomes;
    // The customer signs out while the file goes.
    outcomes->onPercent = [](int percent) {
        if (percent == 0)
            CloudTest::signOut();
    };
    EXPECT_EQ(repair(outcomes, path, libraryTrack()),
              std::vector<std::string>{"error WendaxException_BadStandardData_updateStorageKey 0  " + path});
}

TEST_F(Repair, ATransferThatCompletesAfterACancelRelinksNothing) {
    ASSERT_TRUE(NetTest::standinScript("upload", {"serve"}));
    const std::string path = CloudTest::fixture("tone-30s.mp3");
    const size_t before = CloudTest::received("updateStorageKey").size();
    const size_t uploads = CloudTest::standinArray("/standin/received/uploads").size();
    CefRefPtr<UploadOutcomes> outcomes = new UploadOutcomes;
    // Built here and not through repair(), because the cancel below needs hold of the object
    // itself.
    CefRefPtr<WendaxBadMatch> repair = new WendaxBadMatch(outcomes, m_held.poster());
    // Cancelled as soon as the file starts to go.
    outcomes->onPercent = [&repair](int percent) {
        if (percent == 0)
            CefPostTask(TID_IO, new CefUpdateTask([repair] { repair->cancel(); }));
    };
    const TrackMetadata metadata(Foundation::WString(path), {{"title", "Mine"}});
    ASSERT_TRUE(NetTest::runOn(TID_IO, [&] {
        repair->fixBadMatch(boost::filesystem::path(path), Foundation::WString(libraryTrack()), metadata);
    }));
    // Cancelled once the transfer held the repair; the transfer let go of it with its result.
    ASSERT_TRUE(CloudTest::waitFor([&] { return !outcomes->outcomes().empty(); }));
    // One reference left means that both the cancel task and the transfer have let go. The checks
    // below therefore look at a transfer that is over, not at one that could still relink.
    ASSERT_TRUE(CloudTest::waitFor([&] { return repair->HasOneRef(); }));
    // The file did go out once in full; what the cancel prevents is the relink after it.
    EXPECT_EQ(CloudTest::standinArray("/standin/received/uploads").size(), static_cast<int>(uploads) + 1);
    EXPECT_EQ(outcomes->outcomes(), std::vector<std::string>{"canceled"});
    EXPECT_EQ(CloudTest::received("updateStorageKey").size(), before);
}

}  // namespace
