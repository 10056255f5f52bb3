#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "TempHomeAndLogLines.h"
#include "Util/src/VorlynSettings.h"
#include "Util/src/WindowsRegistry.h"
#include "platform/win32/Windows.h"

using namespace Vorlyn;
namespace WR = Vorlyn::WindowsRegistry;

namespace {

const QString errorPrefix = QStringLiteral(" : E WindowsRegistryAccess : ");

// A private home with its own registry store, as on a fresh profile.
class Registry : public testing::Test {
protected:
    void SetUp() override { Win32::setUserRegistryFile(storeFile().toStdString()); }
    void TearDown() override {
        Win32::setUserRegistryFile("");
        EXPECT_EQ(Win32::openRegistryHandleCount(), 0u) << "a key was left open";
    }
    QString storeFile() const { return m_home.path() + "/.config/Tarsek/registry"; }
    // Drops what was loaded, as a new process would start.
    void reload() { Win32::setUserRegistryFile(storeFile().toStdString()); }
    void writeStoreFile(const QByteArray& bytes) {
        QDir().mkpath(m_home.path() + "/.config/Tarsek");
        QFile file(storeFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static QByteArray fileBytes(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The ERROR lines of the registry helpers, from the event name to the metadata's end, one a line.
    static std::string errors(const Fixture::LineCatcher& catcher) {
        QStringList found;
        for (const QString& line : catcher.lines) {
            const int at = line.indexOf(errorPrefix);
            if (at >= 0) {
                const QString record = line.mid(at + errorPrefix.size());
                found << record.left(record.indexOf(QStringLiteral(" : line ")));
            }
        }
        return found.join('\n').toStdString();
    }

    Fixture::TempHome m_home;
};

TEST_F(Registry, ValuesRoundTripAndAFreshProfileGetsItsKey) {
    ASSERT_FALSE(QFile::exists(storeFile()));
    const struct {
        const char* name;
        QByteArray data;
    } cases[] = {
        {"BackgroundHelperEnabled", "1"},
        {"BackgroundHelperEnabled", "0"},
        {"DeviceToken", QByteArray("\x00\x01\xff protected \x00", 14)},
    };
    for (const auto& c : cases) {
        Fixture::LineCatcher catcher;
        ASSERT_TRUE(WR::writeRegistryValue(kRegistryRoot, c.name, c.data)) << c.name;
        reload();
        EXPECT_EQ(WR::readRegistryValue(kRegistryRoot, c.name), c.data);
        EXPECT_TRUE(WR::hasRegistryValue(kRegistryRoot, c.name));
        EXPECT_EQ(errors(catcher), "");
    }
    EXPECT_TRUE(WR::deleteRegistryValue(kRegistryRoot, "DeviceToken"));
    EXPECT_FALSE(WR::hasRegistryValue(kRegistryRoot, "DeviceToken"));
    EXPECT_EQ(WR::readRegistryValue(kRegistryRoot, "BackgroundHelperEnabled"), QByteArray("0"));
}

TEST_F(Registry, EveryCallLogsItsFunctionAndTheSuccessfulOnesTheirTrace) {
    ASSERT_TRUE(Logging::instance().setMinLogLevel("trace"));
    Fixture::LineCatcher catcher;
    WR::writeRegistryValue(kRegistryRoot, "Flag", "1");
    WR::readRegistryValue(kRegistryRoot, "Flag");
    WR::hasRegistryValue(kRegistryRoot, "Flag");
    WR::deleteRegistryValue(kRegistryRoot, "Flag");
    Logging::instance().setMinLogLevel("info");
    for (const char* function : {"writeRegistryValue", "readRegistryValue", "hasRegistryValue", "deleteRegistryValue"}) {
        const QString call = QStringLiteral(", function Vorlyn::WindowsRegistry::") + function + " :";
        EXPECT_EQ(catcher.lines.filter(" INFO in WindowsRegistryAccess line ").filter(call).size(), 1) << function;
    }
    EXPECT_TRUE(catcher.any("writeRegistryKeySuccessful, key: Flag, status: 0"));
    EXPECT_TRUE(catcher.any("readRegistryKeySuccessful, key: Flag, status: 0, size: 1"));
    EXPECT_TRUE(catcher.any(" : I WindowsRegistryAccess : deleteRegistryKeySuccessful : "));
    EXPECT_EQ(errors(catcher), "");
}

std::optional<LSTATUS> failOn(const Win32::RegistryAccess& call, Win32::RegistryOperation operation, LSTATUS status) {
    return call.operation == operation ? std::optional<LSTATUS>(status) : std::nullopt;
}

TEST_F(Registry, EachFailureAnswersItsValueAndLogsOneEventWithTheStatus) {
    using Op = Win32::RegistryOperation;
    const QString key = kRegistryRoot;
    const QString missingKey = kRegistryRoot + "Missing";
    const auto read = [](const QString& k, const char* v) { return !WR::readRegistryValue(k, v).isEmpty(); };
    const auto has = [](const QString& k, const char* v) { return WR::hasRegistryValue(k, v); };
    const auto remove = [](const QString& k, const char* v) { return WR::deleteRegistryValue(k, v); };
    const auto write = [](const QString& k, const char* v) { return WR::writeRegistryValue(k, v, "1"); };
    int queries = 0;
    const struct {
        const char* name;
        std::function<bool(const QString&, const char*)> call;
        QString subKey;
        const char* value;
        std::function<std::optional<LSTATUS>(const Win32::RegistryAccess&)> fault;
        std::string expected;
    } cases[] = {
        {"read of a missing key", read, missingKey, "Flag", nullptr,
         {"openRegistryKeyForReadFailed : function = Vorlyn>WindowsRegistry>readRegistryValue , key = Flag , status = 2"}},
        {"read of a missing value", read, key, "Nothing", nullptr,
         {"readRegistryKeyQueryFailed : function = Vorlyn>WindowsRegistry>readRegistryValue , key = Nothing , status = 2"}},
        {"read of an empty value", read, key, "Empty", nullptr,
         {"readRegistryKeyInvalidSize : function = Vorlyn>WindowsRegistry>readRegistryValue , key = Empty , size = 0 , status = 0"}},
        {"read failing after the size probe", read, key, "Flag",
         [&queries](const Win32::RegistryAccess& call) { return call.operation == Op::QueryValue && ++queries == 2 ? std::optional<LSTATUS>(ERROR_READ_FAULT) : std::nullopt; },
         {"readRegistryKeyReadFailed : function = Vorlyn>WindowsRegistry>readRegistryValue , key = Flag , size = 1 , status = 30"}},
        {"read through a null handle", read, key, "Flag", [](const auto& call) { return failOn(call, Op::OpenKey, ERROR_SUCCESS); },
         {"invalidReadRegistryKeyHandle : function = Vorlyn>WindowsRegistry>readRegistryValue , key = Flag\n"
          "registryKeyCloseFailed : function = Vorlyn>WindowsRegistry>readRegistryValue , status = 6"}},
        {"test of a missing key", has, missingKey, "Flag", nullptr,
         {"openRegistryKeyForDoesExistFailed : function = Vorlyn>WindowsRegistry>hasRegistryValue , key = Flag , status = 2"}},
        {"test of a missing value", has, key, "Nothing", nullptr,
         {"doesRegistryKeyExistQueryFailed : function = Vorlyn>WindowsRegistry>hasRegistryValue , key = Nothing , status = 2"}},
        {"delete in a missing key", remove, missingKey, "Flag", nullptr,
         {"openRegistryKeyForDeleteFailed : function = Vorlyn>WindowsRegistry>deleteRegistryValue , key = Flag , status = 2"}},
        {"delete of a missing value", remove, key, "Nothing", nullptr,
         {"deleteRegistryKeyFailed : function = Vorlyn>WindowsRegistry>deleteRegistryValue , key = Nothing , status = 2"}},
        {"write refused at the key", write, key, "Flag", [](const auto& call) { return failOn(call, Op::CreateKey, ERROR_ACCESS_DENIED); },
         {"openRegistryKeyForWriteFailed : function = Vorlyn>WindowsRegistry>writeRegistryValue , key = Flag , status = 5"}},
        {"write refused at the value", write, key, "Flag", [](const auto& call) { return failOn(call, Op::SetValue, ERROR_DISK_FULL); },
         {"writeRegistryKeyFailed : function = Vorlyn>WindowsRegistry>writeRegistryValue , key = Flag , status = 112"}},
    };
    ASSERT_TRUE(WR::writeRegistryValue(key, "Flag", "1"));
    ASSERT_TRUE(WR::writeRegistryValue(key, "Empty", QByteArray()));
    ASSERT_TRUE(WR::hasRegistryValue(key, "Empty")) << "an empty value exists";
    for (const auto& c : cases) {
        Win32::ScopedFactSources sources([&] {
            Win32::FactSources s = Win32::factSources();
            s.registryFault = c.fault;
            return s;
        }());
        Fixture::LineCatcher catcher;
        EXPECT_FALSE(c.call(c.subKey, c.value)) << c.name;
        EXPECT_EQ(errors(catcher), c.expected) << c.name;
        EXPECT_EQ(Win32::openRegistryHandleCount(), 0u) << c.name;
    }
    EXPECT_EQ(WR::readRegistryValue(key, "Flag"), QByteArray("1")) << "no failure changed what was stored";
}

TEST_F(Registry, ADamagedStoreIsReportedSetAsideAndReplacedByTheNextWrite) {
    const QByteArray damage = "TarsekRegistry 1\nkey \nvalue 3 31";
    writeStoreFile(damage);
    reload();
    Fixture::LineCatcher catcher;
    EXPECT_TRUE(WR::readRegistryValue(kRegistryRoot, "Flag").isEmpty());
    // The copy kept is named first, then the read that found the damage fails.
    EXPECT_EQ(errors(catcher),
              ("damagedStoreSetAside : file = " + storeFile() + " , function = Vorlyn>{anonymous}>logDamagedStore , keptAs = " +
               storeFile() + ".bad , reason = not a registry store , store = registry\n"
               "openRegistryKeyForReadFailed : function = Vorlyn>WindowsRegistry>readRegistryValue , key = Flag , status = 1015")
                  .toStdString());
    EXPECT_EQ(fileBytes(storeFile() + ".bad"), damage);

    EXPECT_TRUE(WR::writeRegistryValue(kRegistryRoot, "Flag", "1"));
    reload();
    EXPECT_EQ(WR::readRegistryValue(kRegistryRoot, "Flag"), QByteArray("1"));
    EXPECT_EQ(fileBytes(storeFile() + ".bad"), damage);
}

TEST_F(Registry, RawReadsGiveTheBytesWindowsKeepsWhateverTheType) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kRegistryRoot.toStdWString().c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    const auto wideBytes = [](const std::wstring& units) {
        return std::vector<BYTE>(reinterpret_cast<const BYTE*>(units.data()),
                                 reinterpret_cast<const BYTE*>(units.data() + units.size()));
    };
    const uint32_t number = 0x01020304;
    const struct {
        const char* name;
        DWORD type;
        std::vector<BYTE> stored;
        QByteArray read;
    } cases[] = {
        {"text", REG_SZ, wideBytes(std::wstring(L"fr_FR", 6)), QByteArray("f\0r\0_\0F\0R\0\0\0", 12)},
        {"beyond the first plane", REG_SZ, wideBytes(std::wstring(L"\u00e9\U0001F3B5", 3)),
         QByteArray("\xe9\x00\x3c\xd8\xb5\xdf\x00\x00", 8)},
        {"expandable", REG_EXPAND_SZ, wideBytes(std::wstring(L"%T%", 4)), QByteArray("%\0T\0%\0\0\0", 8)},
        {"list", REG_MULTI_SZ, wideBytes(std::wstring(L"a\0b\0", 5)), QByteArray("a\0\0\0b\0\0\0\0\0", 10)},
        {"number", REG_DWORD, std::vector<BYTE>{4, 3, 2, 1}, QByteArray(reinterpret_cast<const char*>(&number), 4)},
        {"binary", REG_BINARY, std::vector<BYTE>{'1', 0, 0, 0}, QByteArray("1\0\0\0", 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring name = QString(c.name).toStdWString();
        ASSERT_EQ(RegSetValueExW(key, name.c_str(), 0, c.type, c.stored.data(), DWORD(c.stored.size())), ERROR_SUCCESS);
        EXPECT_EQ(WR::readRegistryValue(kRegistryRoot, c.name).toHex().toStdString(), c.read.toHex().toStdString());
    }
    RegCloseKey(key);
}

TEST_F(Registry, SettingsAndTheHelpersShareTheProgramsKey) {
    ASSERT_TRUE(WR::writeRegistryValue(kRegistryRoot, "BackgroundHelperEnabled", "1"));
    {
        VorlynSettings settings;
        EXPECT_EQ(settings.status(), QSettings::NoError);
        EXPECT_TRUE(settings.contains("BackgroundHelperEnabled"));
        EXPECT_EQ(settings.value("BackgroundHelperEnabled").toByteArray(), QByteArray("1"));
        settings.setValue("gpuEnabled", false);
        settings.setValue("last_used_locale", "fr_FR");
    }
    reload();
    EXPECT_TRUE(WR::hasRegistryValue(kRegistryRoot, "gpuEnabled"));
    EXPECT_EQ(WR::readRegistryValue(kRegistryRoot, "BackgroundHelperEnabled"), QByteArray("1"));
    EXPECT_EQ(WR::readRegistryValue(kRegistryRoot, "last_used_locale"), QByteArray("f\0r\0_\0F\0R\0\0\0", 12));

    ASSERT_TRUE(WR::writeRegistryValue(kRegistryRoot, "BackgroundHelperEnabled", "0"));
    VorlynSettings settings;
    EXPECT_EQ(settings.value("BackgroundHelperEnabled").toByteArray(), QByteArray("0"));
    EXPECT_FALSE(settings.value("gpuEnabled").toBool());
    EXPECT_EQ(settings.value("last_used_locale").toString(), "fr_FR");
}

TEST_F(Registry, SettingsFindTheKeyWhateverCaseItWasCreatedIn) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\tarsek\\TARSEK MUSIC", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::wstring domain = L"www.tarsek.de";
    ASSERT_EQ(RegSetValueExW(key, L"last_used_domain", 0, REG_SZ, reinterpret_cast<const BYTE*>(domain.c_str()),
                             DWORD((domain.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    RegCloseKey(key);

    VorlynSettings settings;
    EXPECT_EQ(settings.value("last_used_domain").toString(), "www.tarsek.de");
}

TEST_F(Registry, ADamagedStoreMakesTheSettingsLogAnErrorAndKeepsItAside) {
    const QByteArray damage = "\x7f" "ELF not a store";
    writeStoreFile(damage);
    Fixture::LineCatcher catcher;
    {
        VorlynSettings settings;
        EXPECT_EQ(settings.status(), QSettings::FormatError);
        EXPECT_FALSE(settings.contains("gpuEnabled"));
    }
    EXPECT_TRUE(catcher.any(" : E VorlynSettings : settingsStoreUnreadable : "));
    EXPECT_EQ(fileBytes(storeFile()), damage) << "the settings only read: the file waits for a writer";
    EXPECT_FALSE(catcher.any("damagedStoreSetAside")) << "nothing was set aside yet";
    EXPECT_FALSE(WR::writeRegistryValue(kRegistryRoot, "BackgroundHelperEnabled", "1")) << "the call that finds it reports it";
    EXPECT_EQ(fileBytes(storeFile() + ".bad"), damage);
    // One record names the copy kept, so the lost values can be traced to it.
    const QString keptAs = "keptAs = " + QString(storeFile() + ".bad").replace(':', '-');
    EXPECT_EQ(catcher.lines.filter(" : E WindowsRegistryAccess : damagedStoreSetAside : ").size(), 1)
        << catcher.lines.join('\n').toStdString();
    EXPECT_TRUE(catcher.any(keptAs)) << catcher.lines.join('\n').toStdString();
    EXPECT_TRUE(WR::writeRegistryValue(kRegistryRoot, "BackgroundHelperEnabled", "1"));
    EXPECT_EQ(fileBytes(storeFile() + ".bad"), damage);
}

}  // namespace
