// The local storage in real processes: storage objects of an engine renderer working through the
// browser's store, and a second browser process meeting a store the first one holds.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "Util/TempHomeAndLogLines.h"
#include "storage/StoreDamage.h"
#include "storage/WrittenValues.h"
#include "support/ChildProcessRun.h"
#include "storage/ValueStorage.h"
#include "support/BuildPaths.h"

extern char** environ;

namespace {

// Where the build put what these tests use.
const std::string kCefTestApp = Vorlyn::Fixture::buildPath(CEF_TEST_APP_IN_BUILD);

}  // namespace

namespace fs = std::filesystem;

namespace {

std::map<std::string, std::string> filesOf(const std::string& path) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(path)) {
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

TEST(StorageTwoProcess, RendererObjectsLoadSaveAndPurgeThroughTheBrowsersStore) {
    QTemporaryDir dir;
    const AppRun r = runTestApp({"objects", dir.path().toStdString() + "/Local Storage"}, kCefTestApp);
    ASSERT_FALSE(r.timedOut) << r.text();
    EXPECT_EQ(r.exitCode, 0) << r.text();
    EXPECT_TRUE(r.has("B:initialized 1")) << r.text();
    // Asked before the renderer had a browser: nothing went out until ready.
    EXPECT_TRUE(r.has("R:first load asked ready=0")) << r.text();

    // The hooks, in the order each object ran them.
    const char* order[] = {
        "R:first notFound",  "R:first stored",   "R:second deserialize", "R:second loaded 42 forty-two",
        "R:has 1",           "R:purged 1",       "R:has after purge 0",  "R:junk stored 1",
        "R:third deserialize", "R:third loaded 7 seven", "R:has after corrupt 0",
        "R:final stored *.StorageTest.final.obj 1",
    };
    int at = -1;
    for (const char* line : order) {
        const int found = r.find(line, at + 1);
        EXPECT_GT(found, at) << line << "\n" << r.text();
        at = std::max(at, found);
    }
    EXPECT_EQ(r.count("R:first notFound"), 1) << r.text();
    EXPECT_EQ(r.count("R:log ", {"Key not found for loading: *.StorageTest.probe.obj"}), 1) << r.text();
    EXPECT_EQ(r.count("R:log ", {"unable to de-serialize item"}), 1) << r.text();

    // What the renderer stored is in the browser's database, bytes and all.
    EXPECT_TRUE(r.has("B:browser reads *.StorageTest.final.obj=abc\\0d")) << r.text();
    EXPECT_TRUE(r.has("B:browser has probe 0")) << r.text();
    EXPECT_TRUE(r.has("B:end")) << r.text();
}

TEST(StorageTwoProcess, ASecondProcessLeavesAStoreHeldByTheFirstIntact) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/Local Storage";
    const std::string value = "precious";
    std::map<std::string, std::string> before;
    {
        ValueStorage first(folder);
        ASSERT_TRUE(first.put("*.c.t.obj", std::vector<char>(value.begin(), value.end())));
        before = filesOf(folder);

        const AppRun second = runTestApp({"open", folder, "*.c.t.obj"}, kCefTestApp);
        ASSERT_FALSE(second.timedOut) << second.text();
        EXPECT_EQ(second.exitCode, 0) << second.text();
        EXPECT_TRUE(second.has("B:initialized 0")) << second.text();
        EXPECT_EQ(second.count("B:log ", {"localStorageUnavailable"}), 1) << second.text();
        EXPECT_EQ(second.count("B:log ", {"localStorageCorrupt"}), 0) << second.text();
        // Without a store the read is dropped, not answered from nothing.
        EXPECT_EQ(second.count("B:value"), 0) << second.text();

        EXPECT_EQ(filesOf(folder), before);
        std::vector<char> read;
        EXPECT_TRUE(first.get("*.c.t.obj", read));
        EXPECT_EQ(std::string(read.begin(), read.end()), value);
    }
    const AppRun later = runTestApp({"open", folder, "*.c.t.obj"}, kCefTestApp);
    EXPECT_TRUE(later.has("B:initialized 1")) << later.text();
    EXPECT_TRUE(later.has("B:value *.c.t.obj=precious")) << later.text();
}

// A table file of `folder` that no footer ends: what a compaction's or a flush's output is while
// it is written, and what a crash leaves of it.
bool holdsATableCutShort(const std::string& folder) {
    static const std::string kFooterEnd("\x57\xfb\x80\x8b\x24\x75\x47\xdb", 8);  // leveldb's magic number
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (entry.path().extension() != ".ldb")
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        if (bytes.size() < kFooterEnd.size() ||
            bytes.compare(bytes.size() - kFooterEnd.size(), kFooterEnd.size(), kFooterEnd) != 0)
            return true;
    }
    return false;
}

// The writer: storage_test_app writing without end into `folder`, its lines read as they come.
class Writer {
public:
    explicit Writer(const std::string& folder) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::string program = kCefTestApp, mode = "write", target = folder;
        char* argv[] = {program.data(), mode.data(), target.data(), nullptr};
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        m_reader = std::thread([this, in = out[0]] {
            char buffer[4096];
            for (ssize_t n; (n = ::read(in, buffer, sizeof buffer)) > 0;) {
                m_output.append(buffer, size_t(n));
                m_lines += std::count(buffer, buffer + n, '\n');
            }
            ::close(in);
        });
    }
    ~Writer() { killAndWait(); }

    bool started() const { return m_pid > 0; }
    // The lines it said so far.
    uint64_t lines() const { return m_lines.load(); }
    // Holds it still (SIGSTOP), so that what it wrote so far can be looked at before it is killed;
    // false if it did not stop.
    bool pause() {
        int status = 0;
        return m_pid > 0 && ::kill(m_pid, SIGSTOP) == 0 && ::waitpid(m_pid, &status, WUNTRACED) == m_pid &&
               WIFSTOPPED(status);
    }
    void resume() {
        if (m_pid > 0)
            ::kill(m_pid, SIGCONT);
    }
    // Ends it with SIGKILL, as a crash would, and reads what it said to its end.
    void killAndWait() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
        if (m_reader.joinable())
            m_reader.join();
    }
    // The writes it said were taken (after killAndWait).
    uint64_t acknowledged() const {
        std::istringstream lines(m_output);
        uint64_t count = 0;
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("B:acked ", 0) == 0)
                count = std::stoull(line.substr(8)) + 1;
        return count;
    }

private:
    pid_t m_pid = -1;
    std::thread m_reader;
    std::string m_output;  // the reader's until it has ended
    std::atomic<uint64_t> m_lines{0};
};

// A writer killed while a table of its store is being written (the store's own compaction, or a
// flush of leveldb's), then the table list lost as well: the output the crash cut short hides
// nothing, and every acknowledged write is there, none older, none deleted back. The repair took
// every key as possibly newer in that output and left every one out.
TEST(StorageTwoProcess, AWriterKilledWhileATableIsWrittenKeepsEveryWriteWhenTheTableListIsLostToo) {
    constexpr int kRounds = 3;
    for (int round = 1; round <= kRounds; ++round) {
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString() + "/Local Storage";
        Writer writer(folder);
        ASSERT_TRUE(writer.started());
        // Once every key was written three times, so that a compaction merges older values away.
        // A table seen cut short may be finished before a kill lands, the more often the faster the
        // machine: the writer is held still and looked at again, and killed only if it still is.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        bool caught = false;
        while (!caught && std::chrono::steady_clock::now() < deadline) {
            if (writer.lines() > 3 * StorageFixture::kWrittenKeys && holdsATableCutShort(folder)) {
                ASSERT_TRUE(writer.pause());
                caught = holdsATableCutShort(folder);
                if (!caught)
                    writer.resume();
            }
            if (!caught)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        writer.killAndWait();
        ASSERT_TRUE(caught) << "no table was written within 120 s, " << writer.acknowledged() << " writes taken";
        const uint64_t taken = writer.acknowledged();
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(taken) + " writes taken");
        ASSERT_GT(taken, 0u);
        StorageFixture::kTableListDamages[4].apply(folder);  // the MANIFEST zeroed

        Vorlyn::Fixture::LineCatcher log;
        ValueStorage store(folder);
        const std::map<std::string, std::string> held = StorageFixture::heldAfter(taken);
        // The write under way when it was killed may have been taken or not.
        const StorageFixture::Write underWay = StorageFixture::writeNumber(taken);
        int wrong = 0;
        std::string firstWrong;
        for (uint64_t i = 0; i < StorageFixture::kWrittenKeys; ++i) {
            const std::string key = "*.c.w.k" + std::to_string(i);
            const auto it = held.find(key);
            const std::string expected = it == held.end() || it->second.empty() ? "(nothing)" : it->second;
            const std::string read = StorageFixture::served(store, key);
            const bool asUnderWay = key == underWay.key && read == (underWay.value.empty() ? "(nothing)" : underWay.value);
            if (read != expected && !asUnderWay && wrong++ == 0)
                firstWrong = key + ": served " + read.substr(0, 12) + ", taken " + expected.substr(0, 12);
        }
        EXPECT_EQ(wrong, 0) << "of " << StorageFixture::kWrittenKeys << " keys; the first " << firstWrong;
        EXPECT_EQ(StorageFixture::linesWith(log, "localStorageValueUnreadable"), 0) << log.lines.join('\n').toStdString();
    }
}

}  // namespace
