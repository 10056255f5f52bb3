/*
 * Checks the sealing of data under a per-user key file and the encryption of memory in place. The
 * fixture puts the key file into a temporary folder, and its two helpers turn the blob calls into
 * plain values, so a test can seal, change the blob, the entropy or the key file, and open again.
 * Setting the key file's path makes the next call read the key anew, and the tests rely on this
 * wherever they put a damaged key on disk. What the code reports about such a key is gathered in a
 * global list. The memory tests need no key file and run without the fixture.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "FactSourcesAndFiles.h"
#include "win32/Windows.h"
#include "win32/base/DamagedFile.h"
#include "win32/crypto/CryptFaults.h"

namespace {

using Bytes = std::vector<BYTE>;

// gtest builds a new fixture object for each test, so each one starts with an empty folder and
// without a key; the first call that seals has to make it.
class DataProtection : public testing::Test {
protected:
    // The folders config/Tarsek do not exist at this point, so sealing must create them along with
    // the key.
    void SetUp() override { Win32::setDataProtectionKeyFile(folder_.file("config/Tarsek/protection.key")); }
    // The path is state of the whole process and outlives the fixture, so it is replaced before
    // folder_ removes the files it points to.
    void TearDown() override { Win32::setDataProtectionKeyFile(""); }

    // The blob, or empty with the last error in `error`.
    static Bytes protect(const std::string& text, const std::string& entropy, DWORD* error = nullptr) {
        // DATA_BLOB has one non-const pointer for input and output alike, so the const of the text
        // must be cast away.
        DATA_BLOB in{static_cast<DWORD>(text.size()), reinterpret_cast<BYTE*>(const_cast<char*>(text.data()))};
        DATA_BLOB extra{static_cast<DWORD>(entropy.size()), reinterpret_cast<BYTE*>(const_cast<char*>(entropy.data()))};
        DATA_BLOB out{0, nullptr};
        if (!CryptProtectData(&in, nullptr, &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
            // Read straight after the failed call, before another call can replace the last error.
            if (error) *error = GetLastError();
            return {};
        }
        // The output buffer belongs to the caller: its bytes are copied into the vector first and
        // then given back with LocalFree.
        Bytes blob(out.pbData, out.pbData + out.cbData);
        LocalFree(out.pbData);
        return blob;
    }

    // The text, or "(failed <code>)".
    static std::string unprotect(Bytes blob, const std::string& entropy) {
        // The blob is taken by value, so its data() is writable and needs no cast here.
        DATA_BLOB in{static_cast<DWORD>(blob.size()), blob.data()};
        DATA_BLOB extra{static_cast<DWORD>(entropy.size()), reinterpret_cast<BYTE*>(const_cast<char*>(entropy.data()))};
        DATA_BLOB out{0, nullptr};
        // Starts as a pointer that is not null, so that the check below proves that the call
        // itself wrote null for a blob sealed without a description. It is never dereferenced.
        LPWSTR description = reinterpret_cast<LPWSTR>(&in);
        if (!CryptUnprotectData(&in, &description, &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
            return "(failed " + std::to_string(GetLastError()) + ")";
        EXPECT_EQ(description, nullptr);
        std::string text(reinterpret_cast<char*>(out.pbData), out.cbData);
        LocalFree(out.pbData);
        return text;
    }

    Win32Test::TemporaryFolder folder_;
};

// Seals one text, opens it once to show that the blob is good, then asks again with something
// changed each time. Every refusal gives the same ERROR_INVALID_DATA, so a caller cannot tell a
// wrong key from a damaged blob.
TEST_F(DataProtection, OpensOnlyUnderTheSameUserKeyAndEntropyAndUnchanged) {
    const std::string entropy(32, '\x5a');
    const Bytes blob = protect("device token", entropy);
    ASSERT_FALSE(blob.empty());
    EXPECT_EQ(std::string(blob.begin(), blob.end()).find("device token"), std::string::npos) << "the text is sealed";
    EXPECT_NE(protect("device token", entropy), blob) << "every blob has its own nonce";
    EXPECT_EQ(unprotect(blob, entropy), "device token");
    EXPECT_EQ(unprotect(protect("", entropy), entropy), "");

    Bytes changed = blob;
    // Flips the lowest bit of the middle byte; a single changed bit must be enough for a refusal.
    changed[changed.size() / 2] ^= 1;
    const std::string invalid = "(failed " + std::to_string(ERROR_INVALID_DATA) + ")";
    // All rows but the last change one thing about a blob that opened above, so the refusal comes
    // from that change alone. The last row is 40 bytes that were never sealed.
    const struct {
        const char* name;
        Bytes blob;
        std::string entropy;
    } refused[] = {
        {"other entropy", blob, std::string(32, '\x5b')},
        {"no entropy", blob, ""},
        {"a changed byte", changed, entropy},
        {"cut short", Bytes(blob.begin(), blob.begin() + 20), entropy},
        {"not a blob", Bytes(40, 7), entropy},
    };
    for (const auto& c : refused)
        EXPECT_EQ(unprotect(c.blob, c.entropy), invalid) << c.name;

    struct stat st {};
    // The calls above made the key file. Masking with 0777 drops the file type bits and leaves the
    // permissions: read and write for the owner, nothing for others. The size shows that the file
    // holds the 32 key bytes and nothing else.
    ASSERT_EQ(::stat(Win32::dataProtectionKeyFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);

    // No key lies under this path, so the blob meets a key file other than the one it was sealed
    // under, while its entropy is still right.
    Win32::setDataProtectionKeyFile(folder_.file("another-user/protection.key"));
    EXPECT_EQ(unprotect(blob, entropy), invalid) << "another user's key";
}

// A regular file stands where the key's folder would have to be, so nothing can be created below
// it. Permission bits play no part in this, so the test gives the same result for root.
TEST_F(DataProtection, AKeyFileThatCannotBeMadeRefusesEveryCall) {
    const std::string regular = folder_.file("file");
    Win32Test::writeText(regular, "x");
    Win32::setDataProtectionKeyFile(regular + "/protection.key");
    DWORD error = 0;
    EXPECT_TRUE(protect("value", "", &error).empty());
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // The file that is in the way must not be removed or overwritten to make room for the key.
    EXPECT_EQ(Win32Test::readText(regular), "x");
}

// Filled by recordNotice while it is the reporter. The list is cleared before each case, so its
// size counts the notices of that case alone.
std::vector<Win32::DamagedFile::Notice> g_notices;
void recordNotice(const Win32::DamagedFile::Notice& notice) { g_notices.push_back(notice); }

// A damaged key would refuse every later value for ever: it is kept aside (in place of the copy
// kept before), a new key made, and whoever listens is told where the old one lies.
TEST_F(DataProtection, ADamagedOrExposedKeyFileIsSetAsideAndReplaced) {
    g_notices.clear();
    Win32::DamagedFile::setReporter(&recordNotice);
    const std::string keyFile = folder_.file("config/Tarsek/protection.key");
    // Two rules for a usable key: exactly 32 bytes, and no permission for anyone but the owner.
    // The first two rows miss the length from either side; 0640 and 0604 each add a single read
    // bit to 0600 on a key of the right length.
    const struct {
        const char* name;
        std::string bytes;
        mode_t mode;
        const char* reason;
    } cases[] = {
        {"one byte", "x", 0600, "not a key of 32 bytes"},
        {"33 bytes", std::string(33, 'k'), 0600, "not a key of 32 bytes"},
        {"readable by the group", std::string(32, 'g'), 0640, "open to other accounts"},
        {"readable by everyone", std::string(32, 'e'), 0604, "open to other accounts"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Win32::setDataProtectionKeyFile(keyFile);  // read afresh, as by a new process
        std::filesystem::create_directories(folder_.file("config/Tarsek"));
        Win32Test::writeText(keyFile, c.bytes);
        // From the second case on, the file already exists with the mode of the replaced key, and
        // truncating it keeps that mode, so the mode must be set explicitly.
        ASSERT_EQ(::chmod(keyFile.c_str(), c.mode), 0);
        // Cleared right before the call under test: the key is loaded by the first call that needs
        // it, not when the path is set, so the one notice expected must come from protect.
        g_notices.clear();

        // This one call finds the damaged file, moves it to the name ending in .bad, writes a new
        // key and seals with it. Opening the blob afterwards shows that the new key stays in use.
        const Bytes blob = protect("value", "");
        ASSERT_FALSE(blob.empty()) << "a new key seals again";
        EXPECT_EQ(unprotect(blob, ""), "value");
        ASSERT_EQ(g_notices.size(), 1u);
        EXPECT_EQ(g_notices[0].store, "protection key");
        EXPECT_EQ(g_notices[0].file, keyFile);
        EXPECT_EQ(g_notices[0].keptAs, keyFile + ".bad");
        EXPECT_EQ(g_notices[0].reason, c.reason);
        // The copy keeps the damaged bytes but not their mode: a key found with 0640 or 0604 lies
        // there with 0600.
        struct stat kept {};
        ASSERT_EQ(::stat((keyFile + ".bad").c_str(), &kept), 0);
        EXPECT_EQ(kept.st_mode & 0777, 0600u) << "no other account reads the damaged key";
        EXPECT_EQ(Win32Test::readText(keyFile + ".bad"), c.bytes) << "the newest damaged key is kept as it was";
        struct stat st {};
        ASSERT_EQ(::stat(keyFile.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_size, 32);
        // A second seal uses the replacement, so it must work without setting anything aside
        // again.
        EXPECT_FALSE(protect("again", "").empty());
        EXPECT_EQ(g_notices.size(), 1u) << "set aside once";
    }
    // The next test damages key files too; with the reporter still registered, its notices would
    // go on filling g_notices.
    Win32::DamagedFile::setReporter(nullptr);
}

// A key damaged at start after start: each start keeps its damaged key in place of the copy kept
// before, and seals with a new one. Copies kept under ever new names took the last of them at the
// hundredth start, after which no value could be sealed again.
TEST_F(DataProtection, OnlyTheNewestDamagedKeyIsKeptAndEveryDamagedStartStillSeals) {
    const std::string folder = folder_.file("config/Tarsek");
    const std::string keyFile = folder + "/protection.key";
    std::filesystem::create_directories(folder);
    // What an earlier version kept.
    Win32Test::writeText(keyFile + ".bad-1", "kept by an earlier version");
    // 105 starts go beyond the hundred named above, so a limit on the number of kept copies would
    // show up here.
    for (int start = 1; start <= 105; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        // The text has 22 to 24 characters, so it never has the length of a key, and its number
        // ties the kept copy to the start that damaged it.
        const std::string damage = "damaged key of start " + std::to_string(start);
        Win32Test::writeText(keyFile, damage);
        Win32::setDataProtectionKeyFile(keyFile);  // read afresh, as by a new process

        const Bytes blob = protect("value", "");
        ASSERT_FALSE(blob.empty()) << "a new key seals again";
        ASSERT_EQ(unprotect(blob, ""), "value");
        ASSERT_EQ(Win32Test::readText(keyFile + ".bad"), damage) << "the newest damaged key is kept";
    }
    // Directory iteration has no fixed order, so the names go into a set. The exact comparison
    // also shows that .bad-1 from before the first start is gone and that no temporary file was
    // left.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"protection.key", "protection.key.bad"}));
}

// Runs each size and flag through two interfaces to the same work: CryptProtectMemory answers with
// a BOOL and the last error, SystemFunction040 returns its NTSTATUS directly. Each row holds the
// expected answer of both.
TEST(MemoryProtection, EncryptsInPlaceForThisProcessInBlocksOf16) {
    // The size must be a multiple of 16: 0, 16 and 48 pass, 15 and 17 are refused. The
    // cross-process and same-logon flags are refused even with a good size.
    const struct {
        DWORD size;
        DWORD flags;
        LONG error;
        NTSTATUS status;
    } cases[] = {
        {0, CRYPTPROTECTMEMORY_SAME_PROCESS, ERROR_SUCCESS, STATUS_SUCCESS},
        {16, CRYPTPROTECTMEMORY_SAME_PROCESS, ERROR_SUCCESS, STATUS_SUCCESS},
        {48, CRYPTPROTECTMEMORY_SAME_PROCESS, ERROR_SUCCESS, STATUS_SUCCESS},
        {15, CRYPTPROTECTMEMORY_SAME_PROCESS, ERROR_INVALID_PARAMETER, STATUS_INVALID_PARAMETER},
        {17, CRYPTPROTECTMEMORY_SAME_PROCESS, ERROR_INVALID_PARAMETER, STATUS_INVALID_PARAMETER},
        {16, CRYPTPROTECTMEMORY_CROSS_PROCESS, ERROR_NOT_SUPPORTED, STATUS_NOT_SUPPORTED},
        {16, CRYPTPROTECTMEMORY_SAME_LOGON, ERROR_NOT_SUPPORTED, STATUS_NOT_SUPPORTED},
    };
    for (const auto& c : cases) {
        const std::string label = std::to_string(c.size) + " bytes, flags " + std::to_string(c.flags);
        Bytes original(c.size);
        // Gives each byte its own value, so bytes restored in the wrong place are noticed. The
        // product wraps in a BYTE: at index 47 it is 329, stored as 73.
        for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<BYTE>(i * 7);
        Bytes buffer = original;
        SetLastError(0);
        const BOOL protectedOk = CryptProtectMemory(buffer.data(), c.size, c.flags);
        EXPECT_EQ(protectedOk, c.error == ERROR_SUCCESS) << label;
        if (!protectedOk) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.error)) << label;
            EXPECT_EQ(buffer, original) << label << ": a refused call changes nothing";
        } else if (c.size > 0) {
            // An empty buffer cannot differ from its original, so this comparison is made only for
            // sizes above 0.
            EXPECT_NE(buffer, original) << label;
            EXPECT_TRUE(CryptUnprotectMemory(buffer.data(), c.size, c.flags)) << label;
            EXPECT_EQ(buffer, original) << label;
        }
        // The second interface gets its own copy of the plain bytes, whatever the first one did to
        // its buffer.
        Bytes older = original;
        EXPECT_EQ(SystemFunction040(older.data(), c.size, c.flags), c.status) << label;
        if (c.status == STATUS_SUCCESS) {
            EXPECT_EQ(SystemFunction041(older.data(), c.size, c.flags), STATUS_SUCCESS) << label;
            EXPECT_EQ(older, original) << label;
        }
    }
}

// Module names ignore case and may end in .dll, while function names must match in case and are
// found only in their own module: SystemFunction040 is in Advapi32 but not in crypt32.
TEST(MemoryProtection, FunctionsAreFoundByModuleAndNameAndCanBeMadeMissingOrFailing) {
    const struct {
        const wchar_t* module;
        const char* function;
        bool found;
    } lookups[] = {
        {L"crypt32", "CryptProtectMemory", true},     {L"CRYPT32.DLL", "CryptUnprotectMemory", true},
        {L"crypt32", "CryptProtectData", true},       {L"Advapi32", "SystemFunction040", true},
        {L"advapi32.dll", "SystemFunction041", true}, {L"crypt32", "SystemFunction040", false},
        {L"Advapi32", "cryptprotectmemory", false},
    };
    for (const auto& c : lookups) {
        HMODULE module = LoadLibraryW(c.module);
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(GetProcAddress(module, c.function) != nullptr, c.found) << c.function;
        if (!c.found) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND)) << c.function;
        }
    }
    EXPECT_EQ(LoadLibraryW(L"kernel32"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

    // Everything above needs both modules complete, so the faults come into force only after it.
    // The missing module is listed in lower case and asked for as Advapi32, so this match ignores
    // case as well.
    Win32::CryptFaults faults;
    faults.missingModules = {L"advapi32"};
    faults.missingFunctions = {"CryptProtectMemory"};
    // Asked for each memory call: a code makes the call fail with it, nullopt lets it do its work.
    faults.failure = [](Win32::CryptCall call) -> std::optional<LONG> {
        if (call == Win32::CryptCall::UnprotectMemory) return ERROR_ACCESS_DENIED;
        return std::nullopt;
    };
    Win32::ScopedCryptFaults scoped(faults);
    EXPECT_EQ(LoadLibraryW(L"Advapi32"), nullptr);
    HMODULE crypt32 = LoadLibraryW(L"crypt32");
    EXPECT_EQ(GetProcAddress(crypt32, "CryptProtectMemory"), nullptr);
    EXPECT_NE(GetProcAddress(crypt32, "CryptUnprotectMemory"), nullptr);
    Bytes buffer(16, 1);
    EXPECT_FALSE(CryptUnprotectMemory(buffer.data(), 16, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // The fault belongs to the operation and not to one function name, so the older entry point
    // fails too, and it hands back the chosen code unchanged.
    EXPECT_EQ(SystemFunction041(buffer.data(), 16, 0), ERROR_ACCESS_DENIED);
    EXPECT_EQ(buffer, Bytes(16, 1));
}

}  // namespace
