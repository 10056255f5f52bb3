#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <climits>
#include <cstdlib>
#include <set>

#include "TempHomeAndLogLines.h"
#include "Util/src/Globalization.h"

using namespace Vorlyn;
using namespace Vorlyn::Globalization;

namespace {

QString q(const std::wstring& text) {
    return QString::fromStdWString(text);
}

// Built-in tables, whatever the environment or the user's configuration folder hold.
class GlobalizationTest : public ::testing::Test {
protected:
    GlobalizationTest() {
        if (const char* value = std::getenv("TARSEK_SERVICE_CONFIG"))
            m_savedConfig = value;
        unsetenv("TARSEK_SERVICE_CONFIG");
        UseServiceHosts(ServiceHosts::builtIn());
    }
    ~GlobalizationTest() override {
        if (!m_savedConfig.empty())
            setenv("TARSEK_SERVICE_CONFIG", m_savedConfig.c_str(), 1);
        UseServiceHosts(ServiceHosts::builtIn());
    }

    // Writes a configuration file and makes the process's tables from it.
    void useConfig(const QByteArray& text) {
        const QString path = home.path() + "/service.ini";
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        UseServiceHosts(ServiceHosts::fromFile(path));
    }

    Fixture::TempHome home;

private:
    std::string m_savedConfig;
};

TEST_F(GlobalizationTest, DomainsByStageAndLocale) {
    const struct {
        Locale locale;
        const wchar_t* production;
        const wchar_t* preProduction;
    } cases[] = {
        {en_US, L"www.tarsek.com", L"preprod.tarsek.com"},       {en_GB, L"www.tarsek.co.uk", L"preprod.tarsek.co.uk"},
        {fr_FR, L"www.tarsek.fr", L"preprod.tarsek.fr"},         {de_DE, L"www.tarsek.de", L"preprod.tarsek.de"},
        {it_IT, L"www.tarsek.it", L"preprod.tarsek.it"},         {es_ES, L"www.tarsek.es", L"preprod.tarsek.es"},
        {ja_JP, L"www.tarsek.co.jp", L"preprod.tarsek.co.jp"},
    };
    Fixture::LineCatcher catcher;
    for (const auto& c : cases) {
        EXPECT_EQ(GetDomain(Production, c.locale), c.production);
        EXPECT_EQ(GetDomain(PreProduction, c.locale), c.preProduction);
    }
    EXPECT_TRUE(catcher.lines.isEmpty());
}

TEST_F(GlobalizationTest, NoDomainForAnUnknownLocaleOrStage) {
    const QString localeEvent = " : E Globalization : noDomainFoundForUnknownLocale : function = Vorlyn>Globalization>GetDomain : line ";
    const QString stageEvent = " : E Globalization : noDomainFoundForUnknownStage : function = Vorlyn>Globalization>GetDomain : line ";
    const struct {
        int stage;
        int locale;
        const QString& event;
    } cases[] = {
        {0, 0, localeEvent}, {1, 8, localeEvent},  {0, -1, localeEvent}, {0, INT_MIN, localeEvent},
        {2, 1, stageEvent},  {-1, 7, stageEvent}, {5, 0, localeEvent},  // the locale is checked first
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "stage " << c.stage << ", locale " << c.locale);
        Fixture::LineCatcher catcher;
        EXPECT_TRUE(GetDomain(static_cast<Stage>(c.stage), static_cast<Locale>(c.locale)).empty());
        ASSERT_EQ(catcher.lines.size(), 1);
        // The function field and nothing else.
        EXPECT_TRUE(catcher.lines[0].contains(c.event)) << catcher.lines[0].toStdString();
    }
}

TEST_F(GlobalizationTest, LocaleTextsBothWays) {
    const struct {
        int number;
        const wchar_t* text;
    } texts[] = {
        {0, L"UNKNOWN_LOCALE"}, {1, L"en_US"}, {2, L"en_GB"}, {3, L"fr_FR"},        {4, L"de_DE"},
        {5, L"it_IT"},          {6, L"es_ES"}, {7, L"ja_JP"}, {8, L"UNKNOWN_LOCALE"}, {-1, L"UNKNOWN_LOCALE"},
        {INT_MAX, L"UNKNOWN_LOCALE"},
    };
    for (const auto& c : texts)
        EXPECT_EQ(GetLocaleString(static_cast<Locale>(c.number)), c.text) << c.number;

    const struct {
        const wchar_t* text;
        Locale locale;
    } numbers[] = {
        {L"en_US", en_US}, {L"en_GB", en_GB}, {L"fr_FR", fr_FR}, {L"de_DE", de_DE}, {L"it_IT", it_IT},
        {L"es_ES", es_ES}, {L"ja_JP", ja_JP}, {L"UNKNOWN_LOCALE", UNKNOWN_LOCALE}, {L"en_us", UNKNOWN_LOCALE},
        {L"EN_US", UNKNOWN_LOCALE}, {L"en-US", UNKNOWN_LOCALE}, {L"", UNKNOWN_LOCALE}, {L"en_US ", UNKNOWN_LOCALE},
    };
    for (const auto& c : numbers)
        EXPECT_EQ(GetLocaleFromString(c.text), c.locale) << q(c.text).toStdString();
}

TEST_F(GlobalizationTest, LocaleOfEachMarketplace) {
    const struct {
        const wchar_t* id;
        Locale locale;
    } cases[] = {
        {L"TKUS4Q7M2XR9BZ", en_US}, {L"TKGB8N3W6PL1DV", en_GB}, {L"TKFR2J9C5HT7KM", fr_FR},
        {L"TKDE6X1R8QF4NS", de_DE}, {L"TKIT9B4V7GW2LP", it_IT}, {L"TKES3M8D1ZK6RH", es_ES},
        {L"TKJP7F2N9WC5X", ja_JP},
        // Anything else falls back to the US store.
        {L"tkjp7f2n9wc5x", en_US},  {L"TKJP7F2N9WC5XX", en_US}, {L"", en_US},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetLocaleForMarketplace(c.id), c.locale) << q(c.id).toStdString();
}

TEST_F(GlobalizationTest, PreProductionAndLyricsHostsOfEachStore) {
    const struct {
        const wchar_t* store;
        const wchar_t* preProduction;
        const wchar_t* lyrics;
    } cases[] = {
        {L"www.tarsek.com", L"preprod.tarsek.com", L"vyst.tarsek.com"},
        {L"www.tarsek.co.uk", L"preprod.tarsek.co.uk", L"vyst.tarsek.eu"},
        {L"www.tarsek.fr", L"preprod.tarsek.fr", L"vyst.tarsek.eu"},
        {L"www.tarsek.de", L"preprod.tarsek.de", L"vyst.tarsek.eu"},
        {L"www.tarsek.it", L"preprod.tarsek.it", L"vyst.tarsek.eu"},
        {L"www.tarsek.es", L"preprod.tarsek.es", L"vyst.tarsek.eu"},
        {L"www.tarsek.co.jp", L"preprod.tarsek.co.jp", L"vyst.tarsek.co.jp"},
        // Only store hosts have rows.
        {L"preprod.tarsek.com", L"", L""},
        {L"test.tarsek.com", L"", L""},
        {L"WWW.TARSEK.COM", L"", L""},
        {L"", L"", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(q(c.store).toStdString());
        EXPECT_EQ(GetPreProdDomain(c.store), c.preProduction);
        EXPECT_EQ(GetLyricsServiceDomain(c.store), c.lyrics);
    }
}

TEST_F(GlobalizationTest, TheListOfAllHosts) {
    const std::vector<std::wstring> expected = {
        L"www.tarsek.com",         L"www.tarsek.co.uk",         L"www.tarsek.fr",
        L"www.tarsek.de",          L"www.tarsek.it",            L"www.tarsek.es",
        L"www.tarsek.co.jp",       L"preprod.tarsek.com",       L"preprod.tarsek.co.uk",
        L"preprod.tarsek.fr",      L"preprod.tarsek.de",        L"preprod.tarsek.it",
        L"preprod.tarsek.es",      L"preprod.tarsek.co.jp",     L"gamma.tarsek.com",
        L"gamma.tarsek.co.uk",     L"gamma.tarsek.fr",          L"gamma.tarsek.de",
        L"gamma.tarsek.it",        L"gamma.tarsek.es",          L"gamma.tarsek.co.jp",
        L"development.tarsek.com", L"development.tarsek.co.uk", L"development.tarsek.fr",
        L"development.tarsek.de",  L"development.tarsek.it",    L"development.tarsek.es",
        L"development.tarsek.co.jp", L"test.tarsek.com",        L"test.tarsek.co.uk",
        L"test.tarsek.co.jp",      L"preprod.tarsek.com",
    };
    const std::vector<std::wstring> all = GetAllDomains();
    ASSERT_EQ(all.size(), size_t(kAllDomainsCount));
    EXPECT_EQ(all, expected);
    // The en_US pre-production host stands twice (positions 8 and 32); every other host once.
    EXPECT_EQ(all[7], GetDomain(PreProduction, en_US));
    EXPECT_EQ(all[31], GetDomain(PreProduction, en_US));
    EXPECT_EQ(std::set<std::wstring>(all.begin(), all.end()).size(), size_t(kAllDomainsCount - 1));
}

TEST_F(GlobalizationTest, HostsFitThePatternsThatAdmitTheService) {
    // The allow list's store-domain pattern admits every service host; the trusted-page pattern
    // (which has no "eu" region) admits the hosts the start page is loaded from.
    const QRegularExpression storeDomain(
        "^https://([a-z][-a-z0-9]+[.])*tarsek[.](com|co[.]uk|de|eu|fr|it|es|co[.]jp)(:[0-9]+){0,1}/.*$",
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpression webApplication(
        "^https://([a-z][-a-z0-9]+[.])*tarsek[.](com|co[.]uk|de|fr|it|es|co[.]jp)(:[0-9]+){0,1}"
        "/gp/tonvik/cloud/mp3/webapp.*$",
        QRegularExpression::CaseInsensitiveOption);
    std::vector<std::wstring> hosts = GetAllDomains();
    for (const wchar_t* store : {L"www.tarsek.com", L"www.tarsek.co.uk", L"www.tarsek.co.jp"})
        hosts.push_back(GetLyricsServiceDomain(store));
    for (const std::wstring& host : hosts)
        EXPECT_TRUE(storeDomain.match("https://" + q(host) + "/").hasMatch()) << q(host).toStdString();
    for (int locale = en_US; locale <= ja_JP; ++locale) {
        for (Stage stage : {Production, PreProduction}) {
            const QString url = "https://" + q(GetDomain(stage, static_cast<Locale>(locale))) + "/gp/tonvik/cloud/mp3/webapp";
            EXPECT_TRUE(webApplication.match(url).hasMatch()) << url.toStdString();
        }
    }
    // Marketplace identifiers: 13 or 14 upper-case letters and digits, one per locale.
    const ServiceHosts builtIn = ServiceHosts::builtIn();
    for (const std::wstring& id : builtIn.marketplace)
        EXPECT_TRUE(QRegularExpression("^[A-Z0-9]{13,14}$").match(q(id)).hasMatch()) << q(id).toStdString();
    EXPECT_EQ(std::set<std::wstring>(builtIn.marketplace.begin(), builtIn.marketplace.end()).size(), size_t(kLocaleCount));
}

TEST_F(GlobalizationTest, ConfigurationReplacesTheValuesItNames) {
    Fixture::LineCatcher catcher;
    useConfig("[production]\n"
              "en_US=WWW.Tarsek.com:8443\n"
              "[preproduction]\n"
              "en_US=preprod.tarsek.com:8444\n"
              "[test]\n"
              "ja_JP=qa.tarsek.co.jp\n"
              "[vyst]\n"
              "en_GB=lyrics.tarsek.eu\n"
              "[marketplace]\n"
              "fr_FR=TKFR0000000001\n"
              "[service]\n"
              "imageHost=art.tarsekimg.com:9443\n");

    EXPECT_TRUE(catcher.any(" : I Globalization : serviceConfigRead : ")) << catcher.lines.join('\n').toStdString();
    EXPECT_EQ(GetDomain(Production, en_US), L"www.tarsek.com:8443");
    EXPECT_EQ(GetPreProdDomain(L"www.tarsek.com:8443"), L"preprod.tarsek.com:8444");
    EXPECT_EQ(GetLyricsServiceDomain(L"www.tarsek.com:8443"), L"vyst.tarsek.com");
    EXPECT_EQ(GetLyricsServiceDomain(L"www.tarsek.fr"), L"lyrics.tarsek.eu");
    EXPECT_EQ(GetLocaleForMarketplace(L"TKFR0000000001"), fr_FR);
    EXPECT_EQ(GetLocaleForMarketplace(L"TKFR2J9C5HT7KM"), en_US);  // replaced, so unknown now
    const std::vector<std::wstring> all = GetAllDomains();
    EXPECT_EQ(all[0], L"www.tarsek.com:8443");
    EXPECT_EQ(all[30], L"qa.tarsek.co.jp");
    EXPECT_EQ(all[31], L"preprod.tarsek.com:8444");
    EXPECT_EQ(GetImageHost(), L"art.tarsekimg.com:9443");
    // Untouched values stay built in.
    EXPECT_EQ(GetOrganisationDomain(), L"tarsek.com");
    EXPECT_EQ(GetDomain(Production, en_GB), L"www.tarsek.co.uk");
    EXPECT_EQ(GetLyricsServiceDomain(L"www.tarsek.co.jp"), L"vyst.tarsek.co.jp");
}

TEST_F(GlobalizationTest, ConfigurationValuesThatAreRefused) {
    const struct {
        const char* line;  // in the [production] or [marketplace] section, key en_US
        bool marketplace;
    } cases[] = {
        {"https://www.tarsek.com", false}, {"www.tarsek.com/path", false}, {"", false},
        {"www tarsek.com", false},         {"www.tarsek.com:70000", false}, {"www.tarsek.com:", false},
        {"-www.tarsek.com", false},        {"www..tarsek.com", false},       {"www.tarsek.com, x", false},
        {"tkus4q7m2xr9bz", true},          {"TKUS4Q7M2XR9", true},           {"TKUS4Q7M2XR9BZQ", true},
        {"TKUS4Q7M2XR9B-", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Fixture::LineCatcher catcher;
        useConfig(QByteArray(c.marketplace ? "[marketplace]\n" : "[production]\n") + "en_US=" + c.line + "\n" +
                  "[production]\nen_GB=uk.tarsek.co.uk\n");
        EXPECT_TRUE(catcher.any(" : E Globalization : serviceConfigInvalidValue : ")) << catcher.lines.join('\n').toStdString();
        EXPECT_EQ(GetDomain(Production, en_US), L"www.tarsek.com");
        EXPECT_EQ(GetLocaleForMarketplace(L"TKUS4Q7M2XR9BZ"), en_US);
        EXPECT_EQ(GetLocaleForMarketplace(L"TKGB8N3W6PL1DV"), en_GB);
        // The file's other values still apply.
        EXPECT_EQ(GetDomain(Production, en_GB), L"uk.tarsek.co.uk");
    }
}

TEST_F(GlobalizationTest, TheServiceSectionsValuesAreConfiguredLikeTheRest) {
    const struct {
        const char* key;
        const char* value;
        std::wstring ServiceHosts::*field;
        const char* read;  // null: refused, the built-in value stays
    } cases[] = {
        {"imageDomain", "TarsekArt", &ServiceHosts::imageDomain, "tarsekart"},
        {"imageDomain", "art.tarsek", &ServiceHosts::imageDomain, nullptr},  // one label only
        {"cloudStorageDomain", "tk-cloud", &ServiceHosts::cloudStorageDomain, "tk-cloud"},
        {"cloudStorageDomain", "cloud-", &ServiceHosts::cloudStorageDomain, nullptr},
        {"purchaseProxyTestHost", "proxy.qa.tarsekpay.com:8443", &ServiceHosts::purchaseProxyTestHost,
         "proxy.qa.tarsekpay.com:8443"},
        {"ratingsTestHost", "https://ratings.tarsek.com", &ServiceHosts::ratingsTestHost, nullptr},
        {"lyricsTestHost", "vyst-qa.tarsek.com", &ServiceHosts::lyricsTestHost, "vyst-qa.tarsek.com"},
        {"quietHostPrefix", "QAX", &ServiceHosts::quietHostPrefix, "qax"},
        {"quietHostPrefix", "tk", &ServiceHosts::quietHostPrefix, nullptr},
        {"quietHostPrefix", "t-k", &ServiceHosts::quietHostPrefix, nullptr},
        {"browseCompartmentId", "0123456789ABCDEF", &ServiceHosts::browseCompartmentId, "0123456789abcdef"},
        {"browseCompartmentId", "0123456789abcde", &ServiceHosts::browseCompartmentId, nullptr},
        {"browseCompartmentId", "0123456789abcdeg", &ServiceHosts::browseCompartmentId, nullptr},
        {"browseCompartmentId", "../../../x/handlers", &ServiceHosts::browseCompartmentId, nullptr},
    };
    const ServiceHosts builtIn = ServiceHosts::builtIn();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        Fixture::LineCatcher catcher;
        useConfig(QByteArray("[service]\n") + c.key + "=" + c.value + "\n");
        EXPECT_EQ(GetServiceHosts().*c.field, c.read ? QString(c.read).toStdWString() : builtIn.*c.field);
        EXPECT_EQ(catcher.any(" : E Globalization : serviceConfigInvalidValue : "), c.read == nullptr)
            << catcher.lines.join('\n').toStdString();
    }
}

TEST_F(GlobalizationTest, ConfigurationThatIsIgnoredAsAWhole) {
    const struct {
        const char* name;
        QByteArray text;
        const char* event;
    } cases[] = {
        {"two locales with one store host", "[production]\nen_GB=www.tarsek.com\nfr_FR=fr.tarsek.fr\n",
         "serviceConfigConflict"},
        {"two locales with one marketplace", "[production]\nfr_FR=fr.tarsek.fr\n[marketplace]\nde_DE=TKUS4Q7M2XR9BZ\n",
         "serviceConfigConflict"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture::LineCatcher catcher;
        useConfig(c.text);
        EXPECT_TRUE(catcher.any(QString(" : E Globalization : ") + c.event + " : ")) << catcher.lines.join('\n').toStdString();
        EXPECT_EQ(GetAllDomains()[2], L"www.tarsek.fr");
        EXPECT_EQ(GetLocaleForMarketplace(L"TKDE6X1R8QF4NS"), de_DE);
    }

    // A folder where the file should be cannot be read.
    Fixture::LineCatcher catcher;
    const QString folder = home.path() + "/service.ini.d";
    QDir().mkpath(folder);
    EXPECT_EQ(ServiceHosts::fromFile(folder).production, ServiceHosts::builtIn().production);
    EXPECT_TRUE(catcher.any(" : E Globalization : serviceConfigUnreadable : ")) << catcher.lines.join('\n').toStdString();
}

TEST_F(GlobalizationTest, AMissingConfigurationIsSilentAndAnUnknownKeyIsReported) {
    Fixture::LineCatcher catcher;
    const ServiceHosts hosts = ServiceHosts::fromFile(home.path() + "/missing.ini");
    EXPECT_EQ(hosts.production, ServiceHosts::builtIn().production);
    EXPECT_EQ(hosts.marketplace, ServiceHosts::builtIn().marketplace);
    EXPECT_TRUE(catcher.lines.isEmpty());

    useConfig("[production]\nen_AU=www.tarsek.com.au\nja_JP=jp.tarsek.co.jp\n[lyrics]\nen_US=x.tarsek.com\n");
    EXPECT_TRUE(catcher.any(" : W Globalization : serviceConfigUnknownKey : ")) << catcher.lines.join('\n').toStdString();
    EXPECT_TRUE(catcher.any("production/en_AU"));
    EXPECT_TRUE(catcher.any("lyrics/en_US"));
    EXPECT_EQ(GetDomain(Production, ja_JP), L"jp.tarsek.co.jp");
}

TEST_F(GlobalizationTest, WhereTheConfigurationIs) {
    EXPECT_EQ(ServiceConfigPath(), home.path() + "/.config/Tarsek/service.ini");
    setenv("TARSEK_SERVICE_CONFIG", "/somewhere/else.ini", 1);
    EXPECT_EQ(ServiceConfigPath(), "/somewhere/else.ini");
    setenv("TARSEK_SERVICE_CONFIG", "", 1);
    EXPECT_EQ(ServiceConfigPath(), home.path() + "/.config/Tarsek/service.ini");
    unsetenv("TARSEK_SERVICE_CONFIG");

    QDir().mkpath(home.path() + "/.config/Tarsek");
    QFile file(ServiceConfigPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[test]\nen_US=qa.tarsek.com\n");
    file.close();
    UseServiceHosts(ServiceHosts::fromFile(ServiceConfigPath()));
    EXPECT_EQ(GetAllDomains()[28], L"qa.tarsek.com");
}

}  // namespace
