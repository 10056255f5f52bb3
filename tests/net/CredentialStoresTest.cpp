// The memory protectors, the AES encryptor and the three credential stores.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CredentialsFixture.h"
#include "Util/src/WindowsRegistry.h"
#include "net/AesEncryptor.h"
#include "net/EncryptedBufferSecureStorage.h"
#include "net/ProtectedMemorySecureStorageWin.h"
#include "net/ProtectedMemoryWinPostXP.h"
#include "net/ProtectedMemoryWinXP.h"
#include "net/RegistrySecureStorageWin.h"
#include "platform/win32/crypto/CryptFaults.h"
#include "platform/win32/system/FactSources.h"
#include "platform/win32/crypto/Modules.h"

using namespace Vorlyn;

namespace {

// Drives the memory protectors, the AES encryptor and the credential stores through good and
// failing calls, judging them by the buffers they leave and the log lines they write. Failures are
// injected by scope objects: ScopedCryptFaults for protection calls and missing system functions,
// ScopedFactSources for registry access. Each must be alive during the call it is meant to break.
// A LineCatcher likewise has to exist before the calls whose lines are checked. Tests that write
// to the registry first create a CredentialsProfile, which points the registry and the
// data-protection key at a private folder.
SecureByteArray bytes(const std::string& text) { return SecureByteArray(text.data(), static_cast<int>(text.size())); }

using Fixture::text;

// Counts lines, not occurrences: a line holding `part` twice adds one. Used where a message must
// appear an exact number of times, which log.any() cannot tell.
int count(const Fixture::LineCatcher& log, const QString& part) {
    int n = 0;
    for (const QString& line : log.lines)
        n += line.contains(part) ? 1 : 0;
    return n;
}

// Fails the protection call `call` with `code` while it lives.
Win32::CryptFaults failing(Win32::CryptCall call, LONG code) {
    Win32::CryptFaults faults;
    // Captures by value because the function object outlives this call's parameters. An empty
    // result lets a call through, so failing ProtectMemory leaves UnprotectMemory working.
    faults.failure = [call, code](Win32::CryptCall made) -> std::optional<LONG> {
        return made == call ? std::optional<LONG>(code) : std::nullopt;
    };
    return faults;
}

using Fixture::LevelScope;

std::vector<std::shared_ptr<ProtectedMemoryWin>> bothProtectors() {
    return {std::make_shared<ProtectedMemoryWinPostXP>(), std::make_shared<ProtectedMemoryWinXP>()};
}

TEST(ProtectedMemory, ProtectDataPadsToBlocksAndUnprotectGivesThePaddedValueBack) {
    // Sizes round up to the next multiple of 16, the block size the system's memory protection
    // demands: 17 becomes 32, while 16 is already whole and gains nothing.
    const struct {
        int size;
        int padded;
    } cases[] = {{16, 16}, {17, 32}, {1, 16}, {3, 16}};
    for (const auto& protector : bothProtectors()) {
        for (const auto& c : cases) {
            const std::string original(static_cast<size_t>(c.size), 'v');
            SecureByteArray buffer = bytes(original);
            ASSERT_TRUE(protector->protectData(buffer)) << c.size;
            EXPECT_EQ(buffer.size(), c.padded) << c.size;
            // Compared whole: a one-byte value may well turn up somewhere in its block's cipher text.
            const std::string sealed = text(buffer);
            ASSERT_TRUE(protector->unprotectData(buffer)) << c.size;
            // Unprotecting does not remove the padding. The original length is not kept in the
            // buffer, so a caller has to remember it, as the left() below does with the case's
            // size.
            EXPECT_EQ(buffer.size(), c.padded) << c.size;
            EXPECT_NE(sealed, text(buffer)) << c.size << ": the value is hidden";
            EXPECT_EQ(text(buffer.left(c.size)), original) << c.size;
        }
    }
}

TEST(ProtectedMemory, AMissingSystemFunctionIsLoggedOnEveryCallAndRefusesProtection) {
    const struct {
        bool xp;
        std::wstring missingModule;
        std::string missingFunction;
        const char* event;
    } cases[] = {
        {false, L"crypt32", "", "noCrypt32Lib"},
        {false, L"", "CryptUnprotectMemory", "noCryptUnprotectMemory"},
        {false, L"", "CryptProtectMemory", "noCryptProtectMemory"},
        {true, L"advapi32", "", "noAdvapi32Lib"},
        {true, L"", "SystemFunction040", "noRtlEncryptMemory"},
        {true, L"", "SystemFunction041", "noRtlDecryptMemory"},
    };
    // Either missing function blocks both directions: without CryptUnprotectMemory even
    // protectData() refuses, so no value gets sealed that could not be opened again.
    for (const auto& c : cases) {
        Fixture::LineCatcher log;
        Win32::CryptFaults faults;
        if (!c.missingModule.empty())
            faults.missingModules = {c.missingModule};
        if (!c.missingFunction.empty())
            faults.missingFunctions = {c.missingFunction};
        // In force before the protector is built and through both calls, so the function is
        // missing at whatever moment the protector looks it up.
        Win32::ScopedCryptFaults scoped(faults);
        std::unique_ptr<ProtectedMemoryWin> protector;
        if (c.xp)
            protector = std::make_unique<ProtectedMemoryWinXP>();
        else
            protector = std::make_unique<ProtectedMemoryWinPostXP>();
        SecureByteArray buffer = bytes("secret");
        EXPECT_FALSE(protector->protectData(buffer)) << c.event;
        EXPECT_FALSE(protector->unprotectData(buffer)) << c.event;
        // Still six bytes: the refusal comes before the buffer is padded to 16.
        EXPECT_EQ(text(buffer), "secret") << c.event;
        const QString component = c.xp ? "ProtectedMemoryWinXP" : "ProtectedMemoryWinPostXP";
        // Two lines, one from protectData() and one from unprotectData(); the second call reports
        // the missing function again rather than staying silent.
        EXPECT_EQ(count(log, " : I " + component + " : " + c.event + " : error = "), 2) << c.event;
        // The outer failure message belongs to a protection call that was made and failed, as in
        // the next test, not to one that could not be made.
        EXPECT_FALSE(log.any("winProtectDataFailed")) << c.event;
    }
}

TEST(ProtectedMemory, AFailingProtectionCallIsLoggedWithItsCode) {
    const struct {
        bool xp;
        Win32::CryptCall call;
        const char* event;
        const char* code;
        const char* outer;
    } cases[] = {
        {false, Win32::CryptCall::ProtectMemory, "cryptProtectMemoryFailed", "code = 5", "winProtectDataFailed"},
        {false, Win32::CryptCall::UnprotectMemory, "cryptUnprotectMemoryFailed", "code = 5", "winUnprotectDataFailed"},
        {true, Win32::CryptCall::ProtectMemory, "winXPEncryptMemFailed", "code = -5", "winProtectDataFailed"},
        {true, Win32::CryptCall::UnprotectMemory, "winXPDecryptMemFailed", "code = -5", "winUnprotectDataFailed"},
    };
    // One failure gives two error lines: the inner one from the concrete protector with the
    // system's code, and the outer one from ProtectedMemoryWin. The code is logged with its sign,
    // 5 for the one family and -5 for the XP one.
    for (const auto& c : cases) {
        Fixture::LineCatcher log;
        std::unique_ptr<ProtectedMemoryWin> protector;
        if (c.xp)
            protector = std::make_unique<ProtectedMemoryWinXP>();
        else
            protector = std::make_unique<ProtectedMemoryWinPostXP>();
        // Exactly one block, so unprotectData() can be given it directly. It was never sealed,
        // which does not matter because the injected fault decides the result.
        SecureByteArray buffer = bytes("0123456789abcdef");
        {
            Win32::ScopedCryptFaults scoped(failing(c.call, c.xp ? -5 : ERROR_ACCESS_DENIED));
            if (c.call == Win32::CryptCall::ProtectMemory)
                EXPECT_FALSE(protector->protectData(buffer)) << c.event;
            else
                EXPECT_FALSE(protector->unprotectData(buffer)) << c.event;
        }
        EXPECT_TRUE(log.any(QString(" : E ") + (c.xp ? "ProtectedMemoryWinXP" : "ProtectedMemoryWinPostXP") + " : " +
                            c.event + " : " + c.code))
            << c.event << "\n" << log.lines.join('\n').toStdString();
        EXPECT_TRUE(log.any(QString(" : E ProtectedMemoryWin : ") + c.outer)) << c.event;
    }
}

TEST(AesEncryptor, EncryptsToWholeBlocksAndDecryptsToTheExactBytes) {
    // Unlike the memory protectors, the padding adds at least one byte, so 16 bytes grow to 32 and
    // 100 grow by 12 to 112. Decryption reads the padding to restore the exact length. Empty input
    // is the exception: it succeeds and stays empty instead of becoming a block of padding.
    const struct {
        int size;
        int encrypted;
    } cases[] = {{0, 0}, {5, 16}, {16, 32}, {100, 112}};
    AesEncryptor encryptor;
    for (const auto& c : cases) {
        const SecureByteArray original = bytes(std::string(static_cast<size_t>(c.size), 'p'));
        SecureByteArray buffer = original;
        ASSERT_TRUE(encryptor.encrypt(buffer)) << c.size;
        EXPECT_EQ(buffer.size(), c.encrypted) << c.size;
        // An empty buffer equals its original, so the inequality below could not hold for it.
        if (c.size == 0)
            continue;
        EXPECT_NE(buffer, original) << c.size;
        ASSERT_TRUE(encryptor.decrypt(buffer)) << c.size;
        EXPECT_EQ(buffer, original) << c.size;
    }
}

TEST(AesEncryptor, OneEncryptorRepeatsItsCiphertextAndAnotherDiffers) {
    AesEncryptor first;
    AesEncryptor second;
    SecureByteArray a = bytes("the same bytes"), b = a, c = a;
    ASSERT_TRUE(first.encrypt(a));
    ASSERT_TRUE(first.encrypt(b));
    ASSERT_TRUE(second.encrypt(c));
    // Equal input gives equal output within one encryptor, so nothing in the result varies from
    // call to call. The different third buffer shows that the key material belongs to the
    // instance, and a value has to be decrypted by the encryptor that sealed it.
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    SecureByteArray foreign = c;
    // Another encryptor's ciphertext either fails its padding check or decrypts to other bytes.
    EXPECT_FALSE(first.decrypt(foreign) && foreign == bytes("the same bytes"));
}

TEST(AesEncryptor, ACiphertextThatIsNotWholeBlocksFailsAndStaysAsItWas) {
    Fixture::LineCatcher log;
    AesEncryptor encryptor;
    SecureByteArray buffer = bytes("fifteen bytes!!");
    // One byte short of a block. The length is what makes the final decryption step fail, so a
    // changed text must keep it off a multiple of 16.
    ASSERT_EQ(buffer.size(), 15);
    EXPECT_FALSE(encryptor.decrypt(buffer));
    // The caller's bytes are replaced only on success; a failed decrypt() leaves them as they
    // were.
    EXPECT_EQ(text(buffer), "fifteen bytes!!");
    EXPECT_TRUE(log.any(" : E AesEncryptor : EVP_DecryptFinal_ex_FAILED : "));
}

// The three stores, by a name for the messages.
struct NamedStore {
    const char* name;
    // A factory rather than a finished store, so each store is created inside the test's loop,
    // after the profile and the log catcher are in place.
    std::function<std::shared_ptr<KeyValueSecureStorage>()> make;
};

std::vector<NamedStore> allStores() {
    return {
        {"registry", [] { return std::make_shared<RegistrySecureStorageWin>(); }},
        {"protected memory",
         [] { return std::make_shared<ProtectedMemorySecureStorageWin>(std::make_shared<ProtectedMemoryWinPostXP>()); }},
        {"encrypted buffer", [] { return std::make_shared<EncryptedBufferSecureStorage>(); }},
    };
}

TEST(SecureStorage, EveryStoreKeepsBothValuesAndAnEmptyTokenDeletesIt) {
    // Declared before any store is made, so that the registry store works in the private folder
    // and starts without credentials.
    Fixture::CredentialsProfile profile;
    for (const NamedStore& named : allStores()) {
        Fixture::LineCatcher log;
        const auto store = named.make();
        SecureByteArray token, key;
        store->getCredentials(token, key);
        EXPECT_TRUE(token.isEmpty() && key.isEmpty()) << named.name << ": never saved";
        EXPECT_FALSE(store->hasCredentials()) << named.name;

        ASSERT_TRUE(store->saveCredentials(bytes("token-1"), bytes("key-1"))) << named.name;
        EXPECT_TRUE(store->hasCredentials()) << named.name;
        store->getCredentials(token, key);
        EXPECT_EQ(text(token), "token-1") << named.name;
        EXPECT_EQ(text(key), "key-1") << named.name;

        EXPECT_TRUE(store->saveCredentials(SecureByteArray(), bytes("key-2"))) << named.name;
        // The key is still there, as the read below shows, so a key without a token does not count
        // as having credentials.
        EXPECT_FALSE(store->hasCredentials()) << named.name;
        EXPECT_TRUE(log.any("Did not find oxu token in secure storage")) << named.name;
        store->getCredentials(token, key);
        EXPECT_TRUE(token.isEmpty()) << named.name;
        // An empty token deletes the token but does not end the save: the key is replaced in the
        // same call, from "key-1" to "key-2".
        EXPECT_EQ(text(key), "key-2") << named.name;

        store->clearCredentials();
        store->getCredentials(token, key);
        EXPECT_TRUE(token.isEmpty() && key.isEmpty()) << named.name;
        // The saved values share these two prefixes, so the two searches cover all of them. The
        // log catcher has been listening since before the store was made.
        EXPECT_FALSE(log.any("token-") || log.any("key-")) << named.name << ": values are never logged";
    }
}

TEST(SecureStorage, AFailedTokenSaveLeavesTheTokenEmptyAndTheKeyAsItWas) {
    Fixture::CredentialsProfile profile;
    const struct {
        const char* name;
        std::shared_ptr<KeyValueSecureStorage> store;
        Win32::CryptFaults faults;
        const char* event;
    } cases[] = {
        {"registry, sealing fails", std::make_shared<RegistrySecureStorageWin>(),
         failing(Win32::CryptCall::ProtectData, ERROR_ACCESS_DENIED), "CryptProtectDataFailed : code = 5"},
        {"protected memory, protection fails",
         std::make_shared<ProtectedMemorySecureStorageWin>(std::make_shared<ProtectedMemoryWinPostXP>()),
         failing(Win32::CryptCall::ProtectMemory, ERROR_ACCESS_DENIED), "protectMemoryFailed"},
    };
    for (const auto& c : cases) {
        Fixture::LineCatcher log;
        ASSERT_TRUE(c.store->saveCredentials(bytes("token-1"), bytes("key-1"))) << c.name;
        {
            // The fault ends with this block, so the read that follows runs against working system
            // calls.
            Win32::ScopedCryptFaults scoped(c.faults);
            EXPECT_FALSE(c.store->saveCredentials(bytes("token-2"), bytes("key-2"))) << c.name;
        }
        SecureByteArray token, key;
        c.store->getCredentials(token, key);
        // The earlier "token-1" is gone too: a failed save does not fall back to the old token, so
        // a caller must not expect it to survive.
        EXPECT_TRUE(token.isEmpty()) << c.name;
        // The fault would have hit the key as well. That "key-1" is intact shows that the save
        // stops at the failed token and does not touch the key.
        EXPECT_EQ(text(key), "key-1") << c.name;
        EXPECT_TRUE(log.any(c.event)) << c.name << "\n" << log.lines.join('\n').toStdString();
        c.store->clearCredentials();
    }
}

TEST(SecureStorage, TheRegistryStoreRefusesAWriteTheRegistryRefuses) {
    Fixture::CredentialsProfile profile;
    Fixture::LineCatcher log;
    // Starts from a copy of the sources in force, so that nothing but the registry fault differs
    // while the scope lives.
    Win32::FactSources sources = Win32::factSources();
    sources.registryFault = [](const Win32::RegistryAccess& access) -> std::optional<LSTATUS> {
        // Refuses the writing of values alone; other registry operations go through, which pins
        // the failure on the write.
        return access.operation == Win32::RegistryOperation::SetValue ? std::optional<LSTATUS>(ERROR_ACCESS_DENIED)
                                                                      : std::nullopt;
    };
    Win32::ScopedFactSources scoped(sources);
    RegistrySecureStorageWin store;
    EXPECT_FALSE(store.saveCredentials(bytes("token-1"), bytes("key-1")));
    EXPECT_TRUE(log.any(" : E RegistrySecureStorageWin : RegistryWriteFailed : "));
    // After a refused write the token must not count as present, not even from a copy held by this
    // same store object.
    EXPECT_FALSE(store.hasCredentials());
}

TEST(SecureStorage, ALaterProcessReadsAndUnsealsTheRegistryOnEveryRead) {
    Fixture::CredentialsProfile profile;
    // Lowers the logging threshold before the store is used, for the messages about its cache that
    // are looked for below.
    const LevelScope trace("trace");
    // The store is a temporary that dies at the end of this statement, taking along anything it
    // held in memory. With the restart() below, the next store has just the registry file to go
    // by.
    ASSERT_TRUE(RegistrySecureStorageWin().saveCredentials(bytes("token-1"), bytes("key-1")));
    profile.restart();
    Fixture::LineCatcher log;
    RegistrySecureStorageWin later;
    EXPECT_TRUE(later.hasCredentials());
    EXPECT_TRUE(log.any("Credentials found in registry but they are not cached"));
    for (int read = 1; read <= 2; ++read) {
        SecureByteArray token, key;
        later.getCredentials(token, key);
        EXPECT_EQ(text(token), "token-1") << read;
        EXPECT_EQ(text(key), "key-1") << read;
    }
    // Were the first read to fill a cache, the second would find it and the count would be 2. The
    // hasCredentials() call above adds none, since it logs a message of its own.
    EXPECT_EQ(count(log, "No cached protected data found, reading from registry"), 4) << "two values, two reads";
}

TEST(SecureStorage, ARegistryValueThatDoesNotUnsealCountsAsPresentAndReadsEmpty) {
    Fixture::CredentialsProfile profile;
    // These bytes were never sealed, so the attempt to unseal them must fail.
    ASSERT_TRUE(WindowsRegistry::writeRegistryValue(kRegistryRoot, "X", QByteArray("written by another program")));
    // Seals a value through a separate store object and reads back the raw registry bytes. The
    // entry stays in the registry, and `store` below has no copy of the plain value.
    const QByteArray sealedElsewhere = [] {
        RegistrySecureStorageWin other;
        other.saveCredential(L"Y", bytes("key-1"));
        return WindowsRegistry::readRegistryValue(kRegistryRoot, "Y");
    }();
    // The same value sealed under another account's key.
    Win32::setDataProtectionKeyFile((profile.home() + "/another-account.key").toStdString());
    Fixture::LineCatcher log;
    RegistrySecureStorageWin store;
    // Presence is decided without unsealing, so a true result does not promise that
    // getCredentials() yields a token.
    EXPECT_TRUE(store.hasCredentials());
    SecureByteArray token, key;
    store.getCredentials(token, key);
    EXPECT_TRUE(token.isEmpty());
    EXPECT_TRUE(key.isEmpty());
    // One line for the token and one for the key: unlike a save, a read goes on to the key after
    // the token has failed.
    EXPECT_EQ(count(log, " : E RegistrySecureStorageWin : CryptUnprotectDataFailure : code = 13"), 2);
    EXPECT_EQ(count(log, " : E RegistrySecureStorageWin : failedToDecryptProtectedCred : "), 2);
    EXPECT_TRUE(log.any("KEY: X"));
    // Shows that the second value really was written, so its empty read comes from the failed
    // unsealing and not from a missing entry.
    EXPECT_FALSE(sealedElsewhere.isEmpty());
}

TEST(SecureStorage, AProtectedMemoryStoreWithoutProtectorRefusesSavesAndReadsEmpty) {
    Fixture::LineCatcher log;
    ProtectedMemorySecureStorageWin store(nullptr);
    EXPECT_FALSE(store.saveCredentials(bytes("token-1"), bytes("key-1")));
    // Deleting has nothing to protect, so it succeeds without a protector, while the save above
    // needs one and fails.
    EXPECT_TRUE(store.saveCredentials(SecureByteArray(), SecureByteArray())) << "saving nothing deletes, and works";
    // Filled beforehand to show that getCredentials() empties its outputs when it finds nothing,
    // instead of leaving the caller's old values in place.
    SecureByteArray token = bytes("stale"), key = bytes("stale");
    store.getCredentials(token, key);
    EXPECT_TRUE(token.isEmpty() && key.isEmpty());
    EXPECT_FALSE(store.hasCredentials());
    EXPECT_TRUE(log.any("memData is empty, no credential found"));
}

}  // namespace
