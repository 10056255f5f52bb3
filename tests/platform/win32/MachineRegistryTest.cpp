/*
 * Checks the read-only HKEY_LOCAL_MACHINE that is answered from facts about the Linux machine,
 * such as its machine id and processor speed. Most tests replace a fact source for their own scope
 * and read through the ordinary registry calls, and two parsers are also tested directly on sample
 * texts. Further tests refuse writes, make chosen calls fail, and add keys that last as long as
 * their owner object. Open handles are counted for the whole process, so a test that leaves a key
 * open can make a later count fail.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FactSourcesAndFiles.h"
#include "win32/Windows.h"
#include "win32/registry/MachineRegistry.h"
#include "win32/system/LinuxFacts.h"

namespace {

using Win32Test::sourcesWith;

// The constants are spelled as a Windows program would write them; a test below asks for the same
// key in another case.
constexpr const wchar_t* cryptographyKey = L"SOFTWARE\\Microsoft\\Cryptography";
constexpr const wchar_t* processorKey = L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";

// Reads a REG_SZ value of HKEY_LOCAL_MACHINE; the status, and the text when it succeeded.
LSTATUS readString(const wchar_t* keyPath, const wchar_t* name, std::wstring* text, REGSAM access = KEY_QUERY_VALUE) {
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, access, &key);
    if (status != ERROR_SUCCESS) return status;
    // Room for 64 characters; a GUID with its terminator needs 37.
    wchar_t buffer[64] = {};
    DWORD size = sizeof buffer;
    DWORD type = REG_NONE;
    status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    // Closed before the status is looked at, so a failed query leaves no handle open either.
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    if (status == ERROR_SUCCESS) {
        EXPECT_EQ(type, REG_SZ);
        EXPECT_EQ(size % sizeof(wchar_t), 0u);
        // The size is in bytes and includes the terminator. For a GUID it comes to 37 characters,
        // so the index is 36, just behind the last digit.
        EXPECT_EQ(buffer[size / sizeof(wchar_t) - 1], L'\0') << "stored with its terminator";
        *text = buffer;
    }
    return status;
}

// The same open, query and close for the REG_DWORD speed. The result is the first status that is
// not a success, whether from the opening or from the query.
LSTATUS readMHz(DWORD* mhz) {
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, processorKey, 0, KEY_READ, &key);
    if (status != ERROR_SUCCESS) return status;
    DWORD size = sizeof *mhz;
    DWORD type = REG_NONE;
    status = RegQueryValueExW(key, L"~MHz", nullptr, &type, reinterpret_cast<BYTE*>(mhz), &size);
    if (status == ERROR_SUCCESS) {
        EXPECT_EQ(type, REG_DWORD);
    }
    RegCloseKey(key);
    return status;
}

// Uses the machine's real id with no source replaced, so it has to be skipped where there is none.
TEST(MachineGuid, IsThisMachinesIdInGuidForm) {
    const auto id = Win32::LinuxFacts::machineId();
    if (!id) GTEST_SKIP() << "this machine has no machine id";
    std::wstring guid;
    ASSERT_EQ(readString(cryptographyKey, L"MachineGuid", &guid), ERROR_SUCCESS);
    EXPECT_THAT(std::string(guid.begin(), guid.end()),
                testing::MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"));
    std::wstring digits;
    // Without its dashes the GUID must be the machine id digit for digit, in the same order. The
    // id is lowered first, since it may be stored in capitals.
    for (wchar_t c : guid) {
        if (c != L'-') digits += c;
    }
    std::wstring expected(id->begin(), id->end());
    for (wchar_t& c : expected) c = static_cast<wchar_t>(std::towlower(c));
    EXPECT_EQ(digits, expected);
}

TEST(MachineGuid, GroupsTheIdsDigitsInLowerCase) {
    Win32::ScopedFactSources scope(
        sourcesWith([](Win32::FactSources& s) { s.machineId = [] { return std::string("0123456789ABCDEF0123456789abcdef"); }; }));
    std::wstring guid;
    ASSERT_EQ(readString(L"software\\MICROSOFT\\cryptography", L"machineguid", &guid), ERROR_SUCCESS)
        << "paths and names ignore case";
    // The 32 digits are cut into groups of 8, 4, 4, 4 and 12, and the capitals ABCDEF of the id
    // come out in lower case.
    EXPECT_EQ(guid, L"01234567-89ab-cdef-0123-456789abcdef");
}

TEST(MachineGuid, UnreadableIdLeavesTheKeyButNotTheValue) {
    // A source that is null counts as a fact that cannot be read.
    Win32::ScopedFactSources scope(sourcesWith([](Win32::FactSources& s) { s.machineId = nullptr; }));
    std::wstring guid;
    EXPECT_EQ(readString(cryptographyKey, L"MachineGuid", &guid), ERROR_FILE_NOT_FOUND);
}

TEST(MachineRegistry, SizeProbeAndShortBufferReportTheSizeNeeded) {
    Win32::ScopedFactSources scope(
        sourcesWith([](Win32::FactSources& s) { s.machineId = [] { return std::string("0123456789abcdef0123456789abcdef"); }; }));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, cryptographyKey, 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
    // 36 characters and the terminator; registry sizes are in bytes, so the count is multiplied by
    // the size of wchar_t.
    const DWORD needed = 37 * sizeof(wchar_t);

    DWORD size = 0;
    DWORD type = REG_NONE;
    // A null buffer with a size pointer only asks for the size, which is a success and not
    // ERROR_MORE_DATA.
    EXPECT_EQ(RegQueryValueExW(key, L"MachineGuid", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, needed);
    EXPECT_EQ(type, REG_SZ);

    BYTE small[16];
    size = sizeof small;
    // 16 bytes cannot hold the value. The size needed is written back all the same, so a caller
    // can allocate that much and ask again.
    EXPECT_EQ(RegQueryValueExW(key, L"MachineGuid", nullptr, nullptr, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, needed);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST(ProcessorSpeed, IsPositiveWhenCpuinfoHasIt) {
    const std::string cpuinfo = Win32Test::readText("/proc/cpuinfo");
    // Not every processor reports a "cpu MHz" line, so the file decides which answer is right. The
    // number itself is not compared, because the speed can change between the two reads.
    const auto expected = Win32::LinuxFacts::parseCpuMHz(cpuinfo);
    DWORD mhz = 0;
    if (!expected) {
        EXPECT_EQ(readMHz(&mhz), ERROR_FILE_NOT_FOUND);
        return;
    }
    ASSERT_EQ(readMHz(&mhz), ERROR_SUCCESS);
    EXPECT_GT(mhz, 0u);
}

TEST(ProcessorSpeed, UnreadableSpeedOpensTheKeyButNotTheValue) {
    // Here the source exists but answers nullopt, which must have the same effect as having no
    // source.
    Win32::ScopedFactSources scope(sourcesWith([](Win32::FactSources& s) { s.cpuMHz = [] { return std::nullopt; }; }));
    DWORD mhz = 0;
    EXPECT_EQ(readMHz(&mhz), ERROR_FILE_NOT_FOUND);
}

TEST(ProductData, CurrentVersionKeyOpensWithTrailingBackslashButHasNoProductId) {
    HKEY key = nullptr;
    // One backslash at the end of a path is accepted, unlike one at the start or a doubled one,
    // which the table of paths below refuses.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\", 0, KEY_QUERY_VALUE, &key),
              ERROR_SUCCESS);
    BYTE data[164];
    DWORD size = sizeof data;
    DWORD type = REG_BINARY;
    EXPECT_EQ(RegQueryValueExW(key, L"DigitalProductId", nullptr, &type, data, &size), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

struct OpenCase {
    const wchar_t* path;
    REGSAM access;
    LSTATUS status;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of OpenCase. The
// path is narrowed character by character, which is enough for ASCII.
void PrintTo(const OpenCase& c, std::ostream* out) {
    *out << std::string(c.path, c.path + std::wcslen(c.path)) << " access " << c.access;
}

class MachineKeyOpen : public testing::TestWithParam<OpenCase> {};

TEST_P(MachineKeyOpen, AnswersTheStatus) {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, GetParam().path, 0, GetParam().access, &key), GetParam().status);
    if (key) RegCloseKey(key);
    // The key starts as null and must still be null after a refusal; a handle exists exactly when
    // the status is success.
    EXPECT_EQ(key != nullptr, GetParam().status == ERROR_SUCCESS);
}

// Read rights work with and without the 64-bit view flag, and a right to write is refused even on
// a key that exists. The processor key exists for number 0 alone, so number 7 is not found on a
// machine with many cores either.
INSTANTIATE_TEST_SUITE_P(
    Paths, MachineKeyOpen,
    testing::Values(OpenCase{L"SOFTWARE\\Microsoft", KEY_READ, ERROR_SUCCESS},
                    OpenCase{L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", KEY_READ | KEY_WOW64_64KEY, ERROR_SUCCESS},
                    OpenCase{L"SOFTWARE\\Tarsek", KEY_READ, ERROR_FILE_NOT_FOUND},
                    OpenCase{L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\7", KEY_READ, ERROR_FILE_NOT_FOUND},
                    OpenCase{L"SOFTWARE\\Microsoft\\Cryptography", KEY_SET_VALUE, ERROR_ACCESS_DENIED},
                    OpenCase{L"SOFTWARE\\Microsoft\\Cryptography", KEY_WRITE, ERROR_ACCESS_DENIED},
                    OpenCase{L"\\SOFTWARE", KEY_READ, ERROR_BAD_PATHNAME},
                    OpenCase{L"SOFTWARE\\\\Microsoft", KEY_READ, ERROR_BAD_PATHNAME}));

TEST(MachineRegistry, RefusesEveryWrite) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tarsek", 0, nullptr, 0, KEY_READ, nullptr, &key, &disposition),
              ERROR_ACCESS_DENIED);
    const DWORD one = 1;
    EXPECT_EQ(RegSetValueExW(HKEY_LOCAL_MACHINE, L"x", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography"), ERROR_ACCESS_DENIED);
    // Creating a key that already exists only opens it, so this succeeds where creating
    // SOFTWARE\Tarsek was refused, and the disposition tells the two outcomes apart.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", 0, nullptr, 0, KEY_READ, nullptr,
                              &key, &disposition),
              ERROR_SUCCESS)
        << "an existing key opens for reading";
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    // A valid handle does not help: the value cannot be deleted through it.
    EXPECT_EQ(RegDeleteValueW(key, L"MachineGuid"), ERROR_ACCESS_DENIED);
    RegCloseKey(key);
}

TEST(RegistryFault, FailsOneViewOfAValueAndLeavesTheOther) {
    // The 64-bit view is asked for when a first read fails; a fault on the plain view only.
    Win32::ScopedFactSources scope(sourcesWith([](Win32::FactSources& s) {
        s.machineId = [] { return std::string("0123456789abcdef0123456789abcdef"); };
        s.registryFault = [](const Win32::RegistryAccess& call) -> std::optional<LSTATUS> {
            // The query itself takes no access argument, so the view seen here is the one its key
            // was opened with. That is why asking again needs a second opening with
            // KEY_WOW64_64KEY.
            if (call.operation == Win32::RegistryOperation::QueryValue && !(call.access & KEY_WOW64_64KEY) &&
                call.valueName == L"MachineGuid" && call.root == HKEY_LOCAL_MACHINE) {
                return ERROR_ACCESS_DENIED;
            }
            return std::nullopt;
        };
    }));
    std::wstring guid;
    EXPECT_EQ(readString(cryptographyKey, L"MachineGuid", &guid), ERROR_ACCESS_DENIED);
    EXPECT_EQ(readString(cryptographyKey, L"MachineGuid", &guid, KEY_QUERY_VALUE | KEY_WOW64_64KEY), ERROR_SUCCESS);
    EXPECT_EQ(guid, L"01234567-89ab-cdef-0123-456789abcdef");
}

TEST(RegistryFault, FailsKeyOpeningWithTheChosenStatus) {
    Win32::ScopedFactSources scope(sourcesWith([](Win32::FactSources& s) {
        s.registryFault = [](const Win32::RegistryAccess& call) -> std::optional<LSTATUS> {
            // Fails the opening of this one key; nullopt lets the other calls go on to their
            // normal answer.
            if (call.operation == Win32::RegistryOperation::OpenKey && call.keyPath == processorKey) return ERROR_FILE_NOT_FOUND;
            return std::nullopt;
        };
    }));
    DWORD mhz = 0;
    EXPECT_EQ(readMHz(&mhz), ERROR_FILE_NOT_FOUND);
    // A failed opening must not leave an entry in the handle table.
    EXPECT_EQ(Win32::openRegistryHandleCount(), 0u);
}

struct CpuinfoCase {
    const char* text;
    std::optional<DWORD> mhz;
};

// Printed as a std::string, the text appears in quotes with its tabs and line ends escaped, so a
// failing case can be read on one line.
void PrintTo(const CpuinfoCase& c, std::ostream* out) { *out << testing::PrintToString(std::string(c.text)); }

class CpuinfoSpeed : public testing::TestWithParam<CpuinfoCase> {};

TEST_P(CpuinfoSpeed, IsTheFirstCpuMHzLineRounded) { EXPECT_EQ(Win32::LinuxFacts::parseCpuMHz(GetParam().text), GetParam().mhz); }

// The first line wins, so 2096.014 gives 2096 although 3000 follows, and 2399.5 is rounded up to
// 2400. A last line without a line end still counts. BogoMIPS is not taken for the speed, and a
// word or a speed of zero gives no value.
INSTANTIATE_TEST_SUITE_P(
    Texts, CpuinfoSpeed,
    testing::Values(CpuinfoCase{"processor\t: 0\ncpu MHz\t\t: 2096.014\ncpu MHz\t\t: 3000.000\n", 2096u},
                    CpuinfoCase{"cpu MHz : 2399.5\n", 2400u}, CpuinfoCase{"cpu MHz\t: 800", 800u},
                    CpuinfoCase{"processor\t: 0\nBogoMIPS\t: 48.00\n", std::nullopt},
                    CpuinfoCase{"cpu MHz\t: fast\n", std::nullopt}, CpuinfoCase{"cpu MHz\t: 0.000\n", std::nullopt},
                    CpuinfoCase{"", std::nullopt}));

struct MachineIdCase {
    const char* text;
    bool valid;
};

void PrintTo(const MachineIdCase& c, std::ostream* out) { *out << testing::PrintToString(std::string(c.text)); }

class MachineIdText : public testing::TestWithParam<MachineIdCase> {};

// Only the presence of a result is compared here; the digits themselves are checked through the
// GUID tests.
TEST_P(MachineIdText, IsThirtyTwoHexadecimalDigits) {
    EXPECT_EQ(Win32::LinuxFacts::parseMachineId(GetParam().text).has_value(), GetParam().valid);
}

// A line end after the digits and capitals are accepted, while 31 digits or a form with dashes are
// not. The word "uninitialized" is what systemd leaves in the file before an id has been set.
INSTANTIATE_TEST_SUITE_P(Texts, MachineIdText,
                         testing::Values(MachineIdCase{"3d1219c7c4c5404aaa1f6d2a48adfda4\n", true},
                                         MachineIdCase{"3D1219C7C4C5404AAA1F6D2A48ADFDA4", true},
                                         MachineIdCase{"3d1219c7c4c5404aaa1f6d2a48adfda", false},
                                         MachineIdCase{"3d1219c7-c4c5-404a-aa1f-6d2a48adfda4", false},
                                         MachineIdCase{"uninitialized\n", false}, MachineIdCase{"", false}));

}  // namespace

namespace {

// The sub-keys RegEnumKeyExW lists under a key of `root`, in its order; the status that ended the
// listing goes to `end`.
std::vector<std::wstring> enumerate(HKEY root, const wchar_t* path, LSTATUS* end) {
    std::vector<std::wstring> names;
    HKEY key = nullptr;
    *end = RegOpenKeyExW(root, path, 0, KEY_READ, &key);
    // When the key does not open, the list is empty and the status says why, so callers must check
    // both.
    if (*end != ERROR_SUCCESS) return names;
    // The loop has no upper bound of its own: it ends at the first status that is not a success,
    // which is ERROR_NO_MORE_ITEMS after the last sub-key.
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        // Goes in as the room in the buffer and comes back as the name's length without the
        // terminator, so it must be set again for each index.
        DWORD length = 256;
        *end = RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (*end != ERROR_SUCCESS) break;
        names.emplace_back(name, length);
    }
    RegCloseKey(key);
    return names;
}

}  // namespace

// Adding a key also brings its missing parents into being: Clients and Media appear with the first
// player and go away with the last owner.
TEST(MachineKeys, AddedKeysExistOnlyWhileTheirOwnerLives) {
    constexpr const wchar_t* clients = L"SOFTWARE\\Clients\\Media";
    LSTATUS end = ERROR_SUCCESS;
    EXPECT_TRUE(enumerate(HKEY_LOCAL_MACHINE, clients, &end).empty());
    EXPECT_EQ(end, ERROR_FILE_NOT_FOUND) << "a Linux machine has no media clients";
    {
        Win32::ScopedMachineKeys player;
        player.addKey(L"SOFTWARE\\Clients\\Media\\Quaver Player");
        Win32::ScopedMachineKeys more;
        more.addKey(L"SOFTWARE\\Clients\\Media\\beacon");
        // Only the case differs from the player added above, so this puts a sub-key under it and
        // makes no second player; the listing keeps the spelling that came first.
        more.addKey(L"software\\clients\\media\\QUAVER PLAYER\\Capabilities");
        // The order ignores case: by character code the capital Q would come before the small b.
        EXPECT_EQ(enumerate(HKEY_LOCAL_MACHINE, clients, &end), (std::vector<std::wstring>{L"beacon", L"Quaver Player"}));
        EXPECT_EQ(end, ERROR_NO_MORE_ITEMS);
        // The fact keys are listed beside added ones.
        const auto software = enumerate(HKEY_LOCAL_MACHINE, L"SOFTWARE", &end);
        EXPECT_EQ(software, (std::vector<std::wstring>{L"Clients", L"Microsoft"}));
    }
    EXPECT_TRUE(enumerate(HKEY_LOCAL_MACHINE, clients, &end).empty());
    EXPECT_EQ(end, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Win32::openRegistryHandleCount(), 0u);
}

TEST(MachineKeys, AddedValuesAreReadAndTheLatestOwnerWins) {
    constexpr const wchar_t* component = L"Software\\Microsoft\\Active Setup\\Installed Components\\{Q1}";
    // Opens the key anew on each call, so every answer reflects the owners alive at that moment.
    auto isInstalled = [&](DWORD* value) {
        HKEY key = nullptr;
        LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, component, 0, KEY_QUERY_VALUE, &key);
        if (status != ERROR_SUCCESS) return status;
        DWORD size = sizeof *value;
        status = RegQueryValueExW(key, L"IsInstalled", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
        RegCloseKey(key);
        return status;
    };
    // Neither 0 nor 1, so the 0 expected below must really have been read.
    DWORD value = 7;
    Win32::ScopedMachineKeys first;
    first.setDword(component, L"IsInstalled", 0);
    EXPECT_EQ(isInstalled(&value), ERROR_SUCCESS);
    EXPECT_EQ(value, 0u);
    {
        Win32::ScopedMachineKeys second;
        // The name in another case means the same value, so this 1 hides the 0 of the first owner
        // instead of standing beside it.
        second.setDword(component, L"isinstalled", 1);
        EXPECT_EQ(isInstalled(&value), ERROR_SUCCESS);
        EXPECT_EQ(value, 1u);
    }
    // With the second owner gone, the first one's 0 shows again: it was covered, not overwritten.
    EXPECT_EQ(isInstalled(&value), ERROR_SUCCESS);
    EXPECT_EQ(value, 0u);
    // Added keys stay read-only, like the rest of the hive.
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, component, 0, KEY_SET_VALUE, &key), ERROR_ACCESS_DENIED);
}

TEST(MachineKeys, EnumerationChecksItsHandleAndBuffer) {
    Win32::ScopedMachineKeys keys;
    keys.addKey(L"SOFTWARE\\Clients\\Media\\LongEnoughName");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Clients\\Media", 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
    wchar_t name[32];
    // Too short for the 14 characters of the name, yet the first call must answer
    // ERROR_ACCESS_DENIED: the rights are checked before the buffer.
    DWORD length = 8;
    EXPECT_EQ(RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_ACCESS_DENIED)
        << "opened without KEY_ENUMERATE_SUB_KEYS";
    RegCloseKey(key);
    // KEY_READ includes the right to list sub-keys, so the same call now gets as far as the buffer
    // check.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Clients\\Media", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    EXPECT_EQ(length, 8u) << "a short buffer leaves the length alone";
    // 14 characters and the terminator: the smallest length that fits. On return it is 14, without
    // the terminator.
    length = 15;
    EXPECT_EQ(RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(length, 14u);
    RegCloseKey(key);
    // The length is still 14, one too few for the name, so this answer also shows that the closed
    // handle is noticed before the buffer.
    EXPECT_EQ(RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
}
