#include <gtest/gtest.h>

#include <QRegularExpression>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "TempHomeAndLogLines.h"
#include "Util/src/SignalTask.h"
#include "platform/cef/cef_app.h"

using namespace Vorlyn;
using namespace std::chrono_literals;

namespace {

// Runs the engine's threads for one test.
class SignalTaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        static char program[] = "util_tests";
        static char* argv[] = {program, nullptr};
        ASSERT_TRUE(CefInitialize(CefMainArgs(1, argv), CefSettings(), nullptr, nullptr));
    }
    void TearDown() override { CefShutdown(); }
};

// What ran where, in order; the test waits on it instead of sleeping.
class Journal {
public:
    void add(const std::string& entry) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back(entry);
        m_threads.insert(std::this_thread::get_id());
        m_changed.notify_all();
    }
    bool waitFor(size_t count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, 5s, [&] { return m_entries.size() >= count; });
    }
    std::vector<std::string> entries() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries;
    }
    std::set<std::thread::id> threads() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_threads;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_entries;
    std::set<std::thread::id> m_threads;
};

TEST_F(SignalTaskTest, RunOnceFiresEverySlotInConnectionOrderOnItsThread) {
    Journal journal;
    std::thread::id fileThread;
    boost::signals2::connection probe, first, second;
    CefPostTask(TID_FILE, createSignalTask("probe", TID_FILE,
                                           [&] { fileThread = std::this_thread::get_id(); journal.add("probe"); }, 0, probe)
                              .get());
    ASSERT_TRUE(journal.waitFor(1));

    CefRefPtr<SignalTask> task = createSignalTask("", TID_FILE, [&] { journal.add("first"); }, 0, first);
    task->connect([&] { journal.add("second"); }, second);
    ASSERT_TRUE(CefPostTask(TID_FILE, task.get()));
    ASSERT_TRUE(journal.waitFor(3));
    // A run-once task is not posted again: a later marker task comes right after it.
    CefPostTask(TID_FILE, createSignalTask("marker", TID_FILE, [&] { journal.add("marker"); }, 0, probe).get());
    ASSERT_TRUE(journal.waitFor(4));
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"probe", "first", "second", "marker"}));
    EXPECT_EQ(journal.threads(), std::set<std::thread::id>{fileThread});
}

TEST_F(SignalTaskTest, DelayedTaskRepeatsUntilDisconnectedAndKeepsRepostingAfter) {
    // Both outlive the test body: the task goes on running on IO until the engine shuts down.
    auto journal = std::make_shared<Journal>();
    auto runs = std::make_shared<Journal>();  // every Execute, slot or not
    const QMetaObject::Connection logged = QObject::connect(&Logging::instance(), &Logging::log, [runs](const QString& line) {
        if (line.contains(" : I SignalTask : Execute : ") && line.endsWith("Comment In Log:     Task = tick"))
            runs->add("run");
    });
    boost::signals2::connection connection;
    CefRefPtr<SignalTask> task = postSignalTask(TID_IO, [journal] { journal->add("tick"); }, 2, "tick", connection);
    ASSERT_TRUE(task);
    ASSERT_TRUE(journal->waitFor(3));
    connection.disconnect();
    const size_t ticks = journal->entries().size();
    const size_t runsSoFar = runs->entries().size();
    ASSERT_TRUE(runs->waitFor(runsSoFar + 3));
    EXPECT_LE(journal->entries().size(), ticks + 1);  // at most the run that was under way
    QObject::disconnect(logged);
}

TEST_F(SignalTaskTest, EmptyNameIsLoggedAsAnonymous) {
    Fixture::LineCatcher catcher;
    CefRefPtr<SignalTask> task = new SignalTask(TID_UI, "", 0);
    task->Execute();
    ASSERT_EQ(catcher.lines.size(), 1);
    EXPECT_TRUE(catcher.lines[0].endsWith(" : I SignalTask : Execute : function = Vorlyn>SignalTask>Execute : line " +
                                          catcher.lines[0].section(" line ", 1).section(',', 0, 0) +
                                          ", Comment In Log:     Task = Anonymous"))
        << catcher.lines[0].toStdString();
}

TEST(SignalTaskPost, RefusedPostReturnsNull) {
    boost::signals2::connection connection;
    int runs = 0;
    // No engine threads exist before initialisation.
    EXPECT_FALSE(postSignalTask(TID_FILE, [&] { ++runs; }, 0, "refused", connection));
    EXPECT_EQ(runs, 0);
}

TEST(Uuid, IsARandomVersion4IdentifierInTextForm) {
    const QRegularExpression form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    std::set<std::wstring> seen;
    for (int i = 0; i < 100; ++i) {
        const Foundation::WString id = ::generateUuidString();
        EXPECT_TRUE(form.match(QString::fromStdWString(id)).hasMatch()) << id.toUtf8();
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
