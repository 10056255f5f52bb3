// The keeper of the device credentials: which store is read and written when, the backup store,
// the PEM form of the key, and the stores it picks for the Windows version.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "CredentialsFixture.h"
#include "Util/src/KeyPem.h"
#include "platform/win32/crypto/CryptFaults.h"
#include "platform/win32/system/FactSources.h"
#include "platform/win32/system/VersionInfo.h"

using namespace Vorlyn;

namespace {

using Fixture::text;

using Fixture::LevelScope;

// The lines of the keeper, from its component on, in order.
QStringList keeperLines(const Fixture::LineCatcher& log) {
    // The search for " : " starts at the component's name, so a separator earlier in the line is
    // not taken, and the 3 added steps over the separator itself. Lines of other components are
    // dropped, which lets the tests compare whole lists.
    QStringList lines;
    for (const QString& line : log.lines) {
        const int at = line.indexOf(QLatin1String("DeviceCredentials line"));
        if (at >= 0)
            lines << line.mid(line.indexOf(QLatin1String(" : "), at) + 3);
    }
    return lines;
}

// Starts from the sources in force and replaces only the registry fault: setting a value is
// refused with ERROR_ACCESS_DENIED, while reads and deletions get no fault. The caller has to keep
// the result in a named variable, because a temporary would end with its statement.
Win32::ScopedFactSources refusingRegistryWrites() {
    Win32::FactSources sources = Win32::factSources();
    sources.registryFault = [](const Win32::RegistryAccess& access) -> std::optional<LSTATUS> {
        return access.operation == Win32::RegistryOperation::SetValue ? std::optional<LSTATUS>(ERROR_ACCESS_DENIED)
                                                                      : std::nullopt;
    };
    return Win32::ScopedFactSources(sources);
}

// The credentials are saved through a temporary keeper before the log catcher exists, so the lines
// of that save stay out of the exact lists below. Finding the credentials with doHasCredentials
// does not refill the volatile store: the first read after it still misses there.
TEST(DeviceCredentials, ReadsTheVolatileStoreFirstAndRefillsItFromTheRegistry) {
    Fixture::CredentialsProfile profile;
    DeviceCredentials().doSaveCredentials("token-1", kPemBeginLine + "key-1" + kPemEndLine);
    const LevelScope trace("trace");
    Fixture::LineCatcher log;
    DeviceCredentials keeper;  // a later process: the credentials are in the registry only
    EXPECT_TRUE(keeper.doHasCredentials());
    EXPECT_EQ(keeperLines(log), QStringList{"Found DeviceCredentials in persistent secure storage"});
    // The first pass misses the volatile store, reads the registry and refills, which logs two
    // lines. The second pass is served from the volatile store and logs one. With the line from
    // doHasCredentials that makes the four expected below.
    for (int read = 0; read < 2; ++read) {
        SecureByteArray token, key;
        keeper.doGetCredentials(token, key);
        EXPECT_EQ(text(token), "token-1");
        EXPECT_EQ(text(key), kPemBeginLine + "key-1" + kPemEndLine);
    }
    EXPECT_EQ(keeperLines(log), (QStringList{"Found DeviceCredentials in persistent secure storage",
                                             "Could not find credentials in volatile storage, checking persistent storage",
                                             "Found credentials in persistent storage.  Saving to volatile.",
                                             "Found credentials in volatile storage"}));
    EXPECT_TRUE(keeper.doHasCredentials());
    EXPECT_TRUE(log.lines.last().contains("Found DeviceCredentials in volatile secure storage"));
}

TEST(DeviceCredentials, NothingStoredIsReportedWithTheLengthsFound) {
    Fixture::CredentialsProfile profile;
    Fixture::LineCatcher log;
    DeviceCredentials keeper;
    EXPECT_FALSE(keeper.doHasCredentials());
    EXPECT_TRUE(log.any("No DeviceCredentials Found"));
    keeper.doSaveCredentials("", "key-1");  // an empty token deletes it
    SecureByteArray token, key;
    keeper.doGetCredentials(token, key);
    EXPECT_TRUE(token.isEmpty());
    // The key is stored although the token is empty, and it is stored wrapped, so the length in
    // the message is that of the PEM text and not the 5 characters of "key-1".
    const int keyLength = static_cast<int>(wrapKeyInPem("key-1").size());
    EXPECT_TRUE(log.any("Could not find credentials. oxuLength: 0, signingKeyLength: " + QString::number(keyLength)))
        << log.lines.join('\n').toStdString();
}

TEST(DeviceCredentials, WhenBothStoresRefuseTheBackupStoreKeepsTheCredentials) {
    Fixture::CredentialsProfile profile;
    Fixture::LineCatcher log;
    DeviceCredentials keeper;
    {
        // The registry refuses the write and the volatile store lacks CryptProtectMemory, so the
        // backup store is the only place left. Both faults last until the end of this block, so
        // the reads are served under them too.
        const auto registry = refusingRegistryWrites();
        Win32::CryptFaults faults;
        faults.missingFunctions = {"CryptProtectMemory"};
        Win32::ScopedCryptFaults scoped(faults);
        keeper.doSaveCredentials("token-1", "key-1");
        EXPECT_TRUE(log.any("Saving credentials to backup volatile secure storage"));
        EXPECT_TRUE(keeper.doHasCredentials());
        SecureByteArray token, key;
        keeper.doGetCredentials(token, key);
        EXPECT_EQ(text(token), "token-1");
        EXPECT_EQ(text(key), wrapKeyInPem("key-1"));
    }
    // Clearing has to empty the backup store as well; otherwise the credentials kept there would
    // still be found. The catcher has listened since before the save, so the last check covers the
    // saving, the reading and the clearing.
    keeper.doClearCredentials();
    EXPECT_FALSE(keeper.doHasCredentials());
    EXPECT_FALSE(log.any("token-1") || log.any("key-1"));
}

TEST(DeviceCredentials, ASecondSaveReplacesTheFirstEvenAfterItWasRead) {
    Fixture::CredentialsProfile profile;
    DeviceCredentials keeper;
    // Reading in every round matters: the volatile store has then already served the old pair when
    // the next save comes, and a stale copy would show up as the previous letter.
    for (const char* pair : {"A", "B", "C"}) {
        keeper.doSaveCredentials(std::string("token-") + pair, std::string("key-") + pair);
        SecureByteArray token, key;
        keeper.doGetCredentials(token, key);
        EXPECT_EQ(text(token), std::string("token-") + pair);
        EXPECT_EQ(text(key), wrapKeyInPem(std::string("key-") + pair));
    }
    keeper.doClearCredentials();
    EXPECT_FALSE(keeper.doHasCredentials());
    SecureByteArray token, key;
    keeper.doGetCredentials(token, key);
    EXPECT_TRUE(token.isEmpty() && key.isEmpty());
}

TEST(DeviceCredentials, TheKeyIsKeptInPemLinesAndEachTextEndsAtItsFirstZero) {
    Fixture::CredentialsProfile profile;
    const std::string body(130, 'K');
    const std::string pem = kPemBeginLine + "MIIB\n" + kPemEndLine;
    // The 130 characters of the first key break into lines of 64, 64 and 2, hence the final "KK".
    // A key that already has its PEM lines is stored unchanged, not wrapped twice. The last row
    // gives explicit lengths, 6 and 5, since a plain literal would be cut at its zero before it
    // reached the keeper; "tok" and "MII" are what remains.
    const struct {
        std::string token;
        std::string key;
        std::string storedToken;
        std::string storedKey;
    } cases[] = {
        {"token-1", body,
         "token-1", kPemBeginLine + body.substr(0, 64) + "\n" + body.substr(64, 64) + "\n" + "KK\n" + kPemEndLine},
        {"token-2", pem, "token-2", pem},
        {std::string("tok\0en", 6), std::string("MII\0B", 5), "tok", wrapKeyInPem("MII")},
    };
    DeviceCredentials keeper;
    for (const auto& c : cases) {
        keeper.doSaveCredentials(c.token, c.key);
        SecureByteArray token, key;
        keeper.doGetCredentials(token, key);
        EXPECT_EQ(text(token), c.storedToken);
        EXPECT_EQ(text(key), c.storedKey);
    }
}

TEST(DeviceCredentials, WindowsXPAloneGetsTheOlderMemoryProtection) {
    const struct {
        DWORD major;
        DWORD minor;
        const char* event;
    } cases[] = {{5, 1, "noAdvapi32Lib"}, {5, 2, "noCrypt32Lib"}, {5, 0, "noCrypt32Lib"}, {6, 1, "noCrypt32Lib"}};
    // The reported version outlives this test, so it is put back on the last line. The loop uses
    // only EXPECT checks, which let the test run on to that line after a failed check.
    const Win32::WindowsVersion saved = Win32::reportedWindowsVersion();
    Fixture::CredentialsProfile profile;
    for (const auto& c : cases) {
        Win32::setReportedWindowsVersion(c.major, c.minor, 1);
        Win32::CryptFaults faults;
        // With both modules missing, the event names the one the keeper asked for: advapi32 for
        // 5.1, crypt32 for the other versions.
        faults.missingModules = {L"advapi32", L"crypt32"};
        Win32::ScopedCryptFaults scoped(faults);
        Fixture::LineCatcher log;
        DeviceCredentials keeper;
        keeper.doSaveCredentials("token-1", "key-1");
        SecureByteArray token, key;
        keeper.doGetCredentials(token, key);  // refills the volatile store, whose protector is missing
        EXPECT_TRUE(log.any(c.event)) << c.major << "." << c.minor;
        EXPECT_EQ(text(token), "token-1") << "the registry still serves";
        keeper.doClearCredentials();
    }
    Win32::setReportedWindowsVersion(saved.major, saved.minor, saved.productType);
}

TEST(DeviceCredentials, ConcurrentCallersSeeWholePairs) {
    Fixture::CredentialsProfile profile;
    DeviceCredentials keeper;
    keeper.doSaveCredentials("token-A", "key-A");
    std::atomic<bool> torn{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            for (int n = 0; n < 50; ++n) {
                SecureByteArray token, key;
                keeper.doGetCredentials(token, key);
                // A pair is whole when the letter ending the token equals the letter after "key-"
                // inside the PEM text: "token-A" goes with "key-A". An empty token counts as torn
                // too, so a save may not expose a moment with nothing stored.
                if (token.isEmpty() || token.right(1) != key.mid(key.indexOf("key-") + 4, 1))
                    torn = true;
            }
        });
    }
    // The first save writes B over the A stored above, and the letters alternate from there, so
    // each save changes the pair under the readers.
    for (int n = 0; n < 20; ++n)
        keeper.doSaveCredentials(n % 2 ? "token-A" : "token-B", n % 2 ? "key-A" : "key-B");
    // The readers hold references to the keeper and the flag, so they must be joined before the
    // flag is judged and before these locals are destroyed.
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_FALSE(torn);
}

}  // namespace
