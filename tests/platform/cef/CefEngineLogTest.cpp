// The engine's own log in a folder of the test's: archived at a browser's start and when a line
// fills it, its archives bounded as the client's logs are, several processes writing it without
// archiving it under each other, and a cause that repeats said once per window with its count.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cef/engine/runtime/EngineClock.h"
#include "cef/engine/runtime/EngineLog.h"
#include "cef/testing/ManualClock.h"

using namespace cef_engine;
namespace fs = std::filesystem;

namespace {

// A folder of its own for one test's log, removed afterwards; the bounds are put back too.
class LogFolder {
public:
    LogFolder() {
        char name[] = "/tmp/tarsek-engine-log-XXXXXX";
        folder_ = mkdtemp(name);
    }
    ~LogFolder() {
        logClose();
        setLogBounds(LogBounds());
        std::error_code error;
        fs::remove_all(folder_, error);
    }
    std::string path(const std::string& name = "cef_log.txt") const { return (fs::path(folder_) / name).string(); }
    void write(const std::string& name, const std::string& text) const { std::ofstream(path(name)) << text; }
    std::string read(const std::string& name) const {
        std::ifstream in(path(name));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The names in the folder, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder_))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }
    // The archives the engine made: "cef_log-" and a time of this century.
    std::vector<std::string> archives() const {
        std::vector<std::string> found;
        for (const std::string& name : names())
            if (name.rfind("cef_log-2", 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0)
                found.push_back(name);
        return found;
    }

private:
    std::string folder_;
};

int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

}  // namespace

// A start archives what the last run left; of the archives only the newest stay, within the count
// and the bytes, the one just made whatever its size; other files of the folder are never touched.
TEST(CefEngineLog, ABrowsersStartArchivesTheLastRunAndKeepsItsNewestArchivesWithinTheBounds) {
    struct Case {
        const char* name;
        LogBounds bounds;
        size_t oldKept;  // of the twelve old archives, the newest that stay
    };
    const Case cases[] = {
        {"by count", {kMaxFileBytes, 10, kMaxArchiveBytes}, 9},
        {"by bytes", {kMaxFileBytes, 10, 100 + 3 * 1000}, 3},
        {"the new one alone, whatever its size", {kMaxFileBytes, 10, 50}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogFolder folder;
        folder.write("cef_log.txt", std::string(99, 'x') + "\n");
        std::vector<std::string> old;
        for (int i = 0; i < 12; ++i) {
            // Two of one second ("_01"), which sort after its plain name.
            const std::string name = i == 11 ? "cef_log-240101-000010_01.txt"
                                             : "cef_log-240101-0000" + std::string(i < 10 ? "0" : "") +
                                                   std::to_string(i) + ".txt";
            folder.write(name, std::string(1000, 'o'));
            old.push_back(name);
        }
        const std::vector<std::string> others = {"TarsekMusic-browser.log", "cef_log.txt.bak", "cef_log-notatime.txt",
                                                 "cef_log-240101-000000.log"};
        for (const std::string& name : others) folder.write(name, "keep");
        setLogBounds(c.bounds);

        logOpen(folder.path(), LOGSEVERITY_INFO, "browser", true);
        log(LOGSEVERITY_INFO, "the new run");
        // A web process of the run appends and archives nothing.
        logOpen(folder.path(), LOGSEVERITY_INFO, "renderer", false);
        log(LOGSEVERITY_INFO, "the new run's renderer");
        logClose();

        const std::string live = folder.read("cef_log.txt");
        EXPECT_EQ(count(live, "the new run"), 2) << live;
        EXPECT_EQ(live.find('x'), std::string::npos) << live;
        std::vector<std::string> expected(old.end() - static_cast<long>(c.oldKept), old.end());
        std::vector<std::string> archives = folder.archives();
        ASSERT_EQ(archives.size(), c.oldKept + 1) << "the one made now, and the newest of the old";
        const std::string made = archives.back();
        archives.pop_back();
        EXPECT_EQ(archives, expected);
        EXPECT_EQ(folder.read(made), std::string(99, 'x') + "\n") << made;
        for (const std::string& name : others) EXPECT_EQ(folder.read(name), "keep") << name;
    }
}

// The line that fills the file goes into it; the file is archived and the next line starts a new
// one. An empty file is no run to archive.
TEST(CefEngineLog, TheLineThatFillsTheFileArchivesItAndTheNextStartsAnother) {
    LogFolder folder;
    folder.write("cef_log.txt", "");
    setLogBounds({1000, 10, kMaxArchiveBytes});
    logOpen(folder.path(), LOGSEVERITY_INFO, "browser", true);
    EXPECT_TRUE(folder.archives().empty()) << "an empty file is not archived";
    int lines = 0;
    while (folder.archives().empty() && lines < 100) log(LOGSEVERITY_INFO, "line " + std::to_string(++lines));
    ASSERT_EQ(folder.archives().size(), 1u);
    const std::string archived = folder.read(folder.archives()[0]);
    EXPECT_GE(archived.size(), 1000u);
    EXPECT_EQ(count(archived, "] line "), lines) << "the line that filled it is in it";
    log(LOGSEVERITY_INFO, "after");
    logClose();
    EXPECT_EQ(count(folder.read("cef_log.txt"), "] after"), 1);
    EXPECT_EQ(count(folder.read("cef_log.txt"), "] line "), 0);
}

// Four processes write one file, each archiving it when a line of its own fills it: every line of
// every process is in exactly one file, none lost to an archive made twice or overwritten.
TEST(CefEngineLog, ProcessesWritingOneFileArchiveItWithoutLosingALine) {
    LogFolder folder;
    constexpr int kProcesses = 4;
    constexpr int kLines = 1500;
    constexpr int64_t kMax = 16 * 1024;
    setLogBounds({kMax, 1000, kMaxArchiveBytes * 10});
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            logOpen(folder.path(), LOGSEVERITY_INFO, "renderer", false);
            for (int i = 0; i < kLines; ++i) log(LOGSEVERITY_INFO, "writer " + std::to_string(p) + " line " + std::to_string(i) + ";");
            logClose();
            _exit(0);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    std::map<std::string, int> seen;
    const std::vector<std::string> archives = folder.archives();
    EXPECT_GE(archives.size(), static_cast<size_t>(kProcesses * kLines * 40 / kMax)) << "the file was archived";
    std::vector<std::string> files = archives;
    files.push_back("cef_log.txt");
    for (const std::string& name : files) {
        std::istringstream text(folder.read(name));
        for (std::string line; std::getline(text, line);) ++seen[line.substr(line.find("] ") + 2)];
    }
    int missing = 0, twice = 0;
    for (int p = 0; p < kProcesses; ++p)
        for (int i = 0; i < kLines; ++i) {
            const int n = seen["writer " + std::to_string(p) + " line " + std::to_string(i) + ";"];
            missing += n == 0;
            twice += n > 1;
        }
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(twice, 0);
    EXPECT_EQ(seen.size(), static_cast<size_t>(kProcesses * kLines)) << "no line but the writers'";
}

// A page's pictures left unloaded make one cause a round: it is said once, then once a window with
// the count it stood for, and what is still counted at the end is said at the close.
TEST(CefEngineLog, ACauseThatRepeatsIsSaidOnceAWindowWithTheCountItStoodFor) {
    LogFolder folder;
    auto clock = std::make_shared<ManualClock>();
    setEngineClock(clock);
    logOpen(folder.path(), LOGSEVERITY_INFO, "browser", true);
    for (int i = 0; i < 100; ++i) logRepeated(LOGSEVERITY_WARNING, "dropped", "picture " + std::to_string(i) + " dropped");
    for (int i = 0; i < 3; ++i) logRepeated(LOGSEVERITY_WARNING, "refused", "print " + std::to_string(i) + " refused");
    logRepeated(LOGSEVERITY_INFO, "said once", "once");
    clock->advance(std::chrono::duration_cast<std::chrono::milliseconds>(kRepeatWindow));
    logRepeated(LOGSEVERITY_WARNING, "dropped", "picture 100 dropped");
    logRepeated(LOGSEVERITY_WARNING, "dropped", "picture 101 dropped");
    logClose();
    setEngineClock(nullptr);

    const std::string text = folder.read("cef_log.txt");
    EXPECT_EQ(count(text, "\n"), 6) << text;
    EXPECT_EQ(count(text, ":WARNING:browser] picture 0 dropped\n"), 1) << text;
    EXPECT_EQ(count(text, ":WARNING:browser] picture 100 dropped (99 more of \"dropped\" since its last line)\n"), 1)
        << text;
    EXPECT_EQ(count(text, ":WARNING:browser] 1 more of \"dropped\" since its last line\n"), 1) << text;
    EXPECT_EQ(count(text, ":WARNING:browser] print 0 refused\n"), 1) << text;
    EXPECT_EQ(count(text, ":WARNING:browser] 2 more of \"refused\" since its last line\n"), 1) << text;
    EXPECT_EQ(count(text, ":INFO:browser] once\n"), 1) << text;
}
