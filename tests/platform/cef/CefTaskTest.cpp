// Engine threads and tasks, in this process: a task queue on an engine clock the test moves, and
// the engine's threads running without browsers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <glib.h>

#include "cef/cef_app.h"
#include "cef/cef_integration.h"
#include "cef/cef_runnable.h"
#include "cef/testing/cef_test_hooks.h"
#include "cef/engine/runtime/EngineClock.h"
#include "cef/engine/runtime/TaskQueue.h"

namespace {

using cef_engine::EngineClock;
using cef_engine::TaskQueue;

constexpr auto kDeadline = std::chrono::seconds(10);

// Runs `f` when executed; records where it was released.
class Probe : public CefTask {
public:
    Probe(std::function<void()> f, std::atomic<int>* released = nullptr, std::thread::id* releasedOn = nullptr)
        : f_(std::move(f)), released_(released), releasedOn_(releasedOn) {}
    ~Probe() override {
        if (releasedOn_) *releasedOn_ = std::this_thread::get_id();
        if (released_) ++*released_;
    }
    void Execute() override { f_(); }

private:
    std::function<void()> f_;
    std::atomic<int>* released_;
    std::thread::id* releasedOn_;
    IMPLEMENT_REFCOUNTING(Probe);
};

CefRefPtr<CefTask> task(std::function<void()> f) { return new Probe(std::move(f)); }

// Engine time that moves only when the queue has nothing due: it jumps to the next due task at
// once, so delays come out exact and cost no real time.
class JumpingClock : public EngineClock {
public:
    TimePoint now() const override { return TimePoint(std::chrono::milliseconds(ms_.load())); }
    void sleep(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, TimePoint deadline) override {
        if (deadline == TimePoint::max()) {
            cv.wait_for(lock, kDeadline);
            return;
        }
        int64_t due = std::chrono::duration_cast<std::chrono::milliseconds>(deadline.time_since_epoch()).count();
        if (due > ms_) ms_ = due;
    }
    int64_t sleepBudgetMs(TimePoint) const override { return 0; }
    int64_t ms() const { return ms_; }

private:
    std::atomic<int64_t> ms_{0};
};

// A queue on a jumping clock, run on a thread of its own until a task quits it or the deadline.
class ClockedQueue {
public:
    ClockedQueue() : clock_(std::make_shared<JumpingClock>()), queue_(TID_UI, clock_) {}
    // Posts `f` to run after `delayMs` of engine time.
    void post(int64_t delayMs, std::function<void()> f) { queue_.post(task(std::move(f)), delayMs); }
    void post(int64_t delayMs, CefRefPtr<CefTask> t) { queue_.post(t, delayMs); }
    // Posts `t` and gives its key, for withdraw().
    TaskQueue::Key postKeyed(int64_t delayMs, CefRefPtr<CefTask> t) {
        TaskQueue::Key key;
        EXPECT_TRUE(queue_.post(t, delayMs, &key));
        return key;
    }
    bool withdraw(const TaskQueue::Key& key) { return queue_.withdraw(key); }
    void dropPending() { queue_.dropPending(); }
    void quit() { queue_.quit(); }
    int64_t now() const { return clock_->ms(); }
    // False when the queue was still running at the deadline.
    bool runUntilQuit() {
        std::promise<void> ended;
        std::thread runner([&] {
            queue_.setOwner(std::this_thread::get_id());
            queue_.run();
            ended.set_value();
        });
        bool quitInTime = ended.get_future().wait_for(kDeadline) == std::future_status::ready;
        if (!quitInTime) queue_.close();
        runner.join();
        return quitInTime;
    }

private:
    std::shared_ptr<JumpingClock> clock_;
    TaskQueue queue_;
};

TEST(TaskQueue, RunsInPostingOrderAndDelayedTasksByDueTime) {
    ClockedQueue q;
    std::vector<std::string> order;
    auto at = [&](const char* name) {
        return [&q, &order, name] { order.push_back(name + ("@" + std::to_string(q.now()))); };
    };
    q.post(400, at("late"));
    q.post(0, at("a"));
    q.post(10, at("soon1"));
    q.post(10, at("soon2"));
    q.post(0, at("b"));
    q.post(450, [&] { q.quit(); });
    ASSERT_TRUE(q.runUntilQuit()) << "the last task never ran";
    EXPECT_EQ(order, (std::vector<std::string>{"a@0", "b@0", "soon1@10", "soon2@10", "late@400"}));
}

TEST(TaskQueue, ASelfRepostingTaskKeepsItsPaceWhateverElseArrives) {
    ClockedQueue q;
    std::vector<int64_t> runs;
    std::function<void()> pump = [&] {
        runs.push_back(q.now());
        if (runs.size() == 11)
            q.quit();
        else
            q.post(20, pump);
    };
    q.post(0, pump);
    // Other work posted meanwhile from another thread does not stretch the period.
    std::thread other([&] {
        for (int i = 0; i < 50; ++i) q.post(0, [] {});
    });
    ASSERT_TRUE(q.runUntilQuit()) << "the pump stopped before its eleventh run";
    other.join();
    EXPECT_EQ(runs, (std::vector<int64_t>{0, 20, 40, 60, 80, 100, 120, 140, 160, 180, 200}));
}

TEST(TaskQueue, AWithdrawnTaskIsReleasedUnrunAndTheOthersKeepTheirTime) {
    ClockedQueue q;
    std::atomic<int> released{0};
    std::vector<std::string> order;
    const TaskQueue::Key ran = q.postKeyed(10, task([&] { order.push_back("kept@" + std::to_string(q.now())); }));
    const TaskQueue::Key withdrawn =
        q.postKeyed(20, new Probe([] { ADD_FAILURE() << "a withdrawn task ran"; }, &released));
    const TaskQueue::Key later = q.postKeyed(60000, new Probe([] { ADD_FAILURE() << "a withdrawn task ran"; }, &released));
    q.post(30, [&] {
        // Withdrawn by the queue's own thread while it runs, as a job that ended withdraws its timer.
        EXPECT_TRUE(q.withdraw(later));
        EXPECT_FALSE(q.withdraw(ran)) << "a task that ran was withdrawn";
        order.push_back("last@" + std::to_string(q.now()));
        q.quit();
    });
    EXPECT_TRUE(q.withdraw(withdrawn));
    EXPECT_FALSE(q.withdraw(withdrawn)) << "a task was withdrawn twice";
    EXPECT_EQ(released, 1) << "the withdrawn task was not released at once";
    ASSERT_TRUE(q.runUntilQuit()) << "the last task never ran";
    EXPECT_EQ(released, 2);
    EXPECT_EQ(order, (std::vector<std::string>{"kept@10", "last@30"}));
}

TEST(TaskQueue, DroppedTasksAreReleasedUnrunOnTheQueuesThreadAndLaterPostsRun) {
    ClockedQueue q;
    std::atomic<int> released{0};
    std::thread::id ranOn, releasedOn;
    bool laterRan = false;
    q.post(0, [&] {
        ranOn = std::this_thread::get_id();
        q.dropPending();
        q.post(0, [&] {
            laterRan = true;
            q.quit();
        });
    });
    q.post(0, new Probe([] { ADD_FAILURE() << "a dropped task ran"; }, &released, &releasedOn));
    q.post(50, new Probe([] { ADD_FAILURE() << "a dropped delayed task ran"; }, &released));
    ASSERT_TRUE(q.runUntilQuit()) << "the task posted after the drop never ran";
    EXPECT_TRUE(laterRan);
    EXPECT_EQ(released, 2);
    EXPECT_EQ(releasedOn, ranOn);
}

// Sets its promise when released, which is how a test learns that a task was dropped.
struct ReleaseSignal {
    ~ReleaseSignal() { released.set_value(); }
    std::promise<void> released;
};

class CefTaskTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(initialize()); }
    void TearDown() override { CefShutdown(); }

    // Starts the engine without browsers; a test that shut it down starts it again for TearDown.
    static bool initialize() {
        static char program[] = "cef_task_test";
        static char* argv[] = {program, nullptr};
        return CefInitialize(CefMainArgs(1, argv), CefSettings(), nullptr, nullptr);
    }

    // Runs the UI loop until a task of the test quits it; false when the deadline ended it.
    static bool runLoop() {
        auto late = std::make_shared<std::atomic<bool>>(false);
        CefPostDelayedTask(TID_UI, task([late] {
                               *late = true;
                               CefQuitMessageLoop();
                           }),
                           std::chrono::duration_cast<std::chrono::milliseconds>(kDeadline).count());
        CefRunMessageLoop();
        return !*late;
    }
};

TEST_F(CefTaskTest, PostsFromAThreadOutsideTheEngineReachEveryEngineThread) {
    std::atomic<int> onRightThread{0};
    std::promise<void> fileRan, ioRan;
    std::thread outsider([&] {
        EXPECT_FALSE(CefCurrentlyOn(TID_UI));
        EXPECT_TRUE(CefPostTask(TID_FILE, task([&] { onRightThread += CefCurrentlyOn(TID_FILE); fileRan.set_value(); })));
        EXPECT_TRUE(CefPostTask(TID_IO, task([&] { onRightThread += CefCurrentlyOn(TID_IO); ioRan.set_value(); })));
        EXPECT_TRUE(CefPostTask(TID_UI, task([&] { onRightThread += CefCurrentlyOn(TID_UI); CefQuitMessageLoop(); })));
    });
    outsider.join();
    // Shutdown drops what is still queued, so wait for FILE and IO to have run theirs.
    ASSERT_EQ(fileRan.get_future().wait_for(kDeadline), std::future_status::ready) << "FILE never ran its task";
    ASSERT_EQ(ioRan.get_future().wait_for(kDeadline), std::future_status::ready) << "IO never ran its task";
    ASSERT_TRUE(runLoop()) << "the UI task never quit the loop";
    EXPECT_EQ(onRightThread, 3);
}

TEST_F(CefTaskTest, IoRunsADelayedTaskOnTimeWhileLibcurlHoldsItsSleep) {
    // IO sleeps in libcurl's poll for as long as nothing is due: the wait must end when a task
    // falls due, also one posted while IO already slept with nothing queued, and one due after
    // longer than a second.
    std::promise<void> idle;
    ASSERT_TRUE(CefPostTask(TID_IO, task([&] { idle.set_value(); })));
    ASSERT_EQ(idle.get_future().wait_for(kDeadline), std::future_status::ready) << "IO never ran its task";
    std::promise<std::chrono::steady_clock::time_point> ran;
    const auto posted = std::chrono::steady_clock::now();
    ASSERT_TRUE(CefPostDelayedTask(TID_IO, task([&] { ran.set_value(std::chrono::steady_clock::now()); }), 1500));
    std::future<std::chrono::steady_clock::time_point> done = ran.get_future();
    ASSERT_EQ(done.wait_for(kDeadline), std::future_status::ready) << "the delayed IO task never ran";
    EXPECT_GE(done.get() - posted, std::chrono::milliseconds(1500)) << "the delayed IO task ran early";
}

TEST_F(CefTaskTest, PostsToAnAbsentThreadFailAndReleaseTheTask) {
    std::atomic<int> released{0};
    for (CefThreadId id : {TID_RENDERER, TID_DB, TID_CACHE, TID_PROCESS_LAUNCHER}) {
        EXPECT_FALSE(CefPostTask(id, new Probe([] { FAIL(); }, &released)));
    }
    EXPECT_EQ(released, 4);
    EXPECT_TRUE(CefCurrentlyOn(TID_UI));
    EXPECT_FALSE(CefCurrentlyOn(TID_IO));
}

TEST_F(CefTaskTest, ShutdownReleasesPendingTasksUnrunOnTheirOwnThreads) {
    std::atomic<int> released{0};
    std::thread::id uiReleasedOn, fileReleasedOn;
    CefPostDelayedTask(TID_UI, new Probe([] { FAIL(); }, &released, &uiReleasedOn), 10000);
    CefPostDelayedTask(TID_FILE, new Probe([] { FAIL(); }, &released, &fileReleasedOn), 10000);
    CefPostDelayedTask(TID_IO, new Probe([] { FAIL(); }, &released), 10000);
    CefPostTask(TID_UI, task([] { CefQuitMessageLoop(); }));
    ASSERT_TRUE(runLoop()) << "the quitting task never ran";
    CefShutdown();
    EXPECT_EQ(released, 3);
    EXPECT_EQ(uiReleasedOn, std::this_thread::get_id());
    EXPECT_NE(fileReleasedOn, std::this_thread::get_id());
    // After shutdown, posts fail and release the task.
    EXPECT_FALSE(CefPostTask(TID_UI, new Probe([] { FAIL(); }, &released)));
    EXPECT_EQ(released, 4);
    ASSERT_TRUE(initialize());
}

TEST_F(CefTaskTest, ShutdownRunsNoTaskQueuedBehindTheOneRunning) {
    // FILE is busy until shutdown has begun: a never-due IO task is released then, and its release
    // lets the running task end. Twenty tasks wait behind it.
    auto signal = std::make_shared<ReleaseSignal>();
    std::future<void> shutdownBegun = signal->released.get_future();
    std::promise<void> started;
    std::atomic<bool> endedByShutdown{false};
    ASSERT_TRUE(CefPostTask(TID_FILE, task([&] {
        started.set_value();
        endedByShutdown = shutdownBegun.wait_for(kDeadline) == std::future_status::ready;
    })));
    ASSERT_EQ(started.get_future().wait_for(kDeadline), std::future_status::ready) << "FILE never ran its task";
    std::atomic<int> ran{0}, released{0};
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(CefPostTask(TID_FILE, new Probe([&] { ++ran; }, &released)));
    ASSERT_TRUE(CefPostDelayedTask(TID_IO, task([signal] {}), 1000 * 1000));
    signal.reset();
    CefShutdown();
    EXPECT_TRUE(endedByShutdown) << "IO kept its queued task until FILE had finished";
    EXPECT_EQ(ran, 0) << "tasks queued on FILE ran during shutdown";
    EXPECT_EQ(released, 20);
    ASSERT_TRUE(initialize());
}

TEST_F(CefTaskTest, AThrowingTaskIsLoggedAndTheLoopGoesOn) {
    bool after = false;
    CefPostTask(TID_UI, task([] { throw std::runtime_error("empty function called"); }));
    CefPostTask(TID_UI, task([&] {
        after = true;
        CefQuitMessageLoop();
    }));
    ASSERT_TRUE(runLoop()) << "the task after the throwing one never ran";
    EXPECT_TRUE(after);
    bool logged = false;
    for (const std::string& line : CefTestEngineLog())
        if (line.find("ERROR") != std::string::npos && line.find("empty function called") != std::string::npos)
            logged = true;
    EXPECT_TRUE(logged);
}

struct Counter : public CefBase {
    void add(int a, const std::string& b, double c, char d, std::vector<int> e) {
        sum = a + static_cast<int>(b.size()) + static_cast<int>(c) + d + static_cast<int>(e.size());
    }
    int sum = 0;
    IMPLEMENT_REFCOUNTING(Counter);
};

void quitWith(int* out, int value) {
    *out = value;
    CefQuitMessageLoop();
}

TEST_F(CefTaskTest, RunnableHelpersCopyTheirArgumentsAndHoldTheObject) {
    CefRefPtr<Counter> counter = new Counter;
    std::string text = "abc";
    CefPostTask(TID_UI, NewCefRunnableMethod(counter.get(), &Counter::add, 1, text, 2.0, char(4), std::vector<int>{1}));
    text = "changed after posting";
    EXPECT_FALSE(counter->HasOneRef());
    int result = 0;
    CefPostTask(TID_UI, NewCefRunnableFunction(&quitWith, &result, 7));
    ASSERT_TRUE(runLoop()) << "the runnable function never ran";
    EXPECT_EQ(counter->sum, 11);
    EXPECT_TRUE(counter->HasOneRef());
    EXPECT_EQ(result, 7);
}

TEST_F(CefTaskTest, TheLoopDrainsTheRegisteredPumpWhenWoken) {
    std::atomic<bool> posted{false};
    std::atomic<int> drainedAfterPost{0};
    CefSetUIMessagePump([&] {
        EXPECT_TRUE(CefCurrentlyOn(TID_UI));
        if (posted && ++drainedAfterPost == 1) CefQuitMessageLoop();
    });
    std::thread poster([&] {
        posted = true;
        CefWakeUIMessageLoop();
    });
    bool woken = runLoop();
    poster.join();
    CefSetUIMessagePump(nullptr);
    ASSERT_TRUE(woken) << "the wake never drained the pump";
    EXPECT_GE(drainedAfterPost, 1);
}

// A source of GLib's default context, as GTK's and a toolkit's timers are: `f` runs once on the
// UI thread after `ms` of real time, unless the source is removed first. Returns the source's id.
guint onGLibTimeout(guint ms, std::function<void()> f) {
    return g_timeout_add_full(
        G_PRIORITY_DEFAULT, ms,
        [](gpointer p) -> gboolean {
            (*static_cast<std::function<void()>*>(p))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(f)), [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

TEST_F(CefTaskTest, TheUiLoopIsGLibsLoopSharedWithTheToolkitAndPostsWakeIt) {
    const auto wait = [](int64) {};
    const auto wakeup = [] {};
    EXPECT_FALSE(CefSetThreadWaiter(TID_IO, wait, wakeup)) << "the network's thread keeps its own";
    EXPECT_FALSE(CefSetThreadWaiter(TID_RENDERER, wait, wakeup)) << "no renderer thread in the browser";
    EXPECT_FALSE(CefSetThreadWaiter(TID_UI, wait, wakeup)) << "a toolkit on GLib's loop shares it already";
    // A toolkit's timer fires inside the engine's loop, on its thread; then a post from a thread of
    // its own, while the loop waits with nothing due for seconds, runs and quits it.
    std::atomic<bool> firedOnUi{false}, ran{false};
    std::thread poster;
    onGLibTimeout(20, [&] {
        firedOnUi = CefCurrentlyOn(TID_UI);
        poster = std::thread([&ran] {
            CefPostTask(TID_UI, task([&ran] {
                            ran = true;
                            CefQuitMessageLoop();
                        }));
        });
    });
    const bool quit = runLoop();
    if (poster.joinable()) poster.join();
    EXPECT_TRUE(firedOnUi) << "the toolkit's timer did not run on the UI thread";
    ASSERT_TRUE(quit && ran) << "the post never woke the loop";
}

// The engine's time on a clock the test moves.
class CefTaskManualClockTest : public CefTaskTest {
protected:
    void SetUp() override {
        CefTestUseManualClock();
        CefTaskTest::SetUp();
    }
    void TearDown() override {
        CefTaskTest::TearDown();
        cef_engine::setEngineClock(nullptr);
    }
};

TEST_F(CefTaskManualClockTest, ADelayedUiTaskRunsWhenTheClockIsMovedToItsTimeAndNotBefore) {
    std::atomic<bool> ran{false}, ranEarly{false}, late{false};
    CefPostDelayedTask(TID_UI, task([&ran] {
                           ran = true;
                           CefQuitMessageLoop();
                       }),
                       60000);
    // The clock moves from another thread, to a millisecond short of the task; a task posted
    // after that sees whether it ran, and moves the clock the last millisecond.
    std::thread mover([&] {
        CefTestAdvanceClock(59999);
        CefPostTask(TID_UI, task([&] {
                        ranEarly = ran.load();
                        CefTestAdvanceClock(1);
                    }));
    });
    // Real time, as the engine's clock stands still: the test's own deadline.
    const guint deadline = onGLibTimeout(static_cast<guint>(std::chrono::milliseconds(kDeadline).count()), [&late] {
        late = true;
        CefQuitMessageLoop();
    });
    CefRunMessageLoop();
    mover.join();
    if (!late) g_source_remove(deadline);
    EXPECT_FALSE(ranEarly) << "the task ran before the clock reached it";
    EXPECT_TRUE(ran && !late) << "the task never ran once the clock reached it";
}

TEST(CefTaskNoEngine, PostsBeforeInitializeFail) {
    std::atomic<int> released{0};
    EXPECT_FALSE(CefPostTask(TID_UI, new Probe([] {}, &released)));
    EXPECT_EQ(released, 1);
    EXPECT_FALSE(CefCurrentlyOn(TID_UI));
}

}  // namespace
