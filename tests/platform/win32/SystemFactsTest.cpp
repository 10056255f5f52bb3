/*
 * Checks the Win32 functions that report facts about the user, host, processor, memory and
 * volumes. Some tests compare the answer with what POSIX calls say about the running machine.
 * Others alter one source with sourcesWith and hold the result in a ScopedFactSources while they
 * call the function, which gives fixed input or a source that has no answer. Buffer sizes, error
 * codes and what the size argument holds afterwards are checked too, since they differ from
 * function to function.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "FactSourcesAndFiles.h"
#include "win32/Windows.h"

namespace {

using Win32Test::sourcesWith;

// Turns each byte into one wide character, which is right for ASCII only; a UTF-8 character of
// several bytes would become several units.
std::wstring widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Looks the name up by the effective user id, which differs from the real one when the process
// runs with another user's rights.
TEST(GetUserName, AnswersTheEffectiveUsersLoginName) {
    wchar_t buffer[257];
    DWORD size = 257;
    ASSERT_TRUE(GetUserNameW(buffer, &size));
    const passwd* entry = getpwuid(geteuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(std::wstring(buffer), widen(entry->pw_name));
    EXPECT_EQ(size, std::wcslen(buffer) + 1) << "size counts the terminator";
}

// "listener" has eight letters and needs nine units. A size of 8 is refused and replaced by 9, and
// a second call with exactly that size succeeds.
TEST(GetUserName, ShortBufferReportsTheSizeNeeded) {
    Win32::ScopedFactSources scope(sourcesWith([](Win32::FactSources& s) { s.userName = [] { return std::wstring(L"listener"); }; }));
    wchar_t buffer[16] = {};
    DWORD size = 8;
    EXPECT_FALSE(GetUserNameW(buffer, &size));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(size, 9u);
    size = 9;
    EXPECT_TRUE(GetUserNameW(buffer, &size));
    EXPECT_EQ(std::wstring(buffer, 8), L"listener");
}

// The source exists but returns no value, which must surface as an error and not as an empty name.
TEST(GetUserName, UnreadableUserFailsWithNoneMapped) {
    Win32::ScopedFactSources scope(sourcesWith([](Win32::FactSources& s) { s.userName = [] { return std::nullopt; }; }));
    wchar_t buffer[257];
    DWORD size = 257;
    EXPECT_FALSE(GetUserNameW(buffer, &size));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NONE_MAPPED));
}

struct NetbiosCase {
    const char* host;
    const wchar_t* expected;
};

// GoogleTest finds this by the argument's type, so it must stay in the same namespace as
// NetbiosCase. Failures then name the host instead of dumping the struct's bytes.
void PrintTo(const NetbiosCase& c, std::ostream* out) { *out << c.host; }

class ComputerName : public testing::TestWithParam<NetbiosCase> {};

TEST_P(ComputerName, IsTheUpperCasedFirstLabelOfAtMostFifteenCharacters) {
    const std::string host = GetParam().host;
    // The inner lambda takes its own copy of host, so the source does not depend on the test's
    // local variable.
    Win32::ScopedFactSources scope(sourcesWith([&](Win32::FactSources& s) { s.hostName = [host] { return host; }; }));
    wchar_t buffer[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    ASSERT_TRUE(GetComputerNameW(buffer, &size));
    EXPECT_EQ(std::wstring(buffer), GetParam().expected);
    // Unlike GetUserNameW, which counts the terminator on success: "STUDIO" gives 6 here.
    EXPECT_EQ(size, std::wcslen(GetParam().expected)) << "size on success excludes the terminator";
}

// The second host is cut at its first dot. The last is cut after fifteen characters, which ends it
// in the middle of a word at "A-RATHER-LONG-W".
INSTANTIATE_TEST_SUITE_P(Hosts, ComputerName,
                         testing::Values(NetbiosCase{"studio", L"STUDIO"}, NetbiosCase{"studio.tarsek.com", L"STUDIO"},
                                         NetbiosCase{"Mixed-Case-7", L"MIXED-CASE-7"},
                                         NetbiosCase{"a-rather-long-workstation-name", L"A-RATHER-LONG-W"}));

TEST(GetComputerName, MatchesThisMachinesHostName) {
    char host[256] = {};
    // gethostname need not write a terminator when it cuts a long name, so the last byte of the
    // zeroed buffer is kept out of its reach.
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    std::string label(host);
    // Without a dot, find gives npos and substr keeps the whole name, so the limit of 15 still
    // applies to it.
    label = label.substr(0, label.find('.')).substr(0, 15);
    // toupper is undefined for negative values, which a plain char can hold, hence the cast to
    // unsigned char.
    for (char& c : label) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    wchar_t buffer[16];
    DWORD size = 16;
    ASSERT_TRUE(GetComputerNameW(buffer, &size));
    EXPECT_EQ(std::wstring(buffer), widen(label));
}

// On failure the size does count the terminator: six letters plus one is 7. The error code also
// differs from the one GetUserNameW gives for a short buffer.
TEST(GetComputerName, ShortBufferOverflowsWithTheSizeIncludingTerminator) {
    Win32::ScopedFactSources scope(sourcesWith([](Win32::FactSources& s) { s.hostName = [] { return std::string("studio"); }; }));
    wchar_t buffer[4];
    DWORD size = 4;
    EXPECT_FALSE(GetComputerNameW(buffer, &size));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BUFFER_OVERFLOW));
    EXPECT_EQ(size, 7u);
}

TEST(GetComputerName, UnreadableHostNameFails) {
    // Here the source itself is null, so the function has to notice that before calling it.
    Win32::ScopedFactSources scope(sourcesWith([](Win32::FactSources& s) { s.hostName = nullptr; }));
    wchar_t buffer[16];
    DWORD size = 16;
    EXPECT_FALSE(GetComputerNameW(buffer, &size));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

struct ArchitectureCase {
    const char* machine;
    WORD code;
};

// Lets a failure name the machine string instead of showing the struct as bytes.
void PrintTo(const ArchitectureCase& c, std::ostream* out) { *out << c.machine; }

class NativeArchitecture : public testing::TestWithParam<ArchitectureCase> {};

TEST_P(NativeArchitecture, MapsUnameMachineToTheArchitectureCode) {
    const std::string machine = GetParam().machine;
    Win32::ScopedFactSources scope(
        sourcesWith([&](Win32::FactSources& s) { s.machineArchitecture = [machine] { return machine; }; }));
    SYSTEM_INFO info;
    GetNativeSystemInfo(&info);
    EXPECT_EQ(info.wProcessorArchitecture, GetParam().code);
}

// The names are not matched by a loose pattern: i386 and i686 map to the Intel code, while i786 is
// unknown although it has the same shape.
INSTANTIATE_TEST_SUITE_P(Machines, NativeArchitecture,
                         testing::Values(ArchitectureCase{"x86_64", PROCESSOR_ARCHITECTURE_AMD64},
                                         ArchitectureCase{"i386", PROCESSOR_ARCHITECTURE_INTEL},
                                         ArchitectureCase{"i686", PROCESSOR_ARCHITECTURE_INTEL},
                                         ArchitectureCase{"ia64", PROCESSOR_ARCHITECTURE_IA64},
                                         ArchitectureCase{"aarch64", PROCESSOR_ARCHITECTURE_ARM64},
                                         ArchitectureCase{"riscv64", PROCESSOR_ARCHITECTURE_UNKNOWN},
                                         ArchitectureCase{"i786", PROCESSOR_ARCHITECTURE_UNKNOWN}));

// GetNativeSystemInfo returns nothing, so it cannot report a failure. The unknown code stands in
// for it, and the other fields must still be filled.
TEST(GetNativeSystemInfo, UnreadableArchitectureIsUnknownAndTheRestIsFilled) {
    Win32::ScopedFactSources scope(sourcesWith([](Win32::FactSources& s) { s.machineArchitecture = nullptr; }));
    SYSTEM_INFO info;
    GetNativeSystemInfo(&info);
    EXPECT_EQ(info.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_UNKNOWN);
    EXPECT_GE(info.dwNumberOfProcessors, 1u);
    EXPECT_EQ(info.dwPageSize, DWORD(sysconf(_SC_PAGESIZE)));
}

TEST(GetNativeSystemInfo, ThisMachineIsReportedByItsUnameMachine) {
    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    // The expected constant below holds for this machine type only, so others skip the test
    // instead of failing it.
    if (std::string(names.machine) != "x86_64") GTEST_SKIP() << "checked on x86_64 machines";
    SYSTEM_INFO info;
    GetNativeSystemInfo(&info);
    EXPECT_EQ(info.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
}

TEST(GlobalMemoryStatusEx, ReportsThisMachinesTotalMemory) {
    struct sysinfo info {};
    ASSERT_EQ(sysinfo(&info), 0);
    MEMORYSTATUSEX status{};
    // Written as a number to pin the structure's size at 64 bytes; a changed layout would make the
    // call fail.
    status.dwLength = 64;
    ASSERT_TRUE(GlobalMemoryStatusEx(&status));
    // sysinfo counts memory in blocks of mem_unit bytes. Widening before the multiplication keeps
    // the product from overflowing where totalram is a 32-bit type.
    EXPECT_EQ(status.ullTotalPhys, uint64_t(info.totalram) * info.mem_unit);
    EXPECT_LE(status.ullAvailPhys, status.ullTotalPhys);
    EXPECT_LE(status.dwMemoryLoad, 100u);
}

TEST(GlobalMemoryStatusEx, WrongLengthFieldIsAnInvalidParameter) {
    MEMORYSTATUSEX status{};
    status.dwLength = 60;
    EXPECT_FALSE(GlobalMemoryStatusEx(&status));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    // The structure was zeroed above, so a zero here shows that the refused call did not fill it
    // in.
    EXPECT_EQ(status.ullTotalPhys, 0u);
}

TEST(GlobalMemoryStatusEx, UnreadableMemoryFails) {
    Win32::ScopedFactSources scope(sourcesWith([](Win32::FactSources& s) { s.memory = [] { return std::nullopt; }; }));
    MEMORYSTATUSEX status{};
    // The length is right this time, so the failure can come only from the memory source.
    status.dwLength = sizeof status;
    EXPECT_FALSE(GlobalMemoryStatusEx(&status));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
}

// Asks for nothing but the serial, leaving the other outputs null. It uses EXPECT because ASSERT
// needs a function returning void, so a failed call is recorded with its path and the result is 0.
DWORD serialOf(const std::string& path) {
    const std::wstring root = widen(path);
    DWORD serial = 0;
    EXPECT_TRUE(GetVolumeInformationW(root.c_str(), nullptr, 0, &serial, nullptr, nullptr, nullptr, 0)) << path;
    return serial;
}

TEST(GetVolumeInformation, TwoPathsOfOneVolumeShareTheSerial) {
    Win32Test::TemporaryFolder folder;
    std::filesystem::create_directory(folder.file("inner"));
    EXPECT_EQ(serialOf(folder.path()), serialOf(folder.file("inner")));
}

TEST(GetVolumeInformation, AnotherVolumeHasAnotherSerial) {
    // On Linux /proc is a file system of its own, so it makes a second volume without mounting
    // one.
    EXPECT_NE(serialOf("/"), serialOf("/proc"));
}

TEST(GetVolumeInformation, NoRootMeansTheCurrentDirectorysVolume) {
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path("/proc");
    DWORD serial = 0;
    const BOOL ok = GetVolumeInformationW(nullptr, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0);
    // The current directory belongs to the whole process, so it is restored before an assertion
    // can end the test.
    std::filesystem::current_path(previous);
    ASSERT_TRUE(ok);
    EXPECT_EQ(serial, serialOf("/proc"));
    EXPECT_NE(serial, serialOf("/"));
}

TEST(GetVolumeInformation, FillsNamesAndLimits) {
    wchar_t volumeName[32];
    wchar_t fileSystem[32];
    DWORD maxComponent = 0;
    DWORD flags = 0;
    // The two lengths are in characters, not bytes. The serial is null here, which shows that a
    // caller may leave it out.
    ASSERT_TRUE(GetVolumeInformationW(L"/", volumeName, 32, nullptr, &maxComponent, &flags, fileSystem, 32));
    EXPECT_EQ(std::wstring(volumeName), L"");
    EXPECT_FALSE(std::wstring(fileSystem).empty());
    EXPECT_GT(maxComponent, 0u);
    EXPECT_TRUE(flags & FILE_CASE_SENSITIVE_SEARCH);
}

TEST(GetVolumeInformation, MissingPathOrFailingSourceIsPathNotFound) {
    DWORD serial = 0;
    EXPECT_FALSE(GetVolumeInformationW(L"/no/such/folder/here", nullptr, 0, &serial, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));

    // A null root names the current directory's volume and normally succeeds, so the refusal below
    // is due to the missing source.
    Win32::ScopedFactSources scope(sourcesWith([](Win32::FactSources& s) { s.volume = nullptr; }));
    EXPECT_FALSE(GetVolumeInformationW(nullptr, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
}

TEST(GetDiskFreeSpaceEx, ReportsTheVolumeOfThePath) {
    struct statvfs fs {};
    ASSERT_EQ(statvfs("/", &fs), 0);
    ULARGE_INTEGER available{}, total{}, free{};
    ASSERT_TRUE(GetDiskFreeSpaceExW(L"/", &available, &total, &free));
    // f_blocks is counted in units of f_frsize, not f_bsize. Only the total is compared exactly,
    // because free space can change between the two calls; the rest is checked by order.
    EXPECT_EQ(total.QuadPart, uint64_t(fs.f_blocks) * fs.f_frsize);
    EXPECT_LE(available.QuadPart, free.QuadPart) << "reserved blocks are free but not available";
    EXPECT_LE(free.QuadPart, total.QuadPart);
    EXPECT_TRUE(GetDiskFreeSpaceExW(nullptr, nullptr, nullptr, nullptr));
}

TEST(GetDiskFreeSpaceEx, MissingPathOrFailingSourceIsPathNotFound) {
    ULARGE_INTEGER available{};
    EXPECT_FALSE(GetDiskFreeSpaceExW(L"/no/such/folder/here", &available, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));

    // The root directory exists, so with this source removed the path cannot be what makes the
    // call fail.
    Win32::ScopedFactSources scope(sourcesWith([](Win32::FactSources& s) { s.diskSpace = nullptr; }));
    EXPECT_FALSE(GetDiskFreeSpaceExW(L"/", &available, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
}

}  // namespace
