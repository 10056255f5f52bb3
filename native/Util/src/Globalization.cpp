/*
 * Answers which host, marketplace or locale belongs to which, from built-in values that a
 * configuration file can override. On first use the file is read over a copy of the built-in set,
 * each value is checked, and the result is indexed into an immutable set of tables. Every lookup
 * takes a snapshot of the current tables, so it needs no lock of its own. Replacing the hosts
 * builds a complete new set and swaps the pointer, and a rising generation number tells callers
 * that the answers may have changed.
 */
#include "Util/src/Globalization.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

#include <atomic>
#include <map>
#include <memory>
#include <set>

#include "Util/src/LogStream.h"

namespace Vorlyn {
namespace Globalization {

namespace {

// Indexed by the Locale value itself, so the order must follow the enum with UNKNOWN_LOCALE first.
// These texts are also the last part of the per-locale configuration keys, as in
// "production/en_GB".
const char* const kLocaleTexts[] = {"UNKNOWN_LOCALE", "en_US", "en_GB", "fr_FR", "de_DE", "it_IT", "es_ES", "ja_JP"};

// Where the lyrics service of each store lives: the US store has its own, the European stores share
// one, the Japanese store has its own (indexes into ServiceHosts::vyst).
constexpr int kVystRegionOfLocale[kLocaleCount] = {0, 1, 1, 1, 1, 1, 2};
// The locales of the three-element arrays (test and vyst hosts).
constexpr Locale kRegionLocales[3] = {en_US, en_GB, ja_JP};

// The country suffix of each locale's store, en_US to ja_JP.
const wchar_t* const kStoreSuffixes[kLocaleCount] = {L"com", L"co.uk", L"fr", L"de", L"it", L"es", L"co.jp"};

// "<label>.tarsek.<suffix>".
std::wstring storeHost(const std::wstring& label, const std::wstring& suffix) {
    return label + L"." + kStoreDomainName + L"." + suffix;
}

// The host of that label in each locale's store.
std::array<std::wstring, kLocaleCount> storeHosts(const std::wstring& label) {
    std::array<std::wstring, kLocaleCount> hosts;
    for (int i = 0; i < kLocaleCount; ++i)
        hosts[i] = storeHost(label, kStoreSuffixes[i]);
    return hosts;
}

// Guards the subtraction of en_US that turns a locale into an array index; UNKNOWN_LOCALE is
// refused too.
bool isSupported(Locale locale) {
    return locale >= en_US && locale <= ja_JP;
}

// Counts every Tables built in the process. The increment is atomic, so two threads building at
// once still get different generations.
std::atomic<uint64_t> g_tablesBuilt{0};

// Everything lookups need, built once from one set of hosts and never changed afterwards.
struct Tables {
    // Arrays are walked in locale order, index 0 being en_US. Map entries are assigned, so if two
    // locales shared a production host or marketplace, the later one would win; fromFile refuses
    // such files before they get here.
    explicit Tables(const ServiceHosts& h) : hosts(h), generation(++g_tablesBuilt) {
        for (const auto* group : {&h.production, &h.preProduction, &h.gamma, &h.development})
            all.insert(all.end(), group->begin(), group->end());
        all.insert(all.end(), h.test.begin(), h.test.end());
        // The en_US pre-production host is in the list a second time through this line, so users
        // of the list must not count on unique entries.
        all.push_back(h.preProduction[0]);
        for (int i = 0; i < kLocaleCount; ++i) {
            const Locale locale = static_cast<Locale>(en_US + i);
            localeByText[QString::fromLatin1(kLocaleTexts[locale]).toStdWString()] = locale;
            localeByMarketplace[h.marketplace[i]] = locale;
            preProdByStore[h.production[i]] = h.preProduction[i];
            // For fr_FR, index 2 maps to region 1, so its production host leads to the shared
            // European lyrics host.
            vystByStore[h.production[i]] = h.vyst[kVystRegionOfLocale[i]];
        }
    }

    ServiceHosts hosts;
    const uint64_t generation;
    std::vector<std::wstring> all;
    std::map<std::wstring, Locale> localeByText;
    std::map<std::wstring, Locale> localeByMarketplace;
    std::map<std::wstring, std::wstring> preProdByStore;
    std::map<std::wstring, std::wstring> vystByStore;
};

// Swapped whole (atomically) only by UseServiceHosts; every lookup works on one snapshot.
std::shared_ptr<const Tables>& tablesSlot() {
    // The language runs this initialisation once, and other threads arriving meanwhile wait for
    // it. The configuration file is therefore read at the first lookup, or at the first
    // UseServiceHosts call, and not again through this path.
    static std::shared_ptr<const Tables> slot =
        std::make_shared<const Tables>(ServiceHosts::fromFile(ServiceConfigPath()));
    return slot;
}

std::shared_ptr<const Tables> tables() {
    // The returned pointer keeps its tables alive even when UseServiceHosts swaps in others during
    // a lookup.
    return std::atomic_load(&tablesSlot());
}

// Returns a copy on purpose of lifetime: callers pass a map inside a temporary snapshot, which may
// be destroyed as soon as their expression ends, so a reference could dangle.
template <typename Map>
typename Map::mapped_type findOr(const Map& map, const typename Map::key_type& key,
                                 const typename Map::mapped_type& fallback) {
    const auto it = map.find(key);
    return it == map.end() ? fallback : it->second;
}

// Reads the configuration file into a copy of the built-in values, one value at a time.
class ConfigReader {
public:
    // The hosts are not owned and must outlive the reader. They have to hold usable values
    // beforehand, because a key that is absent or refused leaves its field as it was.
    ConfigReader(const QString& path, ServiceHosts* hosts) : m_path(path), m_settings(path, QSettings::IniFormat), m_hosts(hosts) {}

    bool readable() const { return m_settings.status() == QSettings::NoError; }

    void readAll() {
        readPerLocale("production", &m_hosts->production, Kind::Host);
        readPerLocale("preproduction", &m_hosts->preProduction, Kind::Host);
        readPerLocale("gamma", &m_hosts->gamma, Kind::Host);
        readPerLocale("development", &m_hosts->development, Kind::Host);
        readPerRegion("test", &m_hosts->test);
        readPerRegion("vyst", &m_hosts->vyst);
        readPerLocale("marketplace", &m_hosts->marketplace, Kind::Marketplace);
        read("service/organisationDomain", &m_hosts->organisationDomain, Kind::Host);
        read("service/imageHost", &m_hosts->imageHost, Kind::Host);
        read("service/imageDomain", &m_hosts->imageDomain, Kind::Label);
        read("service/cloudStorageDomain", &m_hosts->cloudStorageDomain, Kind::Label);
        read("service/purchaseProxyTestHost", &m_hosts->purchaseProxyTestHost, Kind::Host);
        read("service/ratingsTestHost", &m_hosts->ratingsTestHost, Kind::Host);
        read("service/lyricsTestHost", &m_hosts->lyricsTestHost, Kind::Host);
        read("service/quietHostPrefix", &m_hosts->quietHostPrefix, Kind::Prefix);
        read("service/browseCompartmentId", &m_hosts->browseCompartmentId, Kind::CompartmentId);
        // Must come after all the reads, since they fill the set of known keys. A new setting
        // needs its own read above, or its key is reported here as unknown.
        for (const QString& key : m_settings.allKeys()) {
            if (!m_known.count(key)) {
                VORLYN_LOG(Logging::Warning, "Globalization")
                    .setEventName(QStringLiteral("serviceConfigUnknownKey"))
                    .addMetadata(QStringLiteral("path"), m_path)
                    .addMetadata(QStringLiteral("key"), key);
            }
        }
    }

private:
    enum class Kind { Host, Label, Prefix, Marketplace, CompartmentId };

    template <size_t N>
    void readPerLocale(const char* section, std::array<std::wstring, N>* values, Kind kind) {
        for (size_t i = 0; i < N; ++i)
            read(section, static_cast<Locale>(en_US + i), &(*values)[i], kind);
    }

    void readPerRegion(const char* section, std::array<std::wstring, 3>* values) {
        // Only the three region locales are valid keys here: "vyst/en_GB" sets element 1, while
        // "vyst/fr_FR" is reported as unknown.
        for (size_t i = 0; i < 3; ++i)
            read(section, kRegionLocales[i], &(*values)[i], Kind::Host);
    }

    void read(const char* section, Locale locale, std::wstring* value, Kind kind) {
        read(QLatin1String(section) + QLatin1Char('/') + QLatin1String(kLocaleTexts[locale]), value, kind);
    }

    void read(const QString& key, std::wstring* value, Kind kind) {
        // Recorded even when the file lacks the key; the set holds what the program understands,
        // not what was found.
        m_known.insert(key);
        if (!m_settings.contains(key))
            return;
        // A value with a comma reads as a list, which toString() makes empty: refused below.
        QString text = m_settings.value(key).toString().trimmed();
        // Host names are folded to lower case so that the exact map lookups match one spelling.
        // Marketplace identifiers keep their case, so one in lower case is refused, not converted.
        if (kind != Kind::Marketplace)
            text = text.toLower();
        if (!isValid(kind, text)) {
            VORLYN_LOG(Logging::Error, "Globalization")
                .setEventName(QStringLiteral("serviceConfigInvalidValue"))
                .addMetadata(QStringLiteral("path"), m_path)
                .addMetadata(QStringLiteral("key"), key)
                .addMetadata(QStringLiteral("value"), m_settings.value(key).toStringList().join(QLatin1Char(',')));
            // Only this value falls back to the built-in one; reading goes on with the other keys.
            return;
        }
        *value = text.toStdWString();
    }

    static bool isValid(Kind kind, const QString& text) {
        static const QRegularExpression label(QStringLiteral("^[a-z0-9]([-a-z0-9]*[a-z0-9])?$"));
        static const QRegularExpression prefix(QStringLiteral("^[a-z]{3}$"));
        static const QRegularExpression compartmentId(QStringLiteral("^[0-9a-f]{16}$"));
        switch (kind) {
        case Kind::Host:
            return isHost(text);
        case Kind::Label:
            // The pattern does not limit the length, so the DNS limit of 63 characters for a label
            // is checked separately.
            return text.size() <= 63 && label.match(text).hasMatch();
        case Kind::Prefix:
            return prefix.match(text).hasMatch();
        case Kind::Marketplace:
            return isMarketplaceId(text);
        case Kind::CompartmentId:
            return compartmentId.match(text).hasMatch();
        }
        return false;
    }

    static bool isHost(const QString& text) {
        static const QRegularExpression host(QStringLiteral(
            "^[a-z0-9]([-a-z0-9]*[a-z0-9])?([.][a-z0-9]([-a-z0-9]*[a-z0-9])?)*(:(?<port>[0-9]{1,5}))?$"));
        const QRegularExpressionMatch match = host.match(text);
        if (!match.hasMatch() || text.size() > 253)
            return false;
        const QString port = match.captured(QStringLiteral("port"));
        // The pattern admits any one to five digits, so 0 and 99999 get this far and are refused
        // by the range. No port at all is fine.
        return port.isEmpty() || (port.toInt() >= 1 && port.toInt() <= 65535);
    }

    static bool isMarketplaceId(const QString& text) {
        static const QRegularExpression id(QStringLiteral("^[A-Z0-9]{13,14}$"));
        return id.match(text).hasMatch();
    }

    QString m_path;
    QSettings m_settings;
    ServiceHosts* m_hosts;
    std::set<QString> m_known;
};

template <size_t N>
bool allDistinct(const std::array<std::wstring, N>& values) {
    // A set drops repeats: seven values with one pair alike leave six, which differs from N.
    return std::set<std::wstring>(values.begin(), values.end()).size() == N;
}

}  // namespace

ServiceHosts ServiceHosts::builtIn() {
    ServiceHosts h;
    h.production = storeHosts(L"www");
    h.preProduction = storeHosts(L"preprod");
    h.gamma = storeHosts(L"gamma");
    h.development = storeHosts(L"development");
    // Test and vyst hosts follow the order of kRegionLocales: US, Europe, Japan. The per-locale
    // arrays follow the Locale order instead, and both orders are relied on by index.
    h.test = {storeHost(L"test", L"com"), storeHost(L"test", L"co.uk"), storeHost(L"test", L"co.jp")};
    h.vyst = {storeHost(L"vyst", L"com"), storeHost(L"vyst", L"eu"), storeHost(L"vyst", L"co.jp")};
    h.marketplace = {L"TKUS4Q7M2XR9BZ", L"TKGB8N3W6PL1DV", L"TKFR2J9C5HT7KM", L"TKDE6X1R8QF4NS",
                     L"TKIT9B4V7GW2LP", L"TKES3M8D1ZK6RH", L"TKJP7F2N9WC5X"};
    h.organisationDomain = std::wstring(kStoreDomainName) + L".com";
    h.imageHost = L"images.tarsekimg.com";
    h.imageDomain = L"tarsekimg";
    h.cloudStorageDomain = L"tarsekcloud";
    h.purchaseProxyTestHost = L"pluvo-proxy.integ.tarsekpay.com";
    h.ratingsTestHost = L"pellor-ratings.integ.tarsek.com";
    h.lyricsTestHost = L"vyst-gamma.tarsek.com";
    h.quietHostPrefix = L"tsk";
    h.browseCompartmentId = L"7c3e9a41d05b82f6";
    return h;
}

ServiceHosts ServiceHosts::fromFile(const QString& path) {
    const ServiceHosts builtInHosts = builtIn();
    const QFileInfo file(path);
    if (!file.exists())
        return builtInHosts;
    // The reader changes this copy only, so the untouched built-in set can still be returned whole
    // if the file is rejected.
    ServiceHosts hosts = builtInHosts;
    ConfigReader reader(path, &hosts);
    if (!file.isFile() || !file.isReadable() || !reader.readable()) {
        VORLYN_LOG(Logging::Error, "Globalization")
            .setEventName(QStringLiteral("serviceConfigUnreadable"))
            .addMetadata(QStringLiteral("path"), path);
        return builtInHosts;
    }
    reader.readAll();
    // The store host and the marketplace identifier each name one locale in the lookup tables.
    if (!allDistinct(hosts.production) || !allDistinct(hosts.marketplace)) {
        VORLYN_LOG(Logging::Error, "Globalization")
            .setEventName(QStringLiteral("serviceConfigConflict"))
            .addMetadata(QStringLiteral("path"), path);
        // Unlike a single invalid value, a conflict discards the whole file. Each host may be
        // valid alone, yet with one production host for two locales the reverse lookups could name
        // only one of them.
        return builtInHosts;
    }
    VORLYN_LOG(Logging::Info, "Globalization")
        .setEventName(QStringLiteral("serviceConfigRead"))
        .addMetadata(QStringLiteral("path"), path);
    return hosts;
}

QString ServiceConfigPath() {
    // A path from the environment wins even if nothing exists there; fromFile then gives the
    // built-in hosts and the usual location is not tried.
    const QString chosen = qEnvironmentVariable("TARSEK_SERVICE_CONFIG");
    if (!chosen.isEmpty())
        return chosen;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Tarsek/service.ini");
}

void UseServiceHosts(const ServiceHosts& hosts) {
    // The new tables are complete before the swap, so a concurrent lookup sees either the old set
    // or the new one, never a mixture.
    std::atomic_store(&tablesSlot(), std::make_shared<const Tables>(hosts));
}

std::wstring GetDomain(Stage stage, Locale locale) {
    // Has to come before the switch, whose array accesses rely on the locale being in range.
    if (!isSupported(locale)) {
        VORLYN_LOG(Logging::Error, "Globalization").setEventName(QStringLiteral("noDomainFoundForUnknownLocale"));
        return std::wstring();
    }
    const auto t = tables();
    switch (stage) {
    case Production:
        return t->hosts.production[locale - en_US];
    case PreProduction:
        return t->hosts.preProduction[locale - en_US];
    }
    VORLYN_LOG(Logging::Error, "Globalization").setEventName(QStringLiteral("noDomainFoundForUnknownStage"));
    return std::wstring();
}

std::vector<std::wstring> GetAllDomains() {
    return tables()->all;
}

std::wstring GetLocaleString(Locale locale) {
    const bool known = locale >= UNKNOWN_LOCALE && locale <= ja_JP;
    return QString::fromLatin1(kLocaleTexts[known ? locale : UNKNOWN_LOCALE]).toStdWString();
}

Locale GetLocaleFromString(const std::wstring& text) {
    // The match is exact, case included: "en_us" gives UNKNOWN_LOCALE.
    return findOr(tables()->localeByText, text, UNKNOWN_LOCALE);
}

Locale GetLocaleForMarketplace(const std::wstring& marketplaceId) {
    // An unknown marketplace falls back to the US store, so the result cannot tell a real match
    // from a miss.
    return findOr(tables()->localeByMarketplace, marketplaceId, en_US);
}

std::wstring GetPreProdDomain(const std::wstring& storeHost) {
    // The key is the full production host as stored. Any other text, including a pre-production
    // host that is not also a production host, gives the empty string.
    return findOr(tables()->preProdByStore, storeHost, std::wstring());
}

std::wstring GetLyricsServiceDomain(const std::wstring& storeHost) {
    return findOr(tables()->vystByStore, storeHost, std::wstring());
}

std::wstring GetOrganisationDomain() { return tables()->hosts.organisationDomain; }

std::wstring GetImageHost() { return tables()->hosts.imageHost; }

std::wstring GetBrowseCompartmentId() { return tables()->hosts.browseCompartmentId; }

// Copies all values from one snapshot. Separate getter calls each take their own and may straddle
// a swap, so use this when several values must agree.
ServiceHosts GetServiceHosts() { return tables()->hosts; }

// Keep this number beside anything derived from the hosts; a different value later means that the
// tables were replaced.
uint64_t ServiceHostsGeneration() { return tables()->generation; }

}  // namespace Globalization
}  // namespace Vorlyn
