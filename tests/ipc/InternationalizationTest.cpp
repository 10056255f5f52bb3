// Locale and service domain: the first-run choice from the settings, the marker file and the
// user's interface language; the stored choice winning afterwards; the setters' checks; and what
// a process does with the other process's change. A fresh object per case, with a private home,
// registry store and local store.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <optional>
#include <string>

#include "support/MirrorFixture.h"
#include "Util/src/Storage.h"
#include "storage/StorageImplHolder.h"
#include "Util/src/VorlynSettings.h"
#include "ipc/Internationalization.h"
#include "ipc/ProcessType.h"
#include "ipc/TranslationParser.h"
#include "platform/win32/system/FactSources.h"
#include "platform/win32/registry/Registry.h"

using namespace Vorlyn;

namespace {

// The state a case should end in. As the cases below show, the locale numbers run from 1 to 7:
// en_US, en_GB, fr_FR, de_DE, it_IT, es_ES, ja_JP.
struct Expected {
    int32_t locale;
    std::wstring domain;
    std::wstring preProd;
    std::wstring vyst;
};

class InternationalizationTest : public Fixture::MirrorTest {
protected:
    // The registry file is pointed into the private home before the storage locations are set up,
    // so settings and marker start out empty for each test.
    void SetUp() override {
        MirrorTest::SetUp();
        Win32::setUserRegistryFile((home.path() + "/.config/Tarsek/registry").toStdString());
        ASSERT_TRUE(Storage::InitStorageLocations());
    }
    // The store, the registry path, the process type and Qt's default locale are all process-wide,
    // so each is put back here; otherwise a test that played the renderer or switched to German
    // would affect the next one.
    void TearDown() override {
        StorageImplHolder::instance().shutdown();
        Win32::setUserRegistryFile("");
        setProcessType(L"browser");
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        MirrorTest::TearDown();
    }
    void openStore() { ASSERT_TRUE(StorageImplHolder::instance().initialize((store.path() + "/Local Storage").toStdString())); }
    static void setting(const char* key, const char* value) { VorlynSettings().setValue(QLatin1String(key), QLatin1String(value)); }
    // Worked out on each call and not kept, because the first-run test sets up the storage
    // locations again for each case.
    QString marker() const { return Storage::GetAppDataLocation() + "/i18nUpgrade.txt"; }
    // The file is left empty; its presence is what the tests vary.
    void makeMarker() {
        QFile file(marker());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Copies the current sources and replaces only the interface language; an empty optional
    // stands for a system that reports none.
    static Win32::FactSources withLocale(std::optional<std::string> locale) {
        Win32::FactSources sources = Win32::factSources();
        sources.uiLocale = [locale] { return locale; };
        return sources;
    }
    static void expectState(const Internationalization& object, const Expected& e, const std::string& why) {
        const Internationalization::State s = object.state();
        EXPECT_TRUE(s.initialized) << why;
        EXPECT_EQ(s.currentLocale, e.locale) << why;
        EXPECT_EQ(s.currentDomain, e.domain) << why;
        EXPECT_EQ(s.preProdDomain, e.preProd) << why;
        EXPECT_EQ(s.vystDomain, e.vyst) << why;
    }

    Fixture::TempHome home;
    QTemporaryDir store;
};

TEST_F(InternationalizationTest, TheFirstRunChoosesFromSettingsMarkerAndInterfaceLanguage) {
    const struct {
        const char* name;
        const char* lastLocale;
        const char* lastDomain;
        bool marker;
        const char* uiLocale;
        Expected expected;
        bool markerAfter;
    } cases[] = {
        {"British user", nullptr, nullptr, false, "en_GB.UTF-8",
         {2, L"www.tarsek.co.uk", L"preprod.tarsek.co.uk", L"vyst.tarsek.eu"}, false},
        {"British user after an upgrade", nullptr, nullptr, true, "en_GB.UTF-8",
         {1, L"www.tarsek.com", L"preprod.tarsek.com", L"vyst.tarsek.com"}, true},
        {"last locale wins and the marker goes", "fr_FR", nullptr, true, "de_DE.UTF-8",
         {3, L"www.tarsek.fr", L"preprod.tarsek.fr", L"vyst.tarsek.eu"}, false},
        {"last domain in another case", "it_IT", "WWW.Tarsek.DE", false, "en_US.UTF-8",
         {5, L"www.tarsek.de", L"preprod.tarsek.de", L"vyst.tarsek.eu"}, false},
        {"a last domain outside the tables is refused", nullptr, "www.elsewhere.example", false, "ja_JP.UTF-8",
         {7, L"www.tarsek.co.jp", L"preprod.tarsek.co.jp", L"vyst.tarsek.co.jp"}, false},
        {"an unknown last locale", "pt_BR", nullptr, false, "es_ES.UTF-8",
         {6, L"www.tarsek.es", L"preprod.tarsek.es", L"vyst.tarsek.eu"}, false},
        {"a language without a variant", nullptr, nullptr, false, "pt_BR.UTF-8",
         {1, L"www.tarsek.com", L"preprod.tarsek.com", L"vyst.tarsek.com"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own home, registry file and store, so the settings and the stored
        // choice of one row cannot decide the next.
        Fixture::TempHome caseHome;
        Win32::setUserRegistryFile((caseHome.path() + "/.config/Tarsek/registry").toStdString());
        ASSERT_TRUE(Storage::InitStorageLocations());
        // A null pointer leaves the setting absent, which is different from storing an empty text.
        if (c.lastLocale)
            setting("last_used_locale", c.lastLocale);
        if (c.lastDomain)
            setting("last_used_domain", c.lastDomain);
        if (c.marker)
            makeMarker();
        QTemporaryDir caseStore;
        ASSERT_TRUE(StorageImplHolder::instance().initialize((caseStore.path() + "/Local Storage").toStdString()));
        Win32::ScopedFactSources language(withLocale(c.uiLocale));

        Internationalization object;
        int changes = 0;
        // Connected before loading, so that the firings of the load itself are counted: two
        // publications at two firings each make 4.
        boost::signals2::scoped_connection counting = object.connect([&] { ++changes; });
        object.loadData();
        expectState(object, c.expected, c.name);
        EXPECT_EQ(QFile::exists(marker()), c.markerAfter);
        EXPECT_EQ(changes, 4) << "the locale and the derived domains are each published, firing twice";
        EXPECT_EQ(VorlynSettings().value("last_used_locale").toString(), c.lastLocale ? c.lastLocale : "")
            << "the settings are only read";
        // The store is closed while its directory still exists, and before the next case opens
        // another.
        StorageImplHolder::instance().shutdown();
    }
    EXPECT_TRUE(log.any(" : W Internationalization : domainRefused : ")) << log.lines.join('\n').toStdString();
}

TEST_F(InternationalizationTest, TheStoredChoiceWinsOverSettingsMarkerAndLanguage) {
    openStore();
    {
        // The first run stores de_DE from the language, and then the domain is changed to the
        // Japanese one. The block ends the German language source before the second object loads.
        Win32::ScopedFactSources language(withLocale("de_DE.UTF-8"));
        Internationalization first;
        first.loadData();
        first.changeDomain(L"www.tarsek.co.jp");
    }
    // Each of these sources would now lead to something other than the stored pair: the settings
    // to 3, the marker to 1, the language to 6. Locale 4 with the Japanese domain can therefore
    // only come from the store.
    setting("last_used_locale", "fr_FR");
    setting("last_used_domain", "www.tarsek.fr");
    makeMarker();
    Win32::ScopedFactSources language(withLocale("es_ES.UTF-8"));
    log.lines.clear();

    Internationalization second;
    second.loadData();
    expectState(second, {4, L"www.tarsek.co.jp", L"preprod.tarsek.co.jp", L"vyst.tarsek.co.jp"}, "stored");
    // The marker survives although a last locale is set, which shows that the first-run choice was
    // not made again.
    EXPECT_TRUE(QFile::exists(marker()));
    EXPECT_FALSE(log.any("Setting current locale")) << log.lines.join('\n').toStdString();
}

TEST_F(InternationalizationTest, WithoutAStoreTheBrowserChoosesAsOnAFirstRunAndStoresNothing) {
    setting("last_used_locale", "it_IT");
    {
        Internationalization object;
        // With no store open, loading leaves the object uninitialized; the explicit call that
        // follows makes the choice without one.
        object.loadData();  // waits for a store that never opens
        EXPECT_FALSE(object.initialized());
        object.loadWithoutStorage();
        expectState(object, {5, L"www.tarsek.it", L"preprod.tarsek.it", L"vyst.tarsek.eu"}, "no store");
    }
    // The setting is changed before the store opens. Had the earlier choice been stored, the later
    // object would load 5 for it_IT; 6 shows that it chose afresh.
    setting("last_used_locale", "es_ES");
    openStore();
    Internationalization later;
    later.loadData();
    EXPECT_EQ(later.state().currentLocale, 6) << "nothing was stored, so this is a first run again";
}

TEST_F(InternationalizationTest, SettersTakeOnlyKnownLocalesAndServiceDomains) {
    openStore();
    Win32::ScopedFactSources language(withLocale("en_US.UTF-8"));
    Internationalization object;
    object.loadData();
    // Taken after loading, whose own publications would otherwise be counted.
    const size_t sentBefore = published();
    int changes = 0;
    boost::signals2::scoped_connection counting = object.connect([&] { ++changes; });

    // Locale names must match exactly, including case, so "de_de" is refused. The domains tried
    // next are near misses: a known host with a further suffix, and one with a scheme in front.
    for (const wchar_t* bad : {L"xx_XX", L"", L"de_de", L"UNKNOWN_LOCALE"})
        object.changeLocale(bad);
    for (const wchar_t* bad : {L"www.elsewhere.example", L"", L"www.tarsek.com.example", L"https://www.tarsek.de"})
        object.changeDomain(bad);
    expectState(object, {1, L"www.tarsek.com", L"preprod.tarsek.com", L"vyst.tarsek.com"}, "refused");
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(published(), sentBefore);
    EXPECT_TRUE(log.any(" : W Internationalization : unknownLocale : "));
    EXPECT_TRUE(log.any(" : W Internationalization : unknownDomain : "));

    object.changeDomain(L"PREPROD.tarsek.fr");  // a service domain of the tables, in the tables' spelling
    EXPECT_EQ(object.state().currentDomain, L"preprod.tarsek.fr");
    object.changeLocale(L"ja_JP");
    EXPECT_EQ(object.state().currentLocale, 7);
    // Changing the locale also sets Qt's default locale for the process.
    EXPECT_EQ(QLocale().name(), "ja_JP");
    EXPECT_EQ(changes, 4) << "each local change fires twice";
    EXPECT_EQ(published(), sentBefore + 2);

    // A new object on the same store sees both values, so the setters save what they accept.
    Internationalization reloaded;
    reloaded.loadData();
    EXPECT_EQ(reloaded.state().currentLocale, 7);
    EXPECT_EQ(reloaded.state().currentDomain, L"preprod.tarsek.fr");
}

TEST_F(InternationalizationTest, TheReceiverDerivesTheVystDomainAndAppliesTheLocaleWithoutSendingBack) {
    openStore();
    Internationalization sender;
    sender.loadData();
    sender.changeDomain(L"www.tarsek.de");
    sender.changeLocale(L"de_DE");
    // Closing the store means that what the receiver ends up with can come only from the message.
    // One message is enough for both changes, since the archive carries the whole state.
    StorageImplHolder::instance().shutdown();

    setProcessType(L"renderer");
    // Sender and receiver share one process here, and the sender has already switched the default
    // locale to German. Without this reset the check for "de_DE" below would pass even if the
    // receiver applied nothing.
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    Internationalization receiver;
    int changes = 0;
    boost::signals2::scoped_connection counting = receiver.connect([&] { ++changes; });
    const size_t sentBefore = published();
    ASSERT_TRUE(deliverLastTo(receiver));

    expectState(receiver, {4, L"www.tarsek.de", L"preprod.tarsek.de", L"vyst.tarsek.eu"}, "received");
    // A received change fires once, while a local one fires twice.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(published(), sentBefore) << "a received change is not sent back";
    EXPECT_EQ(QLocale().name(), "de_DE");
    // The German text shows that translations follow the locale that was received, not only Qt's
    // default.
    EXPECT_EQ(TranslationParser::translate("tonvik_vorlyn_native_quit_tarsek_harbor_deck"), "Tarsek Music beenden");
}

TEST_F(InternationalizationTest, AReceivedLocaleOrDomainOutsideTheTablesIsLeftOut) {
    openStore();
    Internationalization sender;
    sender.loadData();
    sender.changeLocale(L"fr_FR");
    sender.changeDomain(L"www.tarsek.fr");
    const std::wstring good = lastPublished()->GetArgumentList()->GetString(0).ToWString();
    StorageImplHolder::instance().shutdown();
    // The archive holds the domain as "<length> <text>" followed by the locale number.
    const std::wstring goodPart = L"13 www.tarsek.fr 3 ";
    ASSERT_NE(good.find(goodPart), std::wstring::npos) << QString::fromStdWString(good).toStdString();
    const auto forged = [&](const std::wstring& part) {
        std::wstring text = good;
        return text.replace(text.find(goodPart), goodPart.size(), part);
    };

    setProcessType(L"renderer");
    Internationalization receiver;
    // Gives the receiver a valid starting state, locale 3 with the French domain, for the refused
    // fields to fall back on.
    ASSERT_TRUE(receiver.handleCrossProcessMsg(browser, PID_BROWSER, stateMessage(receiver, good)));
    // The cases run in order on one receiver, and the two fields are judged separately. With
    // locale 0 the number is dropped and stays 3, but the German domain is taken. The foreign host
    // is dropped, leaving the Italian domain of the row before, while its locale 6 is taken.
    const struct {
        const char* name;
        std::wstring part;
        int32_t locale;
        std::wstring domain;
    } cases[] = {
        {"locale 9", L"13 www.tarsek.fr 9 ", 3, L"www.tarsek.fr"},
        {"locale 0", L"13 www.tarsek.de 0 ", 3, L"www.tarsek.de"},
        {"locale -1", L"13 www.tarsek.it -1 ", 3, L"www.tarsek.it"},
        {"a foreign host", L"21 www.elsewhere.example 6 ", 6, L"www.tarsek.it"},
        {"an empty domain", L"0  7 ", 7, L"www.tarsek.it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The message still counts as handled, unlike an archive that cannot be decoded; only the
        // bad field is left out.
        EXPECT_TRUE(receiver.handleCrossProcessMsg(browser, PID_BROWSER, stateMessage(receiver, forged(c.part))));
        EXPECT_EQ(receiver.state().currentLocale, c.locale);
        EXPECT_EQ(receiver.state().currentDomain, c.domain);
    }
    EXPECT_TRUE(log.any(" : W Internationalization : localeRefused : "));
    EXPECT_TRUE(log.any(" : W Internationalization : domainRefused : "));
}

TEST_F(InternationalizationTest, TheInterfaceLanguageMapsToTheSevenLocales) {
    // Region matters only within English: Ireland, Guernsey, Jersey and Gibraltar count as
    // British, Canada as American. For the other supported languages the region is ignored, so
    // es_MX gives es_ES. An unsupported or absent language gives en_US, and the encoding suffix
    // may be missing.
    const struct {
        std::optional<std::string> locale;
        const wchar_t* text;
    } cases[] = {
        {"de_DE.UTF-8", L"de_DE"}, {"en_US.UTF-8", L"en_US"}, {"en_GB.UTF-8", L"en_GB"}, {"en_IE.UTF-8", L"en_GB"},
        {"en_GG", L"en_GB"},       {"en_JE", L"en_GB"},       {"en_GI", L"en_GB"},       {"en_CA.UTF-8", L"en_US"},
        {"fr_FR.UTF-8", L"fr_FR"}, {"fr_BE.UTF-8", L"fr_FR"}, {"it_IT.UTF-8", L"it_IT"}, {"ja_JP.UTF-8", L"ja_JP"},
        {"es_ES.UTF-8", L"es_ES"}, {"es_MX.UTF-8", L"es_ES"}, {"nl_NL.UTF-8", L"en_US"}, {std::nullopt, L"en_US"},
    };
    for (const auto& c : cases) {
        Win32::ScopedFactSources language(withLocale(c.locale));
        EXPECT_EQ(Internationalization::getPreferredLanguage(), c.text) << c.locale.value_or("(none)");
    }
    // 1043 is the Windows language identifier for Dutch, so this line comes from the nl_NL case.
    EXPECT_TRUE(log.any("Windows User Default UI Language ID not supported, defaulting to en_US: 1043"));
}

}  // namespace
