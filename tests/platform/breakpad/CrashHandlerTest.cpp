// The crash handler in processes that really crash: the dump each crash leaves (or hands to a
// crash server), that the process still ends by its signal, and what leaves no dump; the socket a
// pipe name maps to and the custom-information entry's bounds.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "breakpad/CrashServerSocket.h"
#include "breakpad/CustomInfoEntry.h"
#include "support/BuildPaths.h"

namespace {

// Where the build put what these tests use.
const std::string kBreakpadCrashChild = Vorlyn::Fixture::buildPath(BREAKPAD_CRASH_CHILD_IN_BUILD);

using Clock = std::chrono::steady_clock;
// Generous: the waits end as soon as the child does, and a loaded machine running the sanitized
// build can take seconds to start a process.
constexpr auto kDeadline = std::chrono::seconds(30);

// A folder of the test's own, removed with what is in it.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp fills in the X's in place. On failure the path is empty, which SetUp checks for
        // the runtime folder.
        char pattern[] = "/tmp/breakpad-test-XXXXXX";
        path_ = ::mkdtemp(pattern) ? pattern : "";
    }
    ~TempFolder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    const std::string& path() const { return path_; }
    // The names come in no set order. Those that start with a dot are left out, and a folder that
    // cannot be opened gives an empty list.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        if (DIR* dir = ::opendir(path_.c_str())) {
            while (dirent* entry = ::readdir(dir))
                if (entry->d_name[0] != '.')
                    names.push_back(entry->d_name);
            ::closedir(dir);
        }
        return names;
    }

private:
    std::string path_;
};

// A child program whose output the test reads with a deadline. The sanitizer leaves segmentation
// faults to the program's own handler, as a crash handler needs.
class Child {
public:
    // Starts args[0] with its standard output going into a pipe that this object reads. If the
    // program cannot be run, the forked process exits with 127, which finish() then reports as its
    // status.
    explicit Child(const std::vector<std::string>& args) {
        int out[2];
        if (::pipe(out) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            // Added after what the environment already holds: "detect_leaks=1" becomes
            // "detect_leaks=1:handle_segv=0". Only the child's environment changes.
            const char* asan = std::getenv("ASAN_OPTIONS");
            ::setenv("ASAN_OPTIONS", ((asan ? std::string(asan) + ":" : std::string()) + "handle_segv=0").c_str(), 1);
            std::vector<char*> argv;
            for (const std::string& arg : args)
                argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        // The parent has closed its own write end by now, or read() would not report the end of
        // the output when the child ends.
        fd_ = out[0];
    }
    ~Child() {
        // After a successful finish() the process is reaped and its number may belong to another,
        // so it is not signalled.
        if (pid_ > 0 && !waited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0)
            ::close(fd_);
    }

    // The output up to and including the line `line`, or all of it when the child ends first.
    bool waitForLine(const std::string& line) {
        // What was read before counts as well, and text after the line stays in output_ for later
        // checks.
        const auto deadline = Clock::now() + kDeadline;
        while (output_.find(line + "\n") == std::string::npos)
            if (!readSome(deadline))
                return false;
        return true;
    }
    // Waits for the end of its output and of the process: its wait status, or -1 on time-out.
    int finish() {
        // Reading comes first, as a child that fills the pipe would block and never end. Both
        // loops share one deadline: if the output stays open that long, the second is not entered
        // and the result is -1.
        const auto deadline = Clock::now() + kDeadline;
        while (readSome(deadline)) {
        }
        while (Clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                // A process can be reaped only once; a second finish() would find nothing and
                // return -1 at its deadline.
                waited_ = true;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    const std::string& output() const { return output_; }
    pid_t pid() const { return pid_; }

private:
    // False at the end of the output or at the deadline.
    bool readSome(Clock::time_point deadline) {
        // Less than a whole millisecond rounds down to 0 and counts as the deadline. The value is
        // at most 30000, so it fits the int that poll() takes.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{fd_, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, int(left)) <= 0)
            return false;
        char chunk[4096];
        const ssize_t got = ::read(fd_, chunk, sizeof chunk);
        if (got <= 0)
            return false;
        output_.append(chunk, size_t(got));
        return true;
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    bool waited_ = false;
    std::string output_;
};

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Words for the failure messages. The -1 of finish() is tested first, because it is not a wait
// status to take apart.
std::string endedBy(int status) {
    if (status == -1)
        return "still running";
    if (WIFSIGNALED(status))
        return std::string("signal ") + strsignal(WTERMSIG(status));
    return "exit " + std::to_string(WEXITSTATUS(status));
}

// Each child's runtime folder (where pipe sockets live) is the test's own.
class CrashHandlerTest : public ::testing::Test {
protected:
    // The variable is set in this process before a child starts, so a crash server and a crashing
    // child inherit the same folder and can meet at the same socket.
    void SetUp() override {
        ASSERT_FALSE(runtime.path().empty());
        ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
        ::chmod(runtime.path().c_str(), 0700);
    }
    void TearDown() override { ::unsetenv("XDG_RUNTIME_DIR"); }

    TempFolder runtime;
    TempFolder dumps;
};

TEST_F(CrashHandlerTest, ACrashLeavesOneDumpAndTheProcessEndsByItsSignal) {
    const struct {
        const char* how;
        int signal;
        const char* function;  // of the crash, named in the backtrace
    } cases[] = {
        {"null-write", SIGSEGV, "crashByNullWrite"},
        {"abort", SIGABRT, "crashByAbort"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // A folder for each case, so that one file means one dump by this child.
        TempFolder folder;
        Child child({kBreakpadCrashChild, folder.path(), "-", "renderer", c.how});
        const int status = child.finish();
        ASSERT_TRUE(WIFSIGNALED(status)) << endedBy(status) << "\n" << child.output();
        EXPECT_EQ(WTERMSIG(status), c.signal);

        const std::vector<std::string> files = folder.files();
        ASSERT_EQ(files.size(), 1u);
        // The first character that is no lower-case hex digit has to be at index 32, where the "-"
        // before the process id stands.
        EXPECT_EQ(files[0].find_first_not_of("0123456789abcdef"), 32u) << "a random id: " << files[0];
        EXPECT_EQ(files[0].substr(32), "-" + std::to_string(child.pid()) + ".dmp");
        struct stat info {};
        ASSERT_EQ(::stat((folder.path() + "/" + files[0]).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u) << "a dump is the user's alone";
        const std::string dump = readFile(folder.path() + "/" + files[0]);
        // rfind(text, 0) is 0 only when the dump begins with the text. The space after the number
        // keeps a 6 from matching a longer number.
        EXPECT_EQ(dump.rfind("Tarsek Music crash dump\nsignal: " + std::to_string(c.signal) + " ", 0), 0u) << dump;
        EXPECT_NE(dump.find("\nprocess_name: renderer\n"), std::string::npos) << dump;
        EXPECT_NE(dump.find("\nthread: "), std::string::npos) << dump;
        EXPECT_NE(dump.find("\nbacktrace:\n"), std::string::npos) << dump;
        // The search starts at the backtrace heading, so the function's name appearing earlier in
        // the dump does not count.
        EXPECT_NE(dump.find(c.function, dump.find("\nbacktrace:\n")), std::string::npos) << dump;
        // "end of dump\n" is 12 characters; a dump broken off midway would not end with it.
        EXPECT_EQ(dump.substr(dump.size() - 12), "end of dump\n") << dump;
    }
}

TEST_F(CrashHandlerTest, ACrashServerListeningTakesTheDumpAndTheFolderStaysEmpty) {
    const std::string pipe = "\\\\.\\pipe\\Tarsek Music\\CrashServerpat";
    Child server({Vorlyn::Fixture::buildPath(BREAKPAD_CRASH_SERVER_IN_BUILD), pipe});
    // The child may crash only once the server listens; without a listener the dump would go to
    // the folder, as the last case of the next test expects.
    ASSERT_TRUE(server.waitForLine("ready")) << server.output();

    Child child({kBreakpadCrashChild, dumps.path(), pipe, "browser", "abort"});
    const int status = child.finish();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << endedBy(status);

    EXPECT_EQ(server.finish(), 0) << server.output();
    // The server prints the dump's lines after "| ", following its own lines "ready" and "dump".
    EXPECT_EQ(server.output().rfind("ready\ndump\n| Tarsek Music crash dump\n| signal: 6 SIGABRT\n", 0), 0u)
        << server.output();
    EXPECT_NE(server.output().find("\n| process_name: browser\n"), std::string::npos) << server.output();
    EXPECT_NE(server.output().find("crashByAbort"), std::string::npos) << server.output();
    EXPECT_TRUE(dumps.files().empty());
}

TEST_F(CrashHandlerTest, WhatLeavesNoDumpStillEndsTheProcessByItsSignal) {
    const struct {
        const char* name;
        std::string folder;
        const char* pipe;
        const char* how;
    } cases[] = {
        {"the handler was destroyed before", dumps.path(), "-", "uninstalled-abort"},
        {"the folder cannot take a file", dumps.path() + "/a-file/Crash Dumps", "-", "abort"},
        {"the filter refuses", dumps.path(), "-", "refused-abort"},
        {"no crash server listens on the pipe: the folder takes it", dumps.path(),
         "\\\\.\\pipe\\Tarsek Music\\CrashServernobody", "abort"},
    };
    // Makes the second case's folder impossible to create, as a regular file cannot have anything
    // below it.
    std::ofstream(dumps.path() + "/a-file") << "a file where the folder's parent should be";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Child child({kBreakpadCrashChild, c.folder, c.pipe, "renderer", c.how});
        const int status = child.finish();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << endedBy(status) << "\n" << child.output();
    }
    const std::vector<std::string> files = dumps.files();
    // These cases share one folder, so a dump left by the first or the third would raise the count
    // above 2.
    EXPECT_EQ(files.size(), 2u) << "the file in the way and the one dump of the last case";
}

TEST_F(CrashHandlerTest, TheCompletionCallbackHearsWhereTheDumpWent) {
    Child child({kBreakpadCrashChild, dumps.path(), "-", "renderer", "reported-abort"});
    child.finish();
    ASSERT_EQ(dumps.files().size(), 1u);
    EXPECT_NE(child.output().find("reported succeeded=1 file=" + dumps.path() + "/" + dumps.files()[0] + "\n"),
              std::string::npos)
        << child.output();
}

TEST_F(CrashHandlerTest, APipeNameMapsToASocketOfItsOwnInTheRuntimeFolder) {
    const std::string folder = runtime.path();
    const std::wstring longName = L"\\\\.\\pipe\\Tarsek Music\\CrashServer" + std::wstring(200, L'x');
    const struct {
        std::wstring pipe;
        std::string expected;
    } cases[] = {
        {L"\\\\.\\pipe\\Tarsek Music\\CrashServerpat", folder + "/pipe-Tarsek Music-CrashServerpat"},
        {L"\\\\.\\pipe\\Tarsek Music\\CrashServerkim", folder + "/pipe-Tarsek Music-CrashServerkim"},
        {L"\\\\.\\pipe\\", ""},
        {L"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(breakpad::crashServerSocketPath(c.pipe), c.expected);
    const std::string hashed = breakpad::crashServerSocketPath(longName);
    EXPECT_EQ(hashed.rfind(folder + "/pipe-", 0), 0u) << hashed;
    // 6 characters for "/pipe-" and 16 for the hash; the 200 x's alone would exceed the 108 bytes
    // Linux has for a socket path.
    EXPECT_EQ(hashed.size(), folder.size() + 6 + 16) << "a name too long for a socket is hashed: " << hashed;
    // One more letter at the very end has to change the result, which a name merely cut short
    // would not do.
    EXPECT_NE(hashed, breakpad::crashServerSocketPath(longName + L"y"));
}

TEST(CustomInfoEntry, KeepsAtMost63UnitsAndATerminator) {
    const std::u16string longText(100, u'a');
    const breakpad::CustomInfoEntry entry(u"process_name", longText.c_str());
    EXPECT_EQ(std::u16string(entry.name), u"process_name");
    // Of the 100 units 63 are kept. The string is read up to its terminator, so the equality also
    // shows that one stands at index 63.
    EXPECT_EQ(std::u16string(entry.value), std::u16string(63, u'a'));
    // A null name is taken as an empty one.
    const breakpad::CustomInfoEntry empty(nullptr, u"");
    EXPECT_EQ(empty.name[0], u'\0');
    EXPECT_EQ(empty.value[0], u'\0');
}

}  // namespace
