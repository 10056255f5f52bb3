// What the tests read of processes while those end: a child reaped between the opening of its
// /proc file and the reading of it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "support/ProcessFacts.h"

namespace {

using namespace Vorlyn::Fixture;

TEST(ProcessFacts, AChildReapedWhileItsFileIsOpenReadsAsNothing) {
    std::string name = readProcFile("/proc/self/comm");
    name = name.substr(0, name.find('\n'));
    ASSERT_FALSE(name.empty());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        pause();
        _exit(0);
    }
    const std::vector<long> children = childProcesses(getpid(), name);
    EXPECT_NE(std::find(children.begin(), children.end(), long(child)), children.end()) << name;
    EXPECT_GT(residentMiB(child), 0);

    const int fd = ::open(("/proc/" + std::to_string(child) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The read fails with ESRCH now; an input stream's buffer threw for it.
    EXPECT_EQ(readToEnd(fd), "");
    ::close(fd);
    EXPECT_EQ(residentMiB(child), -1);
    const std::vector<long> after = childProcesses(getpid(), name);
    EXPECT_EQ(std::find(after.begin(), after.end(), long(child)), after.end());
}

}  // namespace
