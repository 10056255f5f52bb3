/*
 * Checks CopyFileW on a Linux file system: what a copy carries over, which error code belongs to
 * which failure, and that a failed copy leaves an existing target as it was. Each test prepares
 * files in a temporary folder of its own, gets the result and the error as one pair from copy, and
 * then reads the files back. Counting the folder's entries shows whether the copying left a
 * temporary file behind.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "FactSourcesAndFiles.h"
#include "win32/Windows.h"

namespace {

using Win32Test::TemporaryFolder;
using Win32Test::readText;

// The stream truncates an existing file, so a second call replaces the whole content.
void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Widens each byte on its own, which gives the right text only for ASCII paths.
std::wstring wide(const std::string& path) { return std::wstring(path.begin(), path.end()); }

// The copy's result and last error.
std::pair<BOOL, DWORD> copy(const std::string& source, const std::string& target, BOOL failIfExists = FALSE) {
    // Cleared first, so an error reported after a failure was set by this copy. On success the
    // pair holds 0, whatever the last error is.
    SetLastError(0);
    const BOOL copied = CopyFileW(wide(source).c_str(), wide(target).c_str(), failIfExists);
    return {copied, copied ? 0 : GetLastError()};
}

// Counts files and folders directly inside, without descending; the empty braces make the end
// iterator.
size_t entries(const std::string& folder) {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

}  // namespace

TEST(CopyFile, CopiesAndReplacesKeepingModeAndTime) {
    TemporaryFolder folder;
    const std::string source = folder.file("Intro.mp3");
    const std::string target = folder.file("Copy.mp3");
    // 200003 bytes with a different ending, so a copy that stops early does not compare equal.
    writeText(source, std::string(200000, 'x') + "end");
    ::chmod(source.c_str(), 0640);
    // The first entry is the access time, the second the modification time. A time so far back
    // cannot be confused with the moment of the copy.
    const timespec old[2] = {{1000, 0}, {100000000, 500}};
    ::utimensat(AT_FDCWD, source.c_str(), old, 0);
    writeText(target, "older and shorter");

    EXPECT_EQ(copy(source, target), std::make_pair(TRUE, DWORD(0)));
    EXPECT_EQ(readText(target), readText(source));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 100000000);
    EXPECT_EQ(entries(folder.path()), 2u) << "no temporary file is left behind";
}

// Each row fails for one reason. A missing last name gives ERROR_FILE_NOT_FOUND, while a missing
// folder on the way gives ERROR_PATH_NOT_FOUND, on the source and the target side alike.
TEST(CopyFile, FailuresGiveTheirErrorCodeAndLeaveTheTargetAlone) {
    TemporaryFolder folder;
    const std::string source = folder.file("Intro.mp3");
    const std::string target = folder.file("Target.mp3");
    writeText(source, "new");
    std::filesystem::create_directory(folder.file("sub"));
    std::filesystem::create_directory(folder.file("locked"));
    ::chmod(folder.file("locked").c_str(), 0500);
    // Permission bits do not hold root back: it could create a file in the folder with mode 0500,
    // so that case is left out for it.
    const bool root = ::geteuid() == 0;

    struct Case {
        const char* name;
        std::string source;
        std::string target;
        BOOL failIfExists;
        DWORD error;
    } const cases[] = {
        {"missing source", folder.file("none.mp3"), target, FALSE, ERROR_FILE_NOT_FOUND},
        {"missing source folder", folder.file("none/x.mp3"), target, FALSE, ERROR_PATH_NOT_FOUND},
        {"missing target folder", source, folder.file("none/x.mp3"), FALSE, ERROR_PATH_NOT_FOUND},
        {"a folder as the source", folder.file("sub"), target, FALSE, ERROR_ACCESS_DENIED},
        {"a folder as the target", source, folder.file("sub"), FALSE, ERROR_ACCESS_DENIED},
        {"an existing target kept", source, target, TRUE, ERROR_FILE_EXISTS},
        {"a file onto itself", source, source, FALSE, ERROR_SHARING_VIOLATION},
    };
    for (const Case& c : cases) {
        // Written anew for each row, so damage done by one row cannot show up in the next.
        writeText(target, "kept");
        EXPECT_EQ(copy(c.source, c.target, c.failIfExists), std::make_pair(FALSE, c.error)) << c.name;
        EXPECT_EQ(readText(target), "kept") << c.name;
        EXPECT_EQ(readText(source), "new") << c.name;
    }
    if (!root) {
        EXPECT_EQ(copy(source, folder.file("locked/x.mp3")), std::make_pair(FALSE, DWORD(ERROR_ACCESS_DENIED)));
    }
    // The four are Intro.mp3, Target.mp3, sub and locked.
    EXPECT_EQ(entries(folder.path()), 4u) << "no temporary file is left behind";
    ::chmod(folder.file("locked").c_str(), 0700);
}

TEST(CopyFile, AFullDiskLeavesTheOldTargetAndNoPartialFile) {
    TemporaryFolder folder;
    const std::string source = folder.file("Intro.mp3");
    const std::string target = folder.file("Target.mp3");
    writeText(source, "new content");
    writeText(target, "old content");
    Win32::ScopedFactSources sources(Win32Test::sourcesWith([&](Win32::FactSources& s) {
        // Stands in for a disk that fills up: the fault gets the paths as the caller passed them,
        // and the code it returns becomes the copy's error.
        s.fileCopyFault = [&](const std::wstring& from, const std::wstring& to) -> std::optional<DWORD> {
            EXPECT_EQ(from, wide(source));
            EXPECT_EQ(to, wide(target));
            return ERROR_DISK_FULL;
        };
    }));
    EXPECT_EQ(copy(source, target), std::make_pair(FALSE, DWORD(ERROR_DISK_FULL)));
    EXPECT_EQ(readText(target), "old content");
    EXPECT_EQ(entries(folder.path()), 2u);
}

// The last argument forbids replacing only; with no file under the new name, the copy goes through
// as usual.
TEST(CopyFile, WithoutReplacingAFreeNameIsTaken) {
    TemporaryFolder folder;
    const std::string source = folder.file("Intro.mp3");
    writeText(source, "content");
    EXPECT_EQ(copy(source, folder.file("New.mp3"), TRUE), std::make_pair(TRUE, DWORD(0)));
    EXPECT_EQ(readText(folder.file("New.mp3")), "content");
    EXPECT_EQ(entries(folder.path()), 2u);
}
