/*
 * Exercises a Windows-style registry API whose HKEY_CURRENT_USER tree is kept in one text file.
 * Most tests share a fixture that points the layer at a store in a temporary folder, make changes
 * through the Reg calls, then call reload() so that later reads must come from the file. Others
 * write the file themselves, as a damaged store or as another process's version, and check what
 * the next call answers and what is left on disk. The last tests leave handles aside and check the
 * store's location and the text format's serialise and parse pair.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FactSourcesAndFiles.h"
#include "support/SmallFileSystem.h"
#include "win32/Windows.h"
#include "win32/base/DamagedFile.h"
#include "win32/registry/HiveFile.h"
#include "win32/registry/RegistryFile.h"

namespace {

// Ends in a backslash, which opening and creating accept. Other tests name the same key without
// it.
constexpr const wchar_t* programKeyPath = L"SOFTWARE\\Tarsek\\Tarsek Music\\";

std::vector<BYTE> bytesOf(const void* data, size_t size) {
    const auto* begin = static_cast<const BYTE*>(data);
    return std::vector<BYTE>(begin, begin + size);
}

// The names in `folder`.
std::set<std::string> namesIn(const std::string& folder) {
    // A set, because directory iteration has no fixed order and the tests compare the whole
    // content of a folder.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// The terminating null is part of the stored data, hence the + 1: L"default value" has 13
// characters and gives 14 * sizeof(wchar_t) bytes.
std::vector<BYTE> stringBytes(const std::wstring& text) { return bytesOf(text.c_str(), (text.size() + 1) * sizeof(wchar_t)); }

// Googletest builds a fresh fixture for each test, so the store file does not exist until a test
// writes something. Every key a test opens has to be closed before TearDown, which counts the open
// handles.
class UserRegistry : public testing::Test {
protected:
    void SetUp() override { Win32::setUserRegistryFile(storeFile()); }
    void TearDown() override {
        Win32::setUserRegistryFile("");
        EXPECT_EQ(Win32::openRegistryHandleCount(), 0u) << "a test left a key open";
    }

    // Two levels below the temporary folder, so the first write has to make both `config` and
    // `Tarsek`. The permissions test looks at the mode of each.
    std::string storeFolder() const { return folder_.file("config/Tarsek"); }
    std::string storeFile() const { return storeFolder() + "/registry"; }
    // Drops what the layer loaded, as a new process would start.
    void reload() { Win32::setUserRegistryFile(storeFile()); }

    // The caller owns the returned key and must close it. The check is an EXPECT because a
    // googletest ASSERT returns void and cannot stand in a function with a result; after a failure
    // the key is null. An existing key is opened, not replaced, so tests also use this to open
    // one.
    HKEY createKey(const wchar_t* path, REGSAM access = KEY_ALL_ACCESS, DWORD* disposition = nullptr) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key, disposition),
                  ERROR_SUCCESS);
        return key;
    }
    LSTATUS setValue(HKEY key, const wchar_t* name, DWORD type, const std::vector<BYTE>& data) {
        return RegSetValueExW(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
    }
    // The value's type and bytes, read through a size probe.
    LSTATUS readValue(HKEY key, const wchar_t* name, DWORD* type, std::vector<BYTE>* data) {
        DWORD size = 0;
        LSTATUS status = RegQueryValueExW(key, name, nullptr, type, nullptr, &size);
        // On failure `data` keeps its earlier content, so callers have to look at the status
        // before the bytes.
        if (status != ERROR_SUCCESS) return status;
        // For a value without data the size is 0 and data->data() may be null, which turns the
        // second call into another size probe. It still succeeds, and `data` is rightly left
        // empty.
        data->assign(size, 0);
        return RegQueryValueExW(key, name, nullptr, type, data->data(), &size);
    }

    Win32Test::TemporaryFolder folder_;
};

struct StoredValue {
    std::wstring name;
    DWORD type;
    std::vector<BYTE> data;
};

TEST_F(UserRegistry, ValuesOfEveryKindSurviveAReload) {
    const DWORD dword = 0xFFFFFF9C;  // -100, as window coordinates are stored
    const uint64_t qword = 0x0123456789ABCDEFULL;
    // The names and bytes are picked to clash with a line-based text format: line breaks, spaces,
    // percent signs, zero bytes, an empty name, an empty value and characters outside ASCII. Any
    // of them stored without escaping would split a line or come back changed.
    const std::vector<StoredValue> values = {
        {L"BackgroundHelperEnabled", REG_BINARY, {'1'}},
        {L"Empty", REG_BINARY, {}},
        {L"Awkward bytes", REG_BINARY, {0x00, '\n', '%', 0xFF, ' ', '\r'}},
        {L"Left", REG_DWORD, bytesOf(&dword, 4)},
        {L"Big", REG_QWORD, bytesOf(&qword, 8)},
        {L"Text", REG_SZ, stringBytes(L"h\u00e9llo w\u00f6rld \U0001F3B5")},
        {L"", REG_SZ, stringBytes(L"default value")},
        {L"name with %25, spaces\nand a line break ", REG_DWORD, bytesOf(&dword, 4)},
        {L"\u00dcber", REG_NONE, {1, 2, 3}},
    };
    HKEY key = createKey(programKeyPath);
    for (const StoredValue& value : values) ASSERT_EQ(setValue(key, value.name.c_str(), value.type, value.data), ERROR_SUCCESS);
    RegCloseKey(key);

    reload();
    // Spelt in other letter case than at creation, since key lookup must ignore case even after
    // the names went through the file.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"software\\tarsek\\TARSEK MUSIC", 0, KEY_READ, &key), ERROR_SUCCESS);
    for (const StoredValue& value : values) {
        DWORD type = 0;
        std::vector<BYTE> data;
        ASSERT_EQ(readValue(key, value.name.c_str(), &type, &data), ERROR_SUCCESS);
        EXPECT_EQ(type, value.type);
        EXPECT_EQ(data, value.data);
    }
    RegCloseKey(key);
}

// One call for the deepest key has to make each missing key above it. The second call differs only
// in case, so it must report an existing key and not add a second one.
TEST_F(UserRegistry, CreateMakesParentsAndTellsWhetherTheKeyIsNew) {
    DWORD disposition = 0;
    RegCloseKey(createKey(L"SOFTWARE\\Tarsek\\Tarsek Music\\WindowPos", KEY_WRITE, &disposition));
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    RegCloseKey(createKey(L"software\\tarsek\\tarsek music\\windowpos", KEY_READ, &disposition));
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    HKEY parent = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Tarsek", 0, KEY_READ, &parent), ERROR_SUCCESS);
    RegCloseKey(parent);
}

// The keys are made in the order Zeta, alpha, ZETA. The third call finds the first key, so the
// spelling Zeta stays and is listed once, and Inner is left out because it lies a level deeper.
// The order ignores case too: by character code 'Z' (0x5A) would come before 'a' (0x61).
TEST_F(UserRegistry, EnumerationListsDirectSubKeysOnceAsFirstSpelt) {
    RegCloseKey(createKey(L"SOFTWARE\\Tarsek\\Zeta\\Inner", KEY_WRITE));
    RegCloseKey(createKey(L"SOFTWARE\\Tarsek\\alpha", KEY_WRITE));
    RegCloseKey(createKey(L"software\\tarsek\\ZETA", KEY_WRITE));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Tarsek", 0, KEY_READ, &key), ERROR_SUCCESS);
    std::vector<std::wstring> names;
    LSTATUS status = ERROR_SUCCESS;
    for (DWORD index = 0; status == ERROR_SUCCESS; ++index) {
        wchar_t name[32];
        // Goes in as the buffer's capacity and comes back as the length of the name without its
        // null, so it must be set anew for each index. Otherwise a name longer than the one before
        // would not fit.
        DWORD length = 32;
        status = RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_SUCCESS) names.emplace_back(name, length);
    }
    EXPECT_EQ(status, ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"alpha", L"Zeta"}));
    RegCloseKey(key);
}

// Opening for reading must not have creation as a side effect: neither the key nor even the
// store's folder may appear.
TEST_F(UserRegistry, ReadingAMissingKeyFindsNothingAndWritesNothing) {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, programKeyPath, 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);
    EXPECT_FALSE(std::filesystem::exists(storeFolder()));
}

TEST_F(UserRegistry, QueryAnswersSizeProbeShortBufferAndMissingValue) {
    HKEY key = createKey(programKeyPath);
    const std::vector<BYTE> data(40, 7);
    ASSERT_EQ(setValue(key, L"X", REG_BINARY, data), ERROR_SUCCESS);

    DWORD size = 0;
    DWORD type = REG_NONE;
    // With no buffer the call is a size probe, which succeeds and fills in the size and type.
    EXPECT_EQ(RegQueryValueExW(key, L"X", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 40u);
    EXPECT_EQ(type, REG_BINARY);

    // Zeroed, while the stored bytes are all 7, so a partial copy would show in the first byte.
    BYTE small[10] = {};
    size = sizeof small;
    EXPECT_EQ(RegQueryValueExW(key, L"X", nullptr, nullptr, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 40u);
    EXPECT_EQ(small[0], 0) << "nothing copied into a short buffer";

    // The failed call left 40 here. Passing that on would claim four times the room that `small`
    // has.
    size = sizeof small;
    EXPECT_EQ(RegQueryValueExW(key, L"Y", nullptr, nullptr, small, &size), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

// Rights belong to the handle and are fixed when it is opened: the same key refuses a write
// through `reader` and takes it through `writer`.
TEST_F(UserRegistry, HandleAccessRightsAreEnforced) {
    RegCloseKey(createKey(programKeyPath));
    const std::vector<BYTE> one = {'1'};
    HKEY reader = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, programKeyPath, 0, KEY_READ, &reader), ERROR_SUCCESS);
    EXPECT_EQ(setValue(reader, L"X", REG_BINARY, one), ERROR_ACCESS_DENIED);
    // X does not exist yet, and the answer is still access denied and not file not found, so the
    // rights are checked before the value is looked up.
    EXPECT_EQ(RegDeleteValueW(reader, L"X"), ERROR_ACCESS_DENIED);
    HKEY child = nullptr;
    EXPECT_EQ(RegCreateKeyExW(reader, L"Child", 0, nullptr, 0, KEY_READ, nullptr, &child, nullptr), ERROR_ACCESS_DENIED);
    RegCloseKey(reader);

    HKEY writer = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, programKeyPath, 0, KEY_SET_VALUE, &writer), ERROR_SUCCESS);
    EXPECT_EQ(setValue(writer, L"X", REG_BINARY, one), ERROR_SUCCESS);
    DWORD size = 0;
    // KEY_SET_VALUE does not include the right to query, so even a size probe of the value just
    // written is refused.
    EXPECT_EQ(RegQueryValueExW(writer, L"X", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
    RegCloseKey(writer);
}

TEST_F(UserRegistry, DeletedValueStaysDeletedAfterReload) {
    HKEY key = createKey(programKeyPath);
    ASSERT_EQ(setValue(key, L"Y", REG_BINARY, {1}), ERROR_SUCCESS);
    // Deleted under another letter case than it was stored with. The second deletion shows that
    // the value is gone at once, and the reload that it is gone from the file as well.
    EXPECT_EQ(RegDeleteValueW(key, L"y"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(key, L"Y"), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
    reload();
    key = createKey(programKeyPath, KEY_READ);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(key, L"Y", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

TEST_F(UserRegistry, KeyDeletionNeedsALeafAndInvalidatesItsHandles) {
    HKEY leaf = createKey(L"SOFTWARE\\Tarsek\\Tarsek Music\\WindowPos");
    // This key still has WindowPos below it. Deletion is refused and does not take the subtree
    // along.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, L"SOFTWARE\\Tarsek\\Tarsek Music"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, L"SOFTWARE\\Tarsek\\Nothing"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, L"SOFTWARE\\Tarsek\\Tarsek Music\\WindowPos"), ERROR_SUCCESS);

    DWORD size = 0;
    // Left was never stored, yet the answer is key deleted and not file not found: the state of
    // the handle's key is checked before the value. A write is refused likewise, so an old handle
    // cannot bring the key back.
    EXPECT_EQ(RegQueryValueExW(leaf, L"Left", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
    EXPECT_EQ(setValue(leaf, L"Left", REG_DWORD, {0, 0, 0, 0}), ERROR_KEY_DELETED);
    // A handle to a deleted key still counts as open and has to be closed, or TearDown reports it.
    RegCloseKey(leaf);
    reload();
    HKEY gone = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Tarsek\\Tarsek Music\\WindowPos", 0, KEY_READ, &gone),
              ERROR_FILE_NOT_FOUND);
}

// A closed handle must be recognised as such on a second close and on a query. The predefined root
// is different: closing it succeeds although no test ever opened it.
TEST_F(UserRegistry, ClosedHandleIsInvalid) {
    HKEY key = createKey(programKeyPath);
    EXPECT_EQ(Win32::openRegistryHandleCount(), 1u);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(key, L"X", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
}

TEST_F(UserRegistry, WritesLeaveOnlyTheStoreFileWithOwnerOnlyPermissions) {
    // With the mask cleared, the modes seen below are the ones the layer asked for. A mask such as
    // 077 would turn a careless 0666 into 0600 and hide the mistake.
    const mode_t previousMask = umask(0);
    HKEY key = createKey(programKeyPath);
    // Several writes in a row, so that a helper file left behind by any of them would show up in
    // the folder listing.
    for (int i = 0; i < 5; ++i) ASSERT_EQ(setValue(key, L"Counter", REG_DWORD, {BYTE(i), 0, 0, 0}), ERROR_SUCCESS);
    RegCloseKey(key);
    umask(previousMask);

    EXPECT_EQ(namesIn(storeFolder()), std::set<std::string>{"registry"});

    struct stat st {};
    ASSERT_EQ(stat(storeFile().c_str(), &st), 0);
    // st_mode also carries the file type, which the 0777 mask removes before the comparison.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(storeFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(folder_.file("config").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// One way for a store file to be broken: `text` is the whole content of the file, `name` becomes
// part of the test's name.
struct Damage {
    const char* name;
    std::string text;
};

// Googletest finds this by argument lookup and prints the short name in failure messages in place
// of the raw bytes.
void PrintTo(const Damage& c, std::ostream* out) { *out << c.name; }

class DamagedStore : public UserRegistry, public testing::WithParamInterface<Damage> {};

// The first open meets the damage, moves the file to registry.bad and reports it. Calls after that
// work on an empty store, so the key can be created and written. The second reload shows that the
// new file is sound, and the last check that neither the write nor the reload touched the copy.
TEST_P(DamagedStore, IsSetAsideReportedOnceAndReplacedByTheNextWrite) {
    std::filesystem::create_directories(storeFolder());
    Win32Test::writeText(storeFile(), GetParam().text);
    reload();

    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, programKeyPath, 0, KEY_READ, &key), ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(Win32Test::readText(storeFile() + ".bad"), GetParam().text) << "the damaged file is kept as it was";

    key = createKey(programKeyPath);
    EXPECT_EQ(setValue(key, L"X", REG_BINARY, {'1'}), ERROR_SUCCESS);
    RegCloseKey(key);
    reload();
    key = createKey(programKeyPath, KEY_READ);
    DWORD type = 0;
    std::vector<BYTE> data;
    EXPECT_EQ(readValue(key, L"X", &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(data, std::vector<BYTE>{'1'});
    RegCloseKey(key);
    EXPECT_EQ(Win32Test::readText(storeFile() + ".bad"), GetParam().text);
}

// The smallest store with a value: a header with the version, `key` lines with a path, and `value`
// lines with type, data in hex and name that belong to the key above them. The number after `end`
// counts the key and value records, here two keys and one value, so 3; the header and the end line
// are not counted.
const std::string validStore =
    "TarsekRegistry 1\nkey \nkey SOFTWARE\nvalue 3 31 X\nend 3\n";

// Where a record count is not itself the fault, it is kept right, so that a case fails for its own
// reason: OddHexData has one key and one value, `end 2`, and only the three digits 313 are wrong.
// TruncatedMidLine drops the last three characters and so ends in a bare `end`. In InvalidUtf8Name
// the byte C3 needs a continuation byte from 80 to BF, and 28 is none. The first literal is split
// because the E of ELF would otherwise be read as a further hex digit of \x7f.
INSTANTIATE_TEST_SUITE_P(
    Damages, DamagedStore,
    testing::Values(Damage{"Garbage", "\x7f" "ELF\x01\x02 not a registry"}, Damage{"Empty", ""},
                    Damage{"TruncatedBeforeEnd", validStore.substr(0, validStore.find("end"))},
                    Damage{"TruncatedMidLine", validStore.substr(0, validStore.size() - 3)},
                    Damage{"WrongRecordCount", "TarsekRegistry 1\nkey \nend 5\n"},
                    Damage{"OddHexData", "TarsekRegistry 1\nkey \nvalue 3 313 X\nend 2\n"},
                    Damage{"ValueBeforeAnyKey", "TarsekRegistry 1\nvalue 3 31 X\nend 1\n"},
                    Damage{"UnknownVersion", "TarsekRegistry 2\nkey \nend 1\n"},
                    Damage{"EmptyPathComponent", "TarsekRegistry 1\nkey A\\\\B\nend 1\n"},
                    Damage{"InvalidUtf8Name", "TarsekRegistry 1\nkey \nvalue 3 31 \xC3\x28\nend 2\n"},
                    Damage{"LinesAfterEnd", "TarsekRegistry 1\nkey \nend 1\nkey X\n"}),
    [](const testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

// A store damaged at start after start: each start keeps its damaged file in place of the copy
// kept before, and the registry is written on. Copies kept under ever new names took the last of
// them at the hundredth start, after which no start could set its damage aside nor write at all.
TEST_F(UserRegistry, OnlyTheNewestDamagedStoreIsKeptAndEveryDamagedStartStillWrites) {
    std::filesystem::create_directories(storeFolder());
    // What an earlier version kept, one copy of it a folder.
    Win32Test::writeText(storeFile() + ".bad-1", "kept by an earlier version");
    // A folder that is not empty, so removing it takes a recursive delete. A plain remove would
    // fail and leave it in the final listing.
    std::filesystem::create_directories(storeFile() + ".bad-2/occupied");
    // Runs past the hundredth start, where numbered copies would have run out.
    for (int start = 1; start <= 105; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        // The text has one key record but claims at least two, so it is damaged at every start.
        // The number also differs each time, which lets the check below tell this start's copy
        // from the previous one.
        const std::string damage = "TarsekRegistry 1\nkey \nend " + std::to_string(start + 1) + "\n";
        Win32Test::writeText(storeFile(), damage);
        reload();
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, programKeyPath, 0, KEY_READ, &key), ERROR_REGISTRY_CORRUPT);
        ASSERT_EQ(Win32Test::readText(storeFile() + ".bad"), damage) << "the newest damage is kept";
        key = createKey(programKeyPath);
        // The status is kept and checked only after the key is closed, since a failing ASSERT
        // leaves the test at once and would leak the handle.
        const LSTATUS written = setValue(key, L"X", REG_BINARY, {'1'});
        RegCloseKey(key);
        ASSERT_EQ(written, ERROR_SUCCESS);
    }
    // The old numbered leftovers must be gone too, both the file and the folder.
    EXPECT_EQ(namesIn(storeFolder()), (std::set<std::string>{"registry", "registry.bad"}));
}

// What the layer told of the files it set aside.
std::vector<Win32::DamagedFile::Notice> g_notices;
void recordNotice(const Win32::DamagedFile::Notice& notice) { g_notices.push_back(notice); }

TEST_F(UserRegistry, AFileDamagedAfterItWasReadLeavesTheStoreEmptyAndIsToldWhereItIsKept) {
    // The vector outlives the test, so notices of an earlier run in the same process would spoil
    // the counts below.
    g_notices.clear();
    Win32::DamagedFile::setReporter(&recordNotice);
    HKEY key = createKey(programKeyPath);
    ASSERT_EQ(setValue(key, L"X", REG_BINARY, {'o', 'l', 'd'}), ERROR_SUCCESS);
    DWORD type = 0;
    std::vector<BYTE> data;
    // Makes sure that the layer has the store loaded and serves X from it before the file is
    // spoilt behind its back.
    ASSERT_EQ(readValue(key, L"X", &type, &data), ERROR_SUCCESS);
    Win32Test::writeText(storeFile(), "damaged by another program");

    EXPECT_EQ(readValue(key, L"X", &type, &data), ERROR_REGISTRY_CORRUPT) << "the call that finds it says so";
    ASSERT_EQ(g_notices.size(), 1u);
    EXPECT_EQ(g_notices[0].store, "registry");
    EXPECT_EQ(g_notices[0].file, storeFile());
    EXPECT_EQ(g_notices[0].keptAs, storeFile() + ".bad");
    // Nothing loaded before is served any more, nor written back by the next write.
    EXPECT_EQ(readValue(key, L"X", &type, &data), ERROR_KEY_DELETED);
    RegCloseKey(key);
    // The old handle's key went with the discarded content, so the key has to be created again
    // before anything can be written.
    key = createKey(programKeyPath);
    EXPECT_EQ(setValue(key, L"Y", REG_BINARY, {'n'}), ERROR_SUCCESS);
    EXPECT_EQ(readValue(key, L"X", &type, &data), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
    reload();
    key = createKey(programKeyPath, KEY_READ);
    EXPECT_EQ(readValue(key, L"X", &type, &data), ERROR_FILE_NOT_FOUND) << "the new file holds no older value";
    EXPECT_EQ(readValue(key, L"Y", &type, &data), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(g_notices.size(), 1u) << "told once";
    // The reporter is set for the whole process, so it is taken out again before other tests
    // damage stores of their own.
    Win32::DamagedFile::setReporter(nullptr);
}

// Holds the writers' lock the way another process would: the lock on the store's folder.
class FolderLock {
public:
    // A flock lock belongs to the open file description, not to the process. The layer opens the
    // folder for itself, so this lock blocks it although both run in the same process.
    explicit FolderLock(const std::string& folder) : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY)) {
        EXPECT_EQ(flock(fd_, LOCK_EX), 0);
    }
    ~FolderLock() { release(); }
    // Closing the only descriptor gives up the lock. Setting it to -1 lets the destructor run
    // after an explicit release without closing a number that may by then belong to another file.
    void release() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// Whether some process waits for a lock on the file system object `path` (the kernel lists each
// waiter with "->" in /proc/locks, naming the object by device and inode).
bool someoneWaitsToLock(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    // The inode is the last part of the device:inode field and is followed by a space. With both
    // delimiters inode 42 is sought as ":42 " and does not match ":142 " or ":421 ".
    const std::string inode = ":" + std::to_string(st.st_ino) + " ";
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) return true;
    }
    return false;
}

TEST_F(UserRegistry, AReaderNeverSetsAsideAStoreAWriterPutInPlaceMeanwhile) {
    // The reader finds the store damaged while a writer holds the lock; the writer puts a good
    // store in place and lets go. The reader must read the good store, not move it aside.
    std::filesystem::create_directories(storeFolder());
    Win32Test::writeText(storeFile(), "damaged");
    reload();
    // Taken before the reader starts, so the reader cannot get the lock first and set the damaged
    // file aside before the good one is there.
    FolderLock writer(storeFolder());
    // Written by the reader thread and read here only after join(), so it needs no lock of its
    // own.
    LSTATUS readerStatus = ERROR_SUCCESS;
    std::thread reader([&] {
        HKEY key = nullptr;
        readerStatus = RegOpenKeyExW(HKEY_CURRENT_USER, programKeyPath, 0, KEY_READ, &key);
        if (readerStatus == ERROR_SUCCESS) RegCloseKey(key);
    });
    // Waits until the kernel shows the reader blocked, which proves that it has already seen the
    // damaged file. A fixed sleep could let the good store arrive before the reader looked. The
    // deadline keeps a reader that never waits from hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool waiting = false;
    while (!(waiting = someoneWaitsToLock(storeFolder())) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Must not be an ASSERT: returning here would destroy a thread that is still joinable, and
    // that ends the process.
    EXPECT_TRUE(waiting) << "the reader did not wait for the writers' lock within 10 s";

    Win32::RegistryTree good;
    good.create(L"SOFTWARE\\Tarsek\\Tarsek Music");
    // Written beside the store and renamed over it, so that a reader finds either the old or the
    // new file whole and never a half-written one.
    Win32Test::writeText(storeFile() + ".new", *Win32::RegistryFile::serialise(good));
    std::filesystem::rename(storeFile() + ".new", storeFile());
    // Has to come before join(), because the reader is waiting for this very lock.
    writer.release();
    reader.join();

    EXPECT_EQ(readerStatus, ERROR_SUCCESS);
    EXPECT_EQ(Win32Test::readText(storeFile()), *Win32::RegistryFile::serialise(good));
    EXPECT_FALSE(std::filesystem::exists(storeFile() + ".bad"));
}

// When the copy cannot be made, the damaged file is the only trace of the user's data. So, unlike
// a store that was set aside, this one is reported by each call, for opening, creating and writing
// alike, and the file stays byte for byte as it was.
TEST_F(UserRegistry, DamagedStoreThatCannotBeSetAsideIsNeverOverwritten) {
    std::filesystem::create_directories(storeFolder());
    // A file system mounted where the copy goes: nothing is moved onto it, nor is it removed.
    Vorlyn::Fixture::SmallFileSystem occupied(storeFile() + ".bad", "64k");
    ASSERT_TRUE(occupied.problem().empty()) << occupied.problem();
    const std::string damage = "TarsekRegistry 1\nkey \nvalue 3 31";
    Win32Test::writeText(storeFile(), damage);
    reload();

    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"", 0, KEY_ALL_ACCESS, &key), ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, programKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_REGISTRY_CORRUPT);
    const std::vector<BYTE> one = {'1'};
    // Writes straight to the predefined root, which needs no opened key, so this path must check
    // the store for itself.
    EXPECT_EQ(RegSetValueExW(HKEY_CURRENT_USER, L"X", 0, REG_BINARY, one.data(), 1), ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(Win32Test::readText(storeFile()), damage);
}

TEST_F(UserRegistry, ChangesWrittenByAnotherProcessAreSeenAndKept) {
    HKEY key = createKey(programKeyPath);
    ASSERT_EQ(setValue(key, L"Mine", REG_BINARY, {'1'}), ERROR_SUCCESS);

    // Another process replaces the file (as this layer does: a new file renamed over the old).
    Win32::RegistryTree other;
    Win32::RegistryKey& theirs = other.create(L"SOFTWARE\\Tarsek\\Tarsek Music");
    // Values are filed under the lower-case name, while the record keeps the spelling. Code that
    // fills a tree by hand has to do the same folding, or lookups through the API miss the value.
    theirs.values[L"mine"] = Win32::RegistryValue{L"Mine", REG_BINARY, {'0'}};
    theirs.values[L"theirs"] = Win32::RegistryValue{L"Theirs", REG_BINARY, {'2'}};
    Win32Test::writeText(storeFile() + ".other", *Win32::RegistryFile::serialise(other));
    std::filesystem::rename(storeFile() + ".other", storeFile());

    DWORD type = 0;
    std::vector<BYTE> data;
    // The handle was opened before the file was replaced and still works: it finds its key in the
    // new content and reads '0', not the '1' it had written.
    ASSERT_EQ(readValue(key, L"Mine", &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(data, std::vector<BYTE>{'0'});
    // The write has to start from the other process's content. Writing out the tree as this handle
    // first knew it would drop Theirs.
    ASSERT_EQ(setValue(key, L"Later", REG_BINARY, {'3'}), ERROR_SUCCESS);
    RegCloseKey(key);

    reload();
    key = createKey(programKeyPath, KEY_READ);
    EXPECT_EQ(readValue(key, L"Theirs", &type, &data), ERROR_SUCCESS) << "a write does not drop the other process's value";
    EXPECT_EQ(readValue(key, L"Later", &type, &data), ERROR_SUCCESS);
    RegCloseKey(key);
}

// Each write replaces the whole file, so two writers that start from the same content would lose
// one of the changes. Six threads with 15 values each must leave all 90.
TEST_F(UserRegistry, ConcurrentWritersLoseNothing) {
    constexpr int threads = 6;
    constexpr int valuesEach = 15;
    // The threads only open the key, so it must exist before they start.
    RegCloseKey(createKey(programKeyPath));
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([t] {
            HKEY key = nullptr;
            ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, programKeyPath, 0, KEY_WRITE, &key), ERROR_SUCCESS);
            for (int i = 0; i < valuesEach; ++i) {
                const std::wstring name = L"v" + std::to_wstring(t) + L"_" + std::to_wstring(i);
                // Differs for each value: t * 15 + i runs from 0 to 89 and fits a byte, so a
                // mix-up between names shows as well as a loss.
                const BYTE data = BYTE(t * valuesEach + i);
                EXPECT_EQ(RegSetValueExW(key, name.c_str(), 0, REG_BINARY, &data, 1), ERROR_SUCCESS);
            }
            RegCloseKey(key);
        });
    }
    for (std::thread& writer : writers) writer.join();

    // Makes the check read the file and not what the writers left in memory.
    reload();
    HKEY key = createKey(programKeyPath, KEY_READ);
    for (int t = 0; t < threads; ++t) {
        for (int i = 0; i < valuesEach; ++i) {
            const std::wstring name = L"v" + std::to_wstring(t) + L"_" + std::to_wstring(i);
            BYTE data = 0;
            DWORD size = 1;
            ASSERT_EQ(RegQueryValueExW(key, name.c_str(), nullptr, nullptr, &data, &size), ERROR_SUCCESS);
            EXPECT_EQ(data, BYTE(t * valuesEach + i));
        }
    }
    RegCloseKey(key);
}

TEST_F(UserRegistry, InjectedFaultIsAnsweredAndNothingIsStored) {
    HKEY key = createKey(programKeyPath);
    {
        // The fault holds only inside this block. The key is created before it and the query comes
        // after it, so both meet the real store.
        Win32::ScopedFactSources scope(Win32Test::sourcesWith([](Win32::FactSources& s) {
            s.registryFault = [](const Win32::RegistryAccess& call) -> std::optional<LSTATUS> {
                // Answers only for setting a value under the current user. An empty optional lets
                // every other call go on as usual.
                if (call.operation == Win32::RegistryOperation::SetValue && call.root == HKEY_CURRENT_USER) return ERROR_DISK_FULL;
                return std::nullopt;
            };
        }));
        EXPECT_EQ(setValue(key, L"X", REG_BINARY, {'1'}), ERROR_DISK_FULL);
    }
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(key, L"X", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

// Sets a variable for the length of a scope, or removes it if `value` is null, and puts the
// earlier state back at the end, including that it was not set at all. `name` is kept as a pointer
// and must outlive the object; the tests pass literals.
class EnvironmentVariable {
public:
    EnvironmentVariable(const char* name, const char* value) : name_(name) {
        // Copied into a string, since the memory getenv points to may be changed by the setenv or
        // unsetenv below.
        if (const char* old = getenv(name)) previous_ = old;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~EnvironmentVariable() {
        if (previous_) {
            setenv(name_, previous_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> previous_;
};

TEST(UserRegistryLocation, IsUnderTheUsersConfigurationFolder) {
    {
        EnvironmentVariable config("XDG_CONFIG_HOME", "/srv/cfg");
        Win32::setUserRegistryFile("");
        EXPECT_EQ(Win32::userRegistryFile(), "/srv/cfg/Tarsek/registry");
    }
    {
        // A relative XDG_CONFIG_HOME is passed over in favour of .config under HOME. Used as it
        // stands, the store's place would depend on the working directory.
        EnvironmentVariable config("XDG_CONFIG_HOME", "relative/cfg");
        EnvironmentVariable home("HOME", "/home/listener");
        Win32::setUserRegistryFile("");
        EXPECT_EQ(Win32::userRegistryFile(), "/home/listener/.config/Tarsek/registry");
    }
    Win32::setUserRegistryFile("/tmp/elsewhere/registry");
    EXPECT_EQ(Win32::userRegistryFile(), "/tmp/elsewhere/registry");
    Win32::setUserRegistryFile("");
}

TEST(RegistryFile, AwkwardPathsAndNamesRoundTrip) {
    Win32::RegistryTree tree;
    // The name contains a literal %20, so the percent sign must itself be escaped when written.
    // Otherwise it would come back as a space.
    Win32::RegistryKey& key = tree.create(L"A key\\with %20 escapes\\\u00e9\u00e8 \U0001F3B5");
    key.values[L"line\nbreak"] = Win32::RegistryValue{L"Line\nBreak", REG_SZ, {1, 0, 0, 0, 0, 0, 0, 0}};
    key.values[L""] = Win32::RegistryValue{L"", REG_BINARY, {}};
    // The spaces at both ends must not be trimmed by the parser, and the type is one that has no
    // name, so types have to be kept as plain 32-bit numbers.
    key.values[L" trailing "] = Win32::RegistryValue{L" trailing ", 0xFFFFFFFF, {0xAB}};
    const auto text = Win32::RegistryFile::serialise(tree);
    ASSERT_TRUE(text);
    const auto parsed = Win32::RegistryFile::parse(*text);
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(*parsed == tree);
}

// A store file cut short anywhere (a full disk, a copy interrupted) must not load as a smaller
// store: that would silently lose the values after the cut.
TEST(RegistryFile, EveryTruncationIsDetected) {
    Win32::RegistryTree tree;
    Win32::RegistryKey& key = tree.create(L"SOFTWARE\\Tarsek\\Tarsek Music");
    key.values[L"x"] = Win32::RegistryValue{L"X", REG_BINARY, {1, 2, 3}};
    key.values[L"left"] = Win32::RegistryValue{L"Left", REG_DWORD, {0x9C, 0xFF, 0xFF, 0xFF}};
    const std::string text = *Win32::RegistryFile::serialise(tree);
    // Runs from the empty text up to all but the last character, so even a store that lacks only
    // its final line break is refused.
    for (size_t length = 0; length < text.size(); ++length) {
        EXPECT_FALSE(Win32::RegistryFile::parse(text.substr(0, length))) << "cut at " << length;
    }
    // The whole text must parse, or the loop above would also pass with a parser that refuses
    // everything.
    EXPECT_TRUE(Win32::RegistryFile::parse(text));
}

TEST(RegistryFile, DamagedBytesNeverBreakTheParser) {
    Win32::RegistryTree tree;
    tree.create(L"A\\B").values[L"v"] = Win32::RegistryValue{L"V", REG_SZ, {0x41, 0, 0, 0, 0, 0, 0, 0}};
    const std::string text = *Win32::RegistryFile::serialise(tree);
    for (size_t at = 0; at < text.size(); ++at) {
        // Each byte is changed in four ways: 0x01 turns '2' into '3', 0x20 switches the case of a
        // letter, 0x80 leaves ASCII, and 0xFF inverts every bit. Some results are still valid
        // stores, so the test does not demand a refusal.
        for (unsigned char flip : {0x01, 0x20, 0x80, 0xFF}) {
            std::string damaged = text;
            damaged[at] = static_cast<char>(damaged[at] ^ flip);
            // Whatever it makes of the bytes, what it accepts must be a store it can write again.
            if (const auto parsed = Win32::RegistryFile::parse(damaged)) {
                const auto again = Win32::RegistryFile::serialise(*parsed);
                ASSERT_TRUE(again);
                EXPECT_TRUE(Win32::RegistryFile::parse(*again));
            }
        }
    }
}

}  // namespace
