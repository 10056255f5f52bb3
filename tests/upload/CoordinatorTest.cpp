// The coordinator's scheduling: which paths run, wait or run outside the limit after each command
// and each finished job, and the states it sends itself; with jobs of the test's own that record
// what the coordinator asks of them and end when the test says.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "UploadTestSupport.h"
#include "support/RecordCatcher.h"
#include "upload/Coordinator.h"
#include "upload/DataMarshall.h"

using namespace Vorlyn::Upload;

namespace {

// A job that records "start", "kill", "cancel", "pause" into a shared log and, when it ends,
// follows with the next job of its script: "scan" -> "match" -> "objectId" (outside the limit),
// or nothing.
class FakeJob : public Job {
public:
    // The log is held by reference and shared by all jobs of a fixture, so its lines show the
    // order between jobs too. It must outlive every job.
    FakeJob(const boost::filesystem::path& path, std::string kind, std::vector<std::string>& log)
        : Job(path), m_kind(std::move(kind)), m_log(log) {}

    void start() override { note("start"); }
    void killJob() override { note("kill"); }
    // Once a chain reaches this kind, the coordinator lists its path outside the limit and gives
    // its slot to a waiting one.
    bool leavesRunningSet() const override { return m_kind == "objectId"; }
    CefRefPtr<Job> makeNextJob() override {
        // A canceled or paused job has no follow-up, so its late end cannot carry the chain on.
        if (isCanceled() || isPaused() || noFollowUp)
            return nullptr;
        if (m_kind == "scan")
            return new FakeJob(path(), "match", m_log);
        if (m_kind == "match")
            return new FakeJob(path(), "objectId", m_log);
        // The kinds "objectId", "repair" and "lookUp" end their chain here.
        return nullptr;
    }
    // Ends the job as its work would.
    void finish() { complete(); }
    bool noFollowUp = false;

private:
    void note(const char* what) { m_log.push_back(std::string(what) + " " + m_kind + " " + path().filename().string()); }

    std::string m_kind;
    std::vector<std::string>& m_log;
    IMPLEMENT_REFCOUNTING(FakeJob);
};

// Only the three job factories are replaced; the scheduling under test is the coordinator's own.
// The object id and the import kind are ignored, as the jobs do no real work.
class ScriptedCoordinator : public Coordinator {
public:
    ScriptedCoordinator(Vorlyn::Wendax::TaskPoster poster, StateSink sink, std::vector<std::string>& log)
        : Coordinator(std::move(poster), std::move(sink)), m_log(log) {}

protected:
    CefRefPtr<Job> newScanJob(const boost::filesystem::path& path) override { return new FakeJob(path, "scan", m_log); }
    CefRefPtr<Job> newBadMatchJob(const boost::filesystem::path& path, const Foundation::WString&) override {
        return new FakeJob(path, "repair", m_log);
    }
    CefRefPtr<Job> newLookUpJob(const boost::filesystem::path& path, int) override {
        return new FakeJob(path, "lookUp", m_log);
    }

private:
    std::vector<std::string>& m_log;
};

class Scheduling : public ::testing::Test {
public:
    // The coordinator is given the poster, the state list and the log, so these are declared
    // before `installed`: they are ready when it is built and still there when it is destroyed.
    Scheduling()
        : installed(new ScriptedCoordinator(poster.poster(), UploadTest::InstalledCoordinator::sink(states), log)) {}

    // Makes a file of one byte, since the coordinator answers a missing file with an error state
    // instead of a job that runs. Each call creates the file again if it has gone, so a test that
    // needs it missing must keep the path and not call this again.
    boost::filesystem::path file(const std::string& name) {
        const std::string path = dir.path().toStdString() + "/" + name;
        QFile f(QString::fromStdString(path));
        if (!f.exists()) {
            f.open(QIODevice::WriteOnly);
            f.write("x");
        }
        return path;
    }
    Coordinator& c() { return *installed.coordinator; }
    // Ends the path's current job and runs the coordinator's step.
    void finish(const boost::filesystem::path& path) {
        // The reference keeps the job alive while the coordinator's step drops it or puts the next
        // one in its place.
        CefRefPtr<Job> job = c().jobOf(path);
        ASSERT_TRUE(job) << path;
        // The cast holds because every job of this coordinator comes from the factories above or
        // from FakeJob itself.
        static_cast<FakeJob*>(job.get())->finish();
        poster.run(TID_UI);
    }
    // The set is sorted by path, so running and outside paths read in name order and not in the
    // order they started. Only the waiting list shows a true queue order.
    std::string names(const std::set<boost::filesystem::path>& paths) {
        std::string text;
        for (const auto& p : paths)
            text += (text.empty() ? "" : ",") + p.filename().string();
        return text;
    }
    std::string waiting() {
        std::string text;
        for (const auto& p : c().waiting())
            text += (text.empty() ? "" : ",") + p.filename().string();
        return text;
    }
    // "running | waiting | outside"
    std::string tables() { return names(c().running()) + " | " + waiting() + " | " + names(c().outsideLimit()); }
    std::vector<std::string> takeLog() {
        std::vector<std::string> taken;
        // Swapping empties the log, so each check sees only what happened since the one before.
        taken.swap(log);
        return taken;
    }
    std::vector<std::string> takeStates() {
        std::vector<std::string> taken;
        // A state reads "<name> <path>", with further values after it for an error. Only the first
        // space is cut, and filename() keeps all that follows the last slash: "UploadErrorState
        // /tmp/d/gone.mp3 uploadFileTooSmall 0 " becomes "UploadErrorState gone.mp3
        // uploadFileTooSmall 0 ".
        for (const std::string& s : states)
            taken.push_back(s.substr(0, s.find(' ')) + " " + boost::filesystem::path(s.substr(s.find(' ') + 1)).filename().string());
        states.clear();
        return taken;
    }

    QTemporaryDir dir;
    UploadTest::ManualPoster poster;
    std::vector<std::string> states;
    std::vector<std::string> log;
    UploadTest::InstalledCoordinator installed;
};

using Lines = std::vector<std::string>;

}  // namespace

TEST_F(Scheduling, ThreeRunAtOnceTheRestWaitInOrderAndRestartsAndRepairsGoFirst) {
    for (const char* name : {"1.mp3", "2.mp3", "3.mp3", "4.mp3", "5.mp3"})
        c().onNewUpload(file(name), Add);
    EXPECT_EQ(tables(), "1.mp3,2.mp3,3.mp3 | 4.mp3,5.mp3 | ");
    // Restart and the repair each go to the front, so the later one leads: 7 before 6.
    // RestartQueue and the look-up join the end behind 4 and 5.
    c().onNewUpload(file("6.mp3"), Restart);
    c().fixBadMatch(file("7.mp3"), L"obj");
    c().onNewUpload(file("8.mp3"), RestartQueue);
    c().lookUpObjectId(file("9.mp3"), 1);
    EXPECT_EQ(tables(), "1.mp3,2.mp3,3.mp3 | 7.mp3,6.mp3,4.mp3,5.mp3,8.mp3,9.mp3 | ");
    EXPECT_EQ(takeLog(), (Lines{"start scan 1.mp3", "start scan 2.mp3", "start scan 3.mp3"}));

    // A chain keeps its slot from job to job, and frees it when it reaches the object-id lookup.
    finish(file("1.mp3"));
    EXPECT_EQ(takeLog(), (Lines{"start match 1.mp3"}));
    EXPECT_EQ(tables(), "1.mp3,2.mp3,3.mp3 | 7.mp3,6.mp3,4.mp3,5.mp3,8.mp3,9.mp3 | ");
    // The match ends and the object-id job follows, so 1 moves outside the limit. The freed slot
    // is filled from the front of the queue, and 7 starts even before 1's own next job.
    finish(file("1.mp3"));
    EXPECT_EQ(takeLog(), (Lines{"start repair 7.mp3", "start objectId 1.mp3"}));
    EXPECT_EQ(tables(), "2.mp3,3.mp3,7.mp3 | 6.mp3,4.mp3,5.mp3,8.mp3,9.mp3 | 1.mp3");
    // The end of a job outside the limit frees no slot, so 6 goes on waiting. The chain is over
    // and its job is forgotten.
    finish(file("1.mp3"));
    EXPECT_EQ(tables(), "2.mp3,3.mp3,7.mp3 | 6.mp3,4.mp3,5.mp3,8.mp3,9.mp3 | ");
    EXPECT_FALSE(c().jobOf(file("1.mp3")));
    EXPECT_TRUE(takeStates().empty());
}

TEST_F(Scheduling, AddingARunningWaitingOrLookedUpPathIsRefusedAndAParkedOneIsReplaced) {
    for (const char* name : {"1.mp3", "2.mp3", "3.mp3", "4.mp3"})
        c().onNewUpload(file(name), Add);
    finish(file("1.mp3"));
    finish(file("1.mp3"));  // 1 now looks up its object id outside the limit
    takeLog();
    // Kept to compare the object itself: a replacement for the same path would be a different job.
    const CefRefPtr<Job> lookup = c().jobOf(file("1.mp3"));
    for (const char* name : {"1.mp3", "2.mp3", "4.mp3"})
        c().onNewUpload(file(name), Add);
    EXPECT_EQ(c().jobOf(file("1.mp3")), lookup) << "the object-id lookup goes on";
    EXPECT_TRUE(takeLog().empty());
    EXPECT_EQ(tables(), "2.mp3,3.mp3,4.mp3 |  | 1.mp3");

    // A missing file at the add: one error state, the job parked, neither running nor waiting.
    c().onNewUpload(dir.path().toStdString() + "/gone.mp3", Add);
    // A missing file is reported with the same error as one that is too small.
    EXPECT_EQ(takeStates(), (Lines{"UploadErrorState gone.mp3 uploadFileTooSmall 0 "}));
    EXPECT_EQ(tables(), "2.mp3,3.mp3,4.mp3 |  | 1.mp3");
    EXPECT_TRUE(c().jobOf(dir.path().toStdString() + "/gone.mp3"));
}

TEST_F(Scheduling, CancelingStoppingAndLimitChangesNeverStallTheQueue) {
    // Each case starts with 1, 2 and 3 running and 4 and 5 waiting, then lists the tables, the job
    // log and the states expected after its action.
    const struct {
        const char* name;
        std::function<void(Scheduling&)> act;
        const char* tables;
        Lines log;
        Lines states;
    } cases[] = {
        {"cancel a running track: its slot goes to the next waiting one at once",
         [](Scheduling& t) { t.c().cancelUpload(t.file("2.mp3")); },
         "1.mp3,3.mp3,4.mp3 | 5.mp3 | ", {"kill scan 2.mp3", "start scan 4.mp3"}, {"Canceled 2.mp3"}},
        {"cancel a waiting track: it leaves the deque and may be added again",
         [](Scheduling& t) {
             // The waiting job is killed although it never started. Added again, 5 gets a new job
             // at the end of the queue, and nothing starts because all three slots are taken.
             t.c().cancelUpload(t.file("5.mp3"));
             t.c().onNewUpload(t.file("5.mp3"), Add);
         },
         "1.mp3,2.mp3,3.mp3 | 4.mp3,5.mp3 | ", {"kill scan 5.mp3"}, {"Canceled 5.mp3"}},
        {"a canceled track's late end is ignored and never turns into an error",
         [](Scheduling& t) {
             // The old job is held here because the cancel makes the coordinator forget it. By the
             // time it ends, 2 has a new job waiting under the same path, which must neither start
             // nor fail through that end.
             CefRefPtr<Job> old = t.c().jobOf(t.file("2.mp3"));
             t.c().cancelUpload(t.file("2.mp3"));
             t.c().cancelUpload(t.file("5.mp3"));
             t.c().onNewUpload(t.file("2.mp3"), Add);
             static_cast<FakeJob*>(old.get())->finish();
             t.poster.run(TID_UI);
         },
         "1.mp3,3.mp3,4.mp3 | 2.mp3 | ", {"kill scan 2.mp3", "start scan 4.mp3", "kill scan 5.mp3"},
         {"Canceled 2.mp3", "Canceled 5.mp3"}},
        {"stop pauses the running, forgets the waiting; ends of paused jobs park them",
         [](Scheduling& t) {
             // The waiting 4 and 5 get neither a kill nor a state. The paused 1 can still be found
             // and finished, but it has no follow-up, so no match starts.
             t.c().onStopQueue();
             t.finish(t.file("1.mp3"));
         },
         " |  | ", {"kill scan 1.mp3", "kill scan 2.mp3", "kill scan 3.mp3"},
         {"Paused 1.mp3", "Paused 2.mp3", "Paused 3.mp3"}},
        {"cancel the queue: every job, parked and waiting alike",
         [](Scheduling& t) { t.c().onCancelQueue(); },
         " |  | ", {"kill scan 1.mp3", "kill scan 2.mp3", "kill scan 3.mp3", "kill scan 4.mp3", "kill scan 5.mp3"},
         {"Canceled 1.mp3", "Canceled 2.mp3", "Canceled 3.mp3", "Canceled 4.mp3", "Canceled 5.mp3"}},
        {"a limit of 0 starts nothing new but chains go on; raising it starts one per pass",
         [](Scheduling& t) {
             // Job 1 already holds its slot, so its match starts even at a limit of 0. Raising the
             // limit to 5 leaves room for two more, but this one pass starts only 4, and 5 waits
             // for the next.
             t.c().setSimultaneousUploads(0);
             t.finish(t.file("1.mp3"));
             t.c().setSimultaneousUploads(5);
         },
         "1.mp3,2.mp3,3.mp3,4.mp3 | 5.mp3 | ", {"start match 1.mp3", "start scan 4.mp3"}, {}},
        {"a limit below 0 is refused and the one before holds",
         [](Scheduling& t) {
             TestSupport::RecordCatcher records;
             t.c().setSimultaneousUploads(-1);
             // The smallest int, written as a subtraction because 2147483648 does not fit an int
             // literal.
             t.c().setSimultaneousUploads(-2147483647 - 1);
             // Two ends take 1 through its match to the object-id job. Only 4 takes the freed slot
             // and 5 keeps waiting, which shows that the limit is still 3.
             t.finish(t.file("1.mp3"));
             t.finish(t.file("1.mp3"));
             EXPECT_EQ(records.events("simultaneousUploadsRefused").size(), 2u);
         },
         "2.mp3,3.mp3,4.mp3 | 5.mp3 | 1.mp3", {"start match 1.mp3", "start scan 4.mp3", "start objectId 1.mp3"}, {}},
        {"a follow-up whose file vanished gives its slot back",
         [](Scheduling& t) {
             // The path is kept in a variable because asking file() for it again would bring the
             // file back.
             const boost::filesystem::path vanished = t.file("1.mp3");
             QFile::remove(QString::fromStdString(vanished.string()));
             t.finish(vanished);
         },
         "2.mp3,3.mp3,4.mp3 | 5.mp3 | ", {"start scan 4.mp3"}, {"UploadErrorState 1.mp3 uploadFileTooSmall 0 "}},
    };
    for (const auto& step : cases) {
        SCOPED_TRACE(step.name);
        // All cases share one coordinator. Canceling clears what the last one left, parked jobs
        // included, and the limit is set back because a case may have changed it.
        c().onCancelQueue();
        c().setSimultaneousUploads(3);
        for (const char* name : {"1.mp3", "2.mp3", "3.mp3", "4.mp3", "5.mp3"})
            c().onNewUpload(file(name), Add);
        // Drops the kills, starts and states of this preparation, so that the case is checked on
        // its own action only.
        takeLog();
        takeStates();
        step.act(*this);
        EXPECT_EQ(tables(), step.tables);
        EXPECT_EQ(takeLog(), step.log);
        EXPECT_EQ(takeStates(), step.states);
    }
}

TEST_F(Scheduling, AnEndNamesItsJobSoAReplacedJobNeverAdvancesTheNewChain) {
    c().onNewUpload(file("1.mp3"), Add);
    CefRefPtr<Job> first = c().jobOf(file("1.mp3"));
    c().onStopQueue();  // paused, parked
    c().onNewUpload(file("1.mp3"), RestartQueue);  // replaces the parked job
    CefRefPtr<Job> second = c().jobOf(file("1.mp3"));
    ASSERT_NE(first, second);
    takeLog();
    // If ends were matched by path alone, these would count as ends of `second` and log "start
    // match 1.mp3". The second call checks that a repeated end does no harm either.
    static_cast<FakeJob*>(first.get())->finish();
    static_cast<FakeJob*>(first.get())->finish();
    poster.run(TID_UI);
    EXPECT_TRUE(takeLog().empty()) << "the old job's end started nothing";
    EXPECT_EQ(c().jobOf(file("1.mp3")), second);
    // The new chain is untouched: its own end still leads to the match.
    finish(file("1.mp3"));
    EXPECT_EQ(takeLog(), (Lines{"start match 1.mp3"}));
    EXPECT_EQ(poster.delays(TID_UI).back(), 1) << "the coordinator's step";
}
