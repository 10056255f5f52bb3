// The jobs of a track's chain against scripted answers: the scan's extension check and tags, the
// duplicate check's filter lists and entry rules, the match job's statuses, the upload job's
// ends, and the object-id job's polls on a shortened delay table.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <rapidjson/document.h>

#include <string>
#include <vector>

#include "UploadTestSupport.h"
#include "upload/DuplicateCheckJob.h"
#include "upload/MatchTrackJob.h"
#include "upload/MetadataScanJob.h"
#include "upload/ObjectIdJob.h"
#include "upload/UploadDelays.h"
#include "upload/UploadJob.h"

using namespace Vorlyn;
using namespace Vorlyn::Upload;

namespace {

using Lines = std::vector<std::string>;

// Malformed text is not reported here: the caller gets a document that carries a parse error. The
// document owns every value parsed into it, so a pointer taken from it is good only while the
// document itself lives.
rapidjson::Document json(const char* text) {
    rapidjson::Document document;
    document.Parse(text);
    return document;
}

// A tag missing from the list is never set, which is a different case from a tag listed with empty
// text. The tests below use both: no discNum at all, and a sortAlbumName of L"".
Wendax::TrackMetadata tagsOf(std::initializer_list<std::pair<const char*, const wchar_t*>> tags) {
    Wendax::TrackMetadata metadata;
    for (const auto& tag : tags)
        metadata.setTag(tag.first, tag.second);
    return metadata;
}

// Flattens a filter list into one line so that a single comparison checks names, operators, values
// and their order. Anything other than EQUALS is written as "!=". For example, uploaded equal to
// true followed by sortAlbumName equal to al gives "uploaded=true sortAlbumName=al"; an empty list
// gives an empty string.
std::string filterText(const std::vector<Wendax::Filter>& filters) {
    std::string text;
    for (const auto& f : filters)
        text += (text.empty() ? "" : " ") + f.attributeName + (f.comparisonType == Wendax::EQUALS ? "=" : "!=") +
                f.attributeValue.toUtf8();
    return text;
}

// Jobs whose requests the test answers: they count what they would have sent.
class ScriptedDuplicateCheck : public DuplicateCheckJob {
public:
    using DuplicateCheckJob::DuplicateCheckJob;
    // One entry per request, in sending order, so the size is the number of requests made so far.
    Lines sent;

protected:
    // Records the filters and returns without any answer. The job then stays waiting until the
    // test calls handleWendaxResponse itself, which lets a row decide what arrives and when.
    void sendDuplicatesRequest(const std::vector<Wendax::Filter>& filters) override { sent.push_back(filterText(filters)); }
};

class ScriptedObjectIdLookup : public ObjectIdJob {
public:
    using ObjectIdJob::ObjectIdJob;
    int sent = 0;

protected:
    // Counts the poll and leaves it unanswered; the test supplies the answer through
    // handleWendaxResponse.
    void sendObjectIdRequest() override { ++sent; }
};

// The two references are bound to members of installed, so installed has to stay declared before
// them. GoogleTest builds a new fixture for each test, but the rows inside one test share it,
// which is why the loops clear states and drop leftover tasks between rows.
class Jobs : public ::testing::Test {
protected:
    UploadTest::InstalledCoordinator installed;
    std::vector<std::string>& states = installed.states;
    UploadTest::ManualPoster& tasks = installed.tasks;
};

}  // namespace

TEST_F(Jobs, TheScanChecksTheExtensionInAnyCaseAndAlwaysReportsTags) {
    QTemporaryDir dir;
    const std::string upper = dir.path().toStdString() + "/Song.MP3";
    // Opening for writing creates the file, and the temporary QFile closes it at once. What
    // remains is an empty file, so the scan finds no tags and its expected text has nothing
    // between the bars and 0 at the end, the same as for the missing file.
    QFile(QString::fromStdString(upper)).open(QIODevice::WriteOnly);
    const struct {
        const char* name;
        std::string path;
        Lines states;
        // Whether makeNextJob gives a job once the scan is over. A missing file still goes on; a
        // refused extension does not.
        bool followUp;
    } cases[] = {
        {"upper-case extension", upper, {"MetadataScanComplete " + upper + " |||0"}, true},
        {"a file gone before the scan", dir.path().toStdString() + "/gone.flac",
         {"MetadataScanComplete " + dir.path().toStdString() + "/gone.flac |||0"}, true},
        {"not audio", dir.path().toStdString() + "/notes.txt",
         {"UploadErrorState " + dir.path().toStdString() + "/notes.txt invalidMatchFileType 0 "}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        states.clear();
        CefRefPtr<MetadataScanJob> job = new MetadataScanJob(c.path);
        job->start();
        // The scan's result arrives through posted tasks, so they have to run before the states or
        // the follow-up are looked at.
        tasks.runAll();
        EXPECT_EQ(states, c.states);
        EXPECT_EQ(bool(job->makeNextJob()), c.followUp);
        // The repair runs on the same path after the row's states have been compared, so whatever
        // it reports is not checked and is cleared by the next row. Its follow-up is expected even
        // for notes.txt, where the plain scan above stops.
        CefRefPtr<BadMatchMetadataJob> repair = new BadMatchMetadataJob(c.path, L"obj");
        repair->start();
        tasks.runAll();
        EXPECT_TRUE(repair->makeNextJob()) << "a repair always goes on to the re-upload";
    }
    // A duration counts only as a number: the text "x" falls back to 0, while the integer 215 in
    // the next line is kept.
    EXPECT_EQ(MetadataScanJob::makeTrackMetadata({{"title", "T"}, {"duration", "x"}}).duration, 0);
    EXPECT_EQ(MetadataScanJob::makeTrackMetadata({{"duration", 215}}).duration, 215);
}

TEST_F(Jobs, AScanStoppedWhileItRunsShowsNothingMoreAndHasNoFollowUp) {
    const struct {
        const char* name;
        // Held by the base type so that plain scans and repairs go through the same loop. Each job
        // is created with the table and started once, by its own row.
        CefRefPtr<MetadataScanJob> job;
        bool pause;
        const char* state;
    } cases[] = {
        {"canceled scan", new MetadataScanJob("/music/a.mp3"), false, "Canceled /music/a.mp3"},
        {"paused scan", new MetadataScanJob("/music/a.mp3"), true, "Paused /music/a.mp3"},
        {"canceled repair", new BadMatchMetadataJob("/music/a.mp3", L"obj"), false, "Canceled /music/a.mp3"},
        {"paused repair", new BadMatchMetadataJob("/music/a.mp3", L"obj"), true, "Paused /music/a.mp3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        states.clear();
        c.job->start();
        // The stop has to fall between start and runAll: the scan is under way, but its result is
        // still waiting among the posted tasks. Running them afterwards delivers that result to a
        // job that has already shown Canceled or Paused.
        if (c.pause)
            c.job->pause();
        else
            c.job->cancel();
        tasks.runAll();
        EXPECT_EQ(states, (Lines{c.state})) << "the late scan result does not replace the stop's state";
        EXPECT_FALSE(c.job->makeNextJob()) << "nothing is uploaded after the stop";
    }
}

TEST_F(Jobs, TheDuplicateCheckAsksByPathThenBySortFieldsWhenAllFourAreThere) {
    // The sort-field list needs all four values present and non-empty; one empty sortAlbumName
    // drops the whole list, not just that filter. The path list does not depend on it and comes
    // first.
    const struct {
        const char* name;
        Wendax::TrackMetadata tags;
        Lines lists;
    } cases[] = {
        {"everything", tagsOf({{"localFilePath", L"/m/a.mp3"}, {"sortAlbumArtistName", L"aa"}, {"sortAlbumName", L"al"},
                               {"sortArtistName", L"ar"}, {"sortTitle", L"ti"}}),
         {"localFilePath=/m/a.mp3",
          "sortAlbumArtistName=aa sortAlbumName=al sortArtistName=ar sortTitle=ti nuvexStatus!=NUVEX"}},
        {"an empty sort field", tagsOf({{"localFilePath", L"/m/a.mp3"}, {"sortAlbumArtistName", L"aa"},
                                        {"sortAlbumName", L""}, {"sortArtistName", L"ar"}, {"sortTitle", L"ti"}}),
         {"localFilePath=/m/a.mp3"}},
        {"neither", tagsOf({{"sortTitle", L"ti"}}), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The constructor gets a path in every row, yet the last row expects no lists. The path
        // filter is therefore built from the localFilePath tag, not from this argument.
        CefRefPtr<DuplicateCheckJob> job = new DuplicateCheckJob("/m/a.mp3", c.tags);
        Lines lists;
        for (const auto& list : job->filterLists())
            lists.push_back(filterText(list));
        EXPECT_EQ(lists, c.lists);
    }
}

TEST_F(Jobs, ADuplicateMatchesByTrackAndDiscNumberAsTextOnly) {
    const auto tags = tagsOf({{"trackNum", L"3"}, {"discNum", L"1"}});
    // A track without a disc number matches only an entry that has none either. In the row using
    // it, o1 carries disc "1" and is passed over, and o2, which has no discNum, is taken.
    const auto noDisc = tagsOf({{"trackNum", L"3"}});
    const struct {
        const char* name;
        const char* answer;
        Wendax::TrackMetadata tags;
        // The object id of the entry expected to match, or empty when none should. A value of the
        // wrong JSON type does not count as absent: discNum 1 as a number fails even for a track
        // without a disc.
        const char* objectId;
    } cases[] = {
        {"track and disc", R"({"resultList":[{"metadata":{"objectId":"o1","trackNum":"3","discNum":"1"}}]})", tags, "o1"},
        {"no disc in the answer", R"({"resultList":[{"metadata":{"objectId":"o1","trackNum":"3"}}]})", tags, ""},
        {"the track has no disc", R"({"resultList":[{"metadata":{"objectId":"o1","trackNum":"3","discNum":"1"}},)"
                                  R"({"metadata":{"objectId":"o2","trackNum":"3"}}]})", noDisc, "o2"},
        {"numbers are compared as text", R"({"resultList":[{"metadata":{"objectId":"o1","trackNum":"03","discNum":"1"}}]})", tags, ""},
        {"without an object id the next entry counts",
         R"({"resultList":[{"metadata":{"trackNum":"3","discNum":"1"}},{"metadata":{"objectId":"o2","trackNum":"3","discNum":"1"}}]})",
         tags, "o2"},
        {"a number where text belongs", R"({"resultList":[{"metadata":{"objectId":"o1","trackNum":3,"discNum":"1"}}]})", tags, ""},
        {"an object id that is not text", R"({"resultList":[{"metadata":{"objectId":7,"trackNum":"3","discNum":"1"}}]})", tags, ""},
        {"a number for a number the track lacks", R"({"resultList":[{"metadata":{"objectId":"o1","trackNum":"3","discNum":1}}]})", noDisc, ""},
        {"metadata that is not an object", R"({"resultList":[{"metadata":"o1"},7,null]})", tags, ""},
        {"no list", R"({"resultList":{"metadata":{}}})", tags, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Kept in a named variable because findMatch returns a pointer into this document, which
        // is read two lines further down.
        const rapidjson::Document answer = json(c.answer);
        const rapidjson::Value* found = DuplicateCheckJob::findMatch(answer, c.tags.getMetadata());
        // A null result is turned into an empty string, so "no match" and a found id can be
        // compared in the same way.
        EXPECT_EQ(found ? Job::stringText((*found)["objectId"]) : std::string(), c.objectId);
    }
}

TEST_F(Jobs, TheDuplicateCheckEndsOnAFindOrAnErrorAndOtherwiseGoesOnToTheMatch) {
    const auto tags = tagsOf({{"localFilePath", L"/m/a.mp3"}, {"sortAlbumArtistName", L"aa"}, {"sortAlbumName", L"al"},
                              {"sortArtistName", L"ar"}, {"sortTitle", L"ti"}});
    // The entry has neither trackNum nor discNum, and nor do the tags above, so the absent numbers
    // agree and the object id alone makes it a match.
    const char* found = R"({"resultList":[{"metadata":{"objectId":"o1"}}]})";
    const char* none = R"({"resultList":[]})";
    const struct {
        const char* name;
        // Pairs of request name and JSON body, delivered in order. The name matters: with
        // ErrorRequest the body is an error text that ends the check, while with r1 or r2 the body
        // is read as an answer to the current filter list.
        std::vector<std::pair<const char*, const char*>> answers;
        // Includes the request that start sends. With the two lists these tags give, an answer
        // without a match to the first one brings the count to 2.
        size_t requests;
        Lines states;
        // False for the row with the error document: its single answer makes the job send the
        // second list, and it is still waiting for that answer when the row is checked.
        bool ended;
        // A refusal by the service ends the check with an error state but does not stop the chain:
        // the match is still tried. A found duplicate does stop it.
        bool matchFollows;
    } cases[] = {
        {"found by path", {{"r1", found}}, 1, {"DuplicateFound /m/a.mp3 id=o1"}, true, false},
        {"found by sort fields", {{"r1", none}, {"r2", found}}, 2, {"DuplicateFound /m/a.mp3 id=o1"}, true, false},
        {"an empty answer tries the next list", {{"r1", "null"}, {"r2", "{}"}}, 2, {}, true, true},
        {"an error document tries the next list",
         {{"r1", R"({"__type":"x#ThrottlingException","message":"m"})"}}, 2, {}, false, false},
        {"the service refused: no second request", {{"ErrorRequest", R"("WendaxException_BadStandardData_getTracks")"}}, 1,
         {"UploadErrorState /m/a.mp3 WendaxException_BadStandardData_getTracks 0 "}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        states.clear();
        CefRefPtr<ScriptedDuplicateCheck> job = new ScriptedDuplicateCheck("/m/a.mp3", tags);
        job->start();
        for (const auto& answer : c.answers)
            job->handleWendaxResponse(Foundation::WString(answer.first), json(answer.second));
        EXPECT_EQ(job->sent.size(), c.requests);
        EXPECT_EQ(states, c.states);
        // The job's end is a task posted to the UI thread. Counting it while it is still pending
        // shows that the job ended exactly once; it is then dropped so that the next row starts
        // from zero.
        EXPECT_EQ(tasks.pending(TID_UI), c.ended ? 1u : 0u) << "one end";
        tasks.dropAll();
        if (c.ended) {
            EXPECT_EQ(bool(job->makeNextJob()), c.matchFollows);
        }
    }
    // Canceled while its first request is unanswered: no match job may follow.
    CefRefPtr<ScriptedDuplicateCheck> killed = new ScriptedDuplicateCheck("/m/a.mp3", tags);
    killed->start();
    killed->cancel();
    EXPECT_FALSE(killed->makeNextJob());
}

// A resumed track's earlier chain may have brought it into the library without its end reaching
// the queue: the copy under its own path is the track, taken in as the library says; a copy found by
// its sort fields is another file. A new track's copy under its path is a duplicate, as always.
TEST_F(Jobs, AResumedTracksCopyUnderItsOwnPathIsTheTrackItself) {
    const auto tags = tagsOf({{"localFilePath", L"/m/a.mp3"}, {"sortAlbumArtistName", L"aa"}, {"sortAlbumName", L"al"},
                              {"sortArtistName", L"ar"}, {"sortTitle", L"ti"}});
    const char* none = R"({"resultList":[]})";
    const char* uploaded = R"({"resultList":[{"metadata":{"objectId":"o1","uploaded":"true",)"
                           R"("instantImport":"false"}}]})";
    const char* imported = R"({"resultList":[{"metadata":{"objectId":"o1","uploaded":"false",)"
                           R"("instantImport":"true"}}]})";
    // Here uploaded is a JSON boolean instead of the text "true", and instantImport is missing.
    // Neither flag is then accepted, so no UploadSuccess or MatchSuccess comes before
    // TrackSuccessful.
    const char* unsaid = R"({"resultList":[{"metadata":{"objectId":"o1","uploaded":true}}]})";
    using OwnCopy = DuplicateCheckJob::OwnCopy;
    const struct {
        const char* name;
        OwnCopy ownCopy;
        // The position of an answer decides which list it belongs to: the first answers the path
        // list, the second the sort-field list. With none before uploaded, the same copy is found
        // by its sort fields and is reported as a duplicate despite IsTheTrack.
        std::vector<const char*> answers;
        Lines states;
    } cases[] = {
        {"uploaded", OwnCopy::IsTheTrack, {uploaded}, {"UploadSuccess /m/a.mp3", "TrackSuccessful /m/a.mp3 id=o1"}},
        {"imported after a match", OwnCopy::IsTheTrack, {imported},
         {"MatchSuccess /m/a.mp3", "TrackSuccessful /m/a.mp3 id=o1"}},
        {"taken in without saying how", OwnCopy::IsTheTrack, {unsaid}, {"TrackSuccessful /m/a.mp3 id=o1"}},
        {"found by its sort fields", OwnCopy::IsTheTrack, {none, uploaded}, {"DuplicateFound /m/a.mp3 id=o1"}},
        {"a new track", OwnCopy::IsADuplicate, {uploaded}, {"DuplicateFound /m/a.mp3 id=o1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        states.clear();
        CefRefPtr<ScriptedDuplicateCheck> job = new ScriptedDuplicateCheck("/m/a.mp3", tags, c.ownCopy);
        job->start();
        for (const char* answer : c.answers)
            job->handleWendaxResponse(Foundation::WString("r"), json(answer));
        EXPECT_EQ(states, c.states);
        EXPECT_EQ(tasks.pending(TID_UI), 1u) << "one end";
        tasks.dropAll();
        EXPECT_FALSE(job->makeNextJob()) << "the chain ends";
    }
}

TEST_F(Jobs, TheMatchJobTakesItsFirstResultAndShowsNoneAfterAStop) {
    const struct {
        const char* name;
        // Statuses passed to onMatchResult: 0 is a match, 1 no match, 2 a failed request and 3 a
        // cancel. A value outside these, such as 9, is handled like 2, so the track is still
        // uploaded.
        std::vector<int> results;
        bool canceledFirst;
        Lines states;
        const char* followUp;
    } cases[] = {
        {"matched", {0}, false, {"MatchSuccess /m/a.mp3"}, "objectId"},
        {"not matched", {1}, false, {"MatchUnsuccessful /m/a.mp3"}, "upload"},
        {"request failed", {2}, false, {"MatchError /m/a.mp3"}, "upload"},
        {"an unknown status", {9}, false, {"MatchError /m/a.mp3"}, "upload"},
        {"canceled", {3}, false, {}, ""},
        {"a second result changes nothing", {1, 0}, false, {"MatchUnsuccessful /m/a.mp3"}, "upload"},
        {"a result crossing a cancel", {1}, true, {"Canceled /m/a.mp3"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        states.clear();
        CefRefPtr<MatchTrackJob> job = new MatchTrackJob("/m/a.mp3", Wendax::TrackMetadata());
        // cancel shows the Canceled state itself, and the result 1 that follows adds nothing.
        // Status 3 without a call to cancel ends the job with no state at all.
        if (c.canceledFirst)
            job->cancel();
        // With {1, 0} the first call settles the job as not matched. The 0 is ignored, so no
        // MatchSuccess appears and the follow-up stays the upload.
        for (int result : c.results)
            job->onMatchResult(result);
        EXPECT_EQ(states, c.states);
        CefRefPtr<Job> next = job->makeNextJob();
        // Tells the two follow-ups apart without a cast: of the jobs that can come next, the
        // object-id lookup answers true to leavesRunningSet and the upload answers false.
        const std::string kind = !next ? "" : next->leavesRunningSet() ? "objectId" : "upload";
        EXPECT_EQ(kind, c.followUp);
        tasks.dropAll();
    }
}

TEST_F(Jobs, AnUploadEndsOnceWithProgressOneHundredBeforeItsFinalState) {
    const struct {
        const char* name;
        // Calls the upload's callbacks in the order a transfer might deliver them. After the first
        // final one, later calls have no effect: in the row that ends as it is canceled, neither
        // onUploadCanceled nor the 7 percent leaves a state.
        std::function<void(UploadJob&)> run;
        Lines states;
        // Only a created track needs its object id looked up. A failed upload also reports 100
        // percent before its error, but nothing follows it; a canceled one shows no 100 at all.
        bool objectIdFollows;
    } cases[] = {
        {"created", [](UploadJob& j) {
             j.onUploadPercent(40);
             j.onTrackCreated();
         }, {"UploadingState /m/a.mp3 40", "UploadingState /m/a.mp3 100", "UploadSuccess /m/a.mp3"}, true},
        {"failed", [](UploadJob& j) { j.onUploadError(L"KavoUploadFailed", 503, L"https://u.tarsek.com/s", L"/m/a.mp3"); },
         {"UploadingState /m/a.mp3 100", "UploadErrorState /m/a.mp3 KavoUploadFailed 503 https://u.tarsek.com/s"}, false},
        {"too small", [](UploadJob& j) { j.onUploadError(L"uploadFileTooSmall", 0, L"", L"/m/a.mp3"); },
         {"UploadingState /m/a.mp3 100", "UploadErrorState /m/a.mp3 uploadFileTooSmall 0 "}, false},
        {"ended as it was canceled", [](UploadJob& j) {
             j.onTrackCreated();
             j.onUploadCanceled();
             j.onUploadPercent(7);
         }, {"UploadingState /m/a.mp3 100", "UploadSuccess /m/a.mp3"}, true},
        {"canceled", [](UploadJob& j) {
             j.cancel();
             j.onUploadCanceled();
         }, {"Canceled /m/a.mp3"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        states.clear();
        CefRefPtr<UploadJob> job = new UploadJob("/m/a.mp3", Wendax::TrackMetadata());
        // The job is never started; the callbacks alone drive it.
        c.run(*job);
        EXPECT_EQ(states, c.states);
        CefRefPtr<Job> next = job->makeNextJob();
        EXPECT_EQ(bool(next), c.objectIdFollows);
        tasks.dropAll();
        // Cleared after the row as well, because the repair below reads the same list and must not
        // find the last row's Canceled state in it.
        states.clear();
    }
    // A repair is given its object id from the start, so on success it reports TrackSuccessful
    // with obj-7 directly, and no lookup follows.
    CefRefPtr<BadMatchUploadJob> repair = new BadMatchUploadJob("/m/a.mp3", L"obj-7", Wendax::TrackMetadata());
    repair->onTrackCreated();
    EXPECT_EQ(states, (Lines{"UploadingState /m/a.mp3 100", "TrackSuccessful /m/a.mp3 id=obj-7"}));
    EXPECT_FALSE(repair->makeNextJob());
}

TEST_F(Jobs, TheObjectIdLookupPollsOnTheDelayTableAndComparesPathsByQueueKey) {
    UploadDelays shortened;
    // One entry per poll, giving the wait before it in milliseconds; the number of entries is also
    // the limit on polls. The table is set before the jobs start and put back to the defaults at
    // the end, since it is not tied to one job.
    shortened.objectIdPollsMs = {5, 5, 8};
    setUploadDelays(shortened);
    // The empty sortTitle is left out of the filters instead of being sent as an empty value. The
    // other two come out with the album artist first, whatever order they are listed in here.
    const auto tags = tagsOf({{"sortTitle", L""}, {"sortAlbumName", L"al"}, {"sortAlbumArtistName", L"aa"}});
    // The second argument picks the leading filter: 1 asks for uploaded tracks, and 0, used below,
    // for instantly imported ones.
    CefRefPtr<ObjectIdJob> uploaded = new ObjectIdJob("/m/a.mp3", 1, tags);
    EXPECT_EQ(filterText(uploaded->objectIdFilterList()), "uploaded=true sortAlbumArtistName=aa sortAlbumName=al");
    CefRefPtr<ObjectIdJob> imported = new ObjectIdJob("/m/a.mp3", 0, Wendax::TrackMetadata());
    EXPECT_EQ(filterText(imported->objectIdFilterList()), "instantImport=true");

    // Paths are compared after tidying, so "/m//./a.mp3" equals "/m/a.mp3", but letter case and
    // backslashes still make a difference. The path and the id must both be text inside the
    // entry's metadata object; otherwise the entry gives no id.
    const struct {
        const char* answer;
        const char* path;
        const char* objectId;
    } entries[] = {
        {R"({"resultList":[{"metadata":{"objectId":"o1","localFilePath":"/m/b.mp3"}},)"
         R"({"metadata":{"objectId":"o2","localFilePath":"/m/a.mp3"}}]})", "/m/a.mp3", "o2"},
        {R"({"resultList":[{"metadata":{"objectId":"o1","localFilePath":"/m//./a.mp3"}}]})", "/m/a.mp3", "o1"},
        {R"({"resultList":[{"metadata":{"objectId":"o1","localFilePath":"/M/a.mp3"}}]})", "/m/a.mp3", ""},
        {R"({"resultList":[{"metadata":{"objectId":"o1","localFilePath":"\\m\\a.mp3"}}]})", "/m/a.mp3", ""},
        {R"({"resultList":[{"metadata":{"objectId":1,"localFilePath":"/m/a.mp3"}}]})", "/m/a.mp3", ""},
        {R"({"resultList":[{"metadata":{"objectId":"o1","localFilePath":["/m/a.mp3"]}}]})", "/m/a.mp3", ""},
        {R"({"resultList":[{"objectId":"o1","localFilePath":"/m/a.mp3"}]})", "/m/a.mp3", ""},
    };
    for (const auto& e : entries)
        EXPECT_EQ(ObjectIdJob::parseObjectId(json(e.answer), e.path), e.objectId) << e.answer;

    // Not found on every poll: exactly the table's polls, then success without an id.
    CefRefPtr<ScriptedObjectIdLookup> job = new ScriptedObjectIdLookup("/m/a.mp3", 1, tags);
    job->start();
    for (int poll = 1; poll <= 3; ++poll) {
        // Exactly one task runs per round: the waiting poll, which sends its request and posts
        // nothing more. The next wait is posted only when the answer below is handled.
        ASSERT_EQ(tasks.run(TID_UI), 1u);
        EXPECT_EQ(job->sent, poll);
        // The second answer is a bare null, which counts as not found just like an empty list, and
        // polling goes on.
        job->handleWendaxResponse(L"r", json(poll == 2 ? "null" : R"({"resultList":[]})"));
    }
    // The three waits from the table, then the 1 ms post that ends the job after the third answer
    // without a match.
    EXPECT_EQ(tasks.delays(TID_UI), (std::vector<int64_t>{5, 5, 8, 1}));
    EXPECT_EQ(states, (Lines{"TrackSuccessful /m/a.mp3 id="}));

    // Found on the second poll: no third.
    states.clear();
    // The previous job's end is still pending. Without this, the next run would execute it along
    // with the new job's first poll.
    tasks.dropAll();
    CefRefPtr<ScriptedObjectIdLookup> found = new ScriptedObjectIdLookup("/m/a.mp3", 0, tags);
    found->start();
    tasks.run(TID_UI);
    found->handleWendaxResponse(L"r", json(R"({"resultList":[]})"));
    tasks.run(TID_UI);
    found->handleWendaxResponse(L"r", json(R"({"resultList":[{"metadata":{"objectId":"o9","localFilePath":"/m/a.mp3"}}]})"));
    EXPECT_EQ(found->sent, 2);
    EXPECT_EQ(states, (Lines{"TrackSuccessful /m/a.mp3 id=o9"}));
    tasks.dropAll();

    // Killed while a poll waits: the poll only ends the job.
    states.clear();
    // Leaves only the killed job's own tasks to be counted by the run below.
    tasks.dropAll();
    CefRefPtr<ScriptedObjectIdLookup> killed = new ScriptedObjectIdLookup("/m/a.mp3", 1, tags);
    killed->start();
    killed->killJob();
    // The poll sees that the job was killed and posts the end instead of sending a request, and
    // the same run picks that up too. Unlike cancel, killJob shows no state.
    EXPECT_EQ(tasks.run(TID_UI), 2u) << "the poll, then the job's end";
    EXPECT_EQ(killed->sent, 0);
    EXPECT_TRUE(states.empty());
    setUploadDelays(UploadDelays());
}

TEST_F(Jobs, ALookUpAfterARestoreReadsTheTagsAgainAndGoesOnToTheObjectIdLookupAlone) {
    QTemporaryDir dir;
    const std::string song = dir.path().toStdString() + "/Song.mp3", notes = dir.path().toStdString() + "/notes.txt";
    QFile(QString::fromStdString(song)).open(QIODevice::WriteOnly);
    const struct {
        const char* name;
        std::string path;
        // Handed on to the lookup, where it selects the filter as before: 1 gives uploaded=true, 0
        // gives instantImport=true. The song file is empty, so no sort fields are added to it.
        int32_t importKind;
        bool killed;
        Lines states;
        const char* filters;  // of the follow-up, empty: none
    } cases[] = {
        {"uploaded", song, 1, false, {"MetadataScanComplete " + song + " |||0"}, "uploaded=true"},
        {"imported after a match", song, 0, false, {"MetadataScanComplete " + song + " |||0"}, "instantImport=true"},
        {"killed during the scan", song, 1, true, {"MetadataScanComplete " + song + " |||0"}, ""},
        {"not audio", notes, 1, false, {"UploadErrorState " + notes + " invalidMatchFileType 0 "}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        states.clear();
        CefRefPtr<LookUpMetadataJob> job = new LookUpMetadataJob(c.path, c.importKind);
        job->start();
        // Unlike a canceled or paused scan, a killed one still reports MetadataScanComplete when
        // its result arrives; the kill shows only in the missing follow-up.
        if (c.killed)
            job->killJob();
        tasks.runAll();
        EXPECT_EQ(states, c.states);
        CefRefPtr<Job> next = job->makeNextJob();
        // The cast gives null both when there is no next job and when it is a job of another kind.
        // The check on next covers the first case, and the assertion below covers the second
        // before lookup is used.
        auto* lookup = dynamic_cast<ObjectIdJob*>(next.get());
        EXPECT_EQ(bool(next), *c.filters != 0);
        if (*c.filters) {
            ASSERT_TRUE(lookup) << "no duplicate check, match or upload again";
            EXPECT_EQ(filterText(lookup->objectIdFilterList()), c.filters);
        }
    }
}
