// Engine threads and tasks, in this process: the engine runs without browsers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <future>
#include <thread>

#include "cef/cef_app.h"
#include "cef/cef_integration.h"
#include "cef/cef_runnable.h"
#include "cef/cef_test_hooks.h"

namespace {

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

class CefTaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        static char program[] = "cef_task_test";
        static char* argv[] = {program, nullptr};
        CefSettings settings;
        ASSERT_TRUE(CefInitialize(CefMainArgs(1, argv), settings, nullptr, nullptr));
    }
    void TearDown() override { CefShutdown(); }
};

TEST_F(CefTaskTest, RunsInPostingOrderAndDelayedTasksByDueTime) {
    std::vector<std::string> order;
    auto add = [&](const char* name) { return task([&order, name] { order.push_back(name); }); };
    // The delays are far apart, so the order cannot depend on how the posting thread is scheduled.
    CefPostDelayedTask(TID_UI, add("late"), 400);
    CefPostTask(TID_UI, add("a"));
    CefPostDelayedTask(TID_UI, add("soon1"), 10);
    CefPostDelayedTask(TID_UI, add("soon2"), 10);
    CefPostTask(TID_UI, add("b"));
    CefPostDelayedTask(TID_UI, task([] { CefQuitMessageLoop(); }), 450);
    CefRunMessageLoop();
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "soon1", "soon2", "late"}));
}

// A task that re-posts itself every 20 ms, as the toolkit pump does.
class Pump : public CefTask {
public:
    explicit Pump(std::vector<std::chrono::steady_clock::time_point>* runs) : runs_(runs) {}
    void Execute() override {
        runs_->push_back(std::chrono::steady_clock::now());
        if (runs_->size() == 11)
            CefQuitMessageLoop();
        else
            CefPostDelayedTask(TID_UI, this, 20);
    }

private:
    std::vector<std::chrono::steady_clock::time_point>* runs_;
    IMPLEMENT_REFCOUNTING(Pump);
};

TEST_F(CefTaskTest, ASelfRepostingTaskKeepsItsPace) {
    std::vector<std::chrono::steady_clock::time_point> runs;
    CefPostTask(TID_UI, new Pump(&runs));
    // Other work arriving meanwhile from another thread does not stretch the period.
    std::thread other([] {
        for (int i = 0; i < 50; ++i) CefPostTask(TID_UI, task([] {}));
    });
    CefRunMessageLoop();
    other.join();
    ASSERT_EQ(runs.size(), 11u);
    auto total = std::chrono::duration_cast<std::chrono::milliseconds>(runs.back() - runs.front()).count();
    EXPECT_GE(total, 200);
    // Generous: a loaded machine stretches the period, a loop that waits past the due task much more.
    EXPECT_LT(total, 2000);
    for (size_t i = 1; i < runs.size(); ++i) EXPECT_GE(runs[i] - runs[i - 1], std::chrono::milliseconds(20));
}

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
    ASSERT_EQ(fileRan.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    ASSERT_EQ(ioRan.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    CefRunMessageLoop();
    EXPECT_EQ(onRightThread, 3);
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
    CefRunMessageLoop();
    CefShutdown();
    EXPECT_EQ(released, 3);
    EXPECT_EQ(uiReleasedOn, std::this_thread::get_id());
    EXPECT_NE(fileReleasedOn, std::this_thread::get_id());
    // After shutdown, posts fail and release the task.
    EXPECT_FALSE(CefPostTask(TID_UI, new Probe([] { FAIL(); }, &released)));
    EXPECT_EQ(released, 4);
    static char program[] = "cef_task_test";
    static char* argv[] = {program, nullptr};
    ASSERT_TRUE(CefInitialize(CefMainArgs(1, argv), CefSettings(), nullptr, nullptr));
}

TEST_F(CefTaskTest, AThrowingTaskIsLoggedAndTheLoopGoesOn) {
    bool after = false;
    CefPostTask(TID_UI, task([] { throw std::runtime_error("empty function called"); }));
    CefPostTask(TID_UI, task([&] {
        after = true;
        CefQuitMessageLoop();
    }));
    CefRunMessageLoop();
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
    CefRunMessageLoop();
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
    CefRunMessageLoop();
    poster.join();
    CefSetUIMessagePump(nullptr);
    EXPECT_GE(drainedAfterPost, 1);
}

TEST(CefTaskNoEngine, PostsBeforeInitializeFail) {
    std::atomic<int> released{0};
    EXPECT_FALSE(CefPostTask(TID_UI, new Probe([] {}, &released)));
    EXPECT_EQ(released, 1);
    EXPECT_FALSE(CefCurrentlyOn(TID_UI));
}

}  // namespace
