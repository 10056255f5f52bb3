// Upload sessions and counts: the metrics a session reports at its end from the states its tracks
// went through, aborts, membership, and the four counts the page shows.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

#include "UploadTestSupport.h"
#include "storage/BrowserStorageImpl.h"
#include "storage/StorageImplHolder.h"
#include "upload/DataMarshall.h"
#include "upload/SessionCoordinator.h"
#include "upload/TrackCounts.h"
#include "upload/TrackQueue.h"

using namespace Vorlyn;
using namespace Vorlyn::Upload;

namespace {

using Names = std::vector<const wchar_t*>;

// A track made outside any queue has no store behind it, so the session tests need no storage set
// up and only the session follows the track's states.
boost::shared_ptr<Track> trackOf(const std::string& path) { return boost::shared_ptr<Track>(new Track(path)); }

// Goes through setState, which tells the followers of a track. Assigning the state field changes
// the value silently, and a session would miss the step.
void walk(Track& track, const Names& states) {
    for (const wchar_t* state : states)
        track.setState(state);
}

}  // namespace

// Each metric arrives as one line in metrics.all, its name first and then its values. The session
// sends one line when it starts and one when its last open track reaches a final state, so the
// size of the list shows when the report was made.
TEST(Sessions, ASessionReportsOnceWhenEveryTrackIsFinal) {
    UploadTest::Metrics metrics;
    SessionCoordinator sessions;
    const std::wstring id = sessions.createSession();
    // rfind with position 0 can only match at the very start, so this is a prefix test. The prefix
    // is 7 characters long and the rest of the id 36.
    EXPECT_EQ(id.rfind(L"vorlynN", 0), 0u);
    EXPECT_EQ(id.size(), 7u + 36u);
    std::vector<boost::shared_ptr<Track>> tracks = {trackOf("/m/1.mp3"), trackOf("/m/2.mp3"), trackOf("/m/3.mp3")};
    for (const auto& t : tracks)
        sessions.addTrack(id, t);
    sessions.startSession(id, 3);
    // The first track is the one that finds no match and has to be uploaded: it gives
    // notMatchedTrackCount 1 and an uploadedPercentage of 1 in 3, cut to 33. All three pass
    // MatchInProgress, hence matchAttemptedTrackCount 3.
    walk(*tracks[0], {L"MatchInProgress", L"MatchUnsuccessful", L"UploadInProgress", L"UploadSuccess", L"TrackSuccessful"});
    walk(*tracks[1], {L"MatchInProgress", L"MatchSuccess", L"TrackSuccessful"});
    EXPECT_EQ(metrics.all.size(), 1u) << "started only";
    walk(*tracks[2], {L"MatchInProgress", L"MatchSuccess", L"TrackSuccessful", L"Canceled"});
    ASSERT_EQ(metrics.all.size(), 2u);
    EXPECT_EQ(metrics.all[0], "uploadSessionStarted trackCount=3");
    const struct {
        const char* key;
        int value;
    } expected[] = {
        {"trackCount", 3}, {"matchedTrackCount", 2}, {"matchImportedTrackCount", 1}, {"uploadedPercentage", 33},
        {"importedPercentage", 66}, {"notMatchedTrackCount", 1}, {"matchAttemptedTrackCount", 3},
        {"matchErroredTrackCount", 0},
    };
    for (const auto& e : expected)
        EXPECT_EQ(metrics.counter("uploadSessionCompleted", e.key), e.value) << e.key;
    EXPECT_TRUE(sessions.sessionOf("/m/1.mp3").empty()) << "its tracks may join a new session";
}

// A resumed track whose earlier run the library took it in from ends with the success of that way
// alone: it counts as uploaded or matched, with no time of a step it never started in the session.
// Its time was the end's distance from the earliest time there is, which overflowed the total and
// ended the renderer under the sanitizers.
TEST(Sessions, ATrackTakenInByAnEarlierRunCountsWithoutTheTimeOfAStepItDidNotStart) {
    UploadTest::Metrics metrics;
    SessionCoordinator sessions;
    const std::wstring id = sessions.createSession();
    std::vector<boost::shared_ptr<Track>> tracks = {trackOf("/m/1.mp3"), trackOf("/m/2.mp3")};
    for (const auto& t : tracks)
        sessions.addTrack(id, t);
    sessions.startSession(id, 2);
    // The first track skips UploadInProgress and the second MatchInProgress, so neither step has a
    // start to measure from. The success states alone must still count, and the durations must
    // come out as 0.
    walk(*tracks[0], {L"Initial", L"MetadataScanComplete", L"UploadSuccess", L"TrackSuccessful"});
    walk(*tracks[1], {L"Initial", L"MetadataScanComplete", L"MatchSuccess", L"TrackSuccessful"});
    ASSERT_EQ(metrics.all.size(), 2u);
    const struct {
        const char* key;
        int value;
    } expected[] = {
        {"matchImportedTrackCount", 1}, {"matchedTrackCount", 1}, {"matchDurationSeconds", 0},
        {"uploadDurationSeconds", 0}, {"importDurationSeconds", 0},
    };
    for (const auto& e : expected)
        EXPECT_EQ(metrics.counter("uploadSessionCompleted", e.key), e.value) << e.key;
}

// The sessions here are never started, yet an abort still reports. The metric is sent once all
// tracks are final: in the first case the canceled match joins a finished track, in the third only
// the paused track has to be canceled. An uploaded track is neither canceled nor final, so in the
// second case nothing is sent.
TEST(Sessions, AbortsCancelWhatIsNotSettledAndLeaveImportedTracksOpen) {
    const struct {
        const char* name;
        std::vector<Names> tracks;
        Names laterOnSecond;
        std::vector<std::string> metricNames;
    } cases[] = {
        {"a match in progress is canceled", {{L"MatchInProgress"}, {L"TrackSuccessful"}}, {}, {"uploadSessionAborted"}},
        {"an uploaded track keeps its session open", {{L"UploadSuccess"}, {L"Initial"}}, {}, {}},
        {"failed and duplicate tracks are not canceled", {{L"UploadErrorState"}, {L"DuplicateFound"}, {L"Paused"}},
         {}, {"uploadSessionAborted"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UploadTest::Metrics metrics;
        SessionCoordinator sessions;
        const std::wstring id = sessions.createSession();
        std::vector<boost::shared_ptr<Track>> tracks;
        for (size_t i = 0; i < c.tracks.size(); ++i) {
            tracks.push_back(trackOf("/m/" + std::to_string(i) + ".mp3"));
            sessions.addTrack(id, tracks.back());
        }
        // Every track joins before the first one moves. A session whose only track so far became
        // final would report at once, and the later tracks would no longer belong to the session
        // that is aborted.
        for (size_t i = 0; i < c.tracks.size(); ++i)
            walk(*tracks[i], c.tracks[i]);
        sessions.abortSessions();
        std::vector<std::string> names;
        // Only the name in front of the first blank is compared; a line without a blank is kept
        // whole.
        for (const std::string& line : metrics.all)
            names.push_back(line.substr(0, line.find(' ')));
        EXPECT_EQ(names, c.metricNames);
    }
    // The session kept open by an uploaded track reports when that track ends.
    UploadTest::Metrics metrics;
    SessionCoordinator sessions;
    const std::wstring id = sessions.createSession();
    auto uploaded = trackOf("/m/u.mp3");
    sessions.addTrack(id, uploaded);
    // UploadSuccess survives the abort, so the session waits for TrackSuccessful and then reports
    // as completed, not as aborted, with 1 of 1 uploaded.
    walk(*uploaded, {L"UploadInProgress", L"UploadSuccess"});
    sessions.abortSessions();
    EXPECT_TRUE(metrics.all.empty());
    uploaded->setState(L"TrackSuccessful");
    ASSERT_EQ(metrics.all.size(), 1u);
    EXPECT_EQ(metrics.counter("uploadSessionCompleted", "uploadedPercentage"), 100);
}

TEST(Sessions, MembershipIsOneOpenSessionPerTrackAndAnEmptyStartReportsNothing) {
    UploadTest::Metrics metrics;
    SessionCoordinator sessions;
    const std::wstring first = sessions.createSession();
    const std::wstring second = sessions.createSession();
    auto track = trackOf("/m/a.mp3");
    sessions.addTrack(first, track);
    // The first session is still open, so this second membership is ignored and sessionOf keeps
    // answering the first id.
    sessions.addTrack(second, track);
    EXPECT_EQ(sessions.sessionOf("/m/a.mp3"), first);
    // Neither a start with no tracks nor one with an id that was never created sends a metric,
    // whatever count comes with it.
    sessions.startSession(second, 0);
    sessions.startSession(L"unknown", 4);
    EXPECT_TRUE(metrics.all.empty());
    // A duplicate is final, so it ends the first session although that was never started. The
    // track counts as not matched even though no match was attempted.
    track->setState(L"DuplicateFound");
    ASSERT_EQ(metrics.all.size(), 1u);
    EXPECT_EQ(metrics.counter("uploadSessionCompleted", "importedPercentage"), 0);
    EXPECT_EQ(metrics.counter("uploadSessionCompleted", "matchAttemptedTrackCount"), 0);
    EXPECT_EQ(metrics.counter("uploadSessionCompleted", "notMatchedTrackCount"), 1);
    // The first session has reported and let the track go, so it may now join the second, which
    // the empty start left usable.
    sessions.addTrack(second, track);
    EXPECT_EQ(sessions.sessionOf("/m/a.mp3"), second);
}

TEST(Sessions, CountsFollowTheQueueAndAnnounceOnlyChanges) {
    QTemporaryDir dir;
    StorageImplHolder::instance().setImpl(std::make_unique<BrowserStorageImpl>(dir.path().toStdString()));
    StorageImplHolder::instance().signalReady();
    {
        // The inner block ends the connection, the counts, the marshall and the queue, in that
        // order, before the store they work on is taken away below.
        TrackQueue queue;
        DataMarshall marshall(&queue);
        TrackCounts counts(&queue, &marshall);
        int announced = 0;
        boost::signals2::scoped_connection c = counts.connect([&] { ++announced; });
        // addTrack announces before the state is assigned, and the assignment announces nothing.
        // After the third track the counts therefore still lack its duplicate, which leaves
        // recount exactly one change to find.
        queue.addTrack("/m/1.mp3")->state = L"TrackSuccessful";
        queue.addTrack("/m/2.mp3")->state = L"UploadErrorState";
        queue.addTrack("/m/3.mp3")->state = L"DuplicateFound";
        announced = 0;
        counts.recount();
        EXPECT_EQ((std::vector<int>{counts.successful, counts.total, counts.errors, counts.duplicates}),
                  (std::vector<int>{1, 3, 1, 1}));
        EXPECT_EQ(announced, 1);
        // The same four numbers come out again, so the listeners are not called a second time.
        counts.recount();
        EXPECT_EQ(announced, 1);
    }
    StorageImplHolder::instance().setImpl(nullptr);
}
