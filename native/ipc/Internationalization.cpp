/*
 * Keeps this process's locale and service domains in one State behind m_mutex, and carries changes
 * between the setters, local storage and the other process. Incoming values must pass
 * isKnownLocale or serviceDomain before they replace anything. A setter or a load writes the state
 * under the lock, then applies the locale or derives the dependent domains, and publishes through
 * publishChange, which sends the state out and runs onUpdate. A state received from the other
 * process goes through take and is not published again. The mutex is not recursive and the helpers
 * lock it themselves, so call them without holding it.
 */
#include "ipc/Internationalization.h"

#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>

#include <QFile>
#include <QLocale>

#include <optional>

#include "Util/src/Globalization.h"
#include "Util/src/LogStream.h"
#include "Util/src/Storage.h"
#include "Util/src/VorlynSettings.h"
#include "ipc/ProcessType.h"
#include "ipc/TranslationParser.h"
#include "ipc/WideTextArchive.h"
#include "platform/win32/system/Locale.h"

// Outside any namespace, as the resource system requires.
static void registerTranslationResources() { Q_INIT_RESOURCE(translations); }

namespace Vorlyn {

// Leaves out vystDomain and initialized: the reader derives the first and sets the second itself.
// archived() fills this struct by position, so the order of the fields matters there too.
struct InternationalizationArchive {
    Foundation::WString currentDomain;
    int32_t currentLocale = 0;
    Foundation::WString preProdDomain;

    template <class Archive>
    void serialize(Archive& archive, const unsigned int /*version*/) {
        // The same expression writes and reads, so this order is the data format; reordering or
        // adding a field without a version check would misread data already stored.
        archive& currentDomain& currentLocale& preProdDomain;
    }
};

}  // namespace Vorlyn

// These macros specialise Boost templates, so they must stand at global scope, which is why the
// namespace is closed around them.
BOOST_CLASS_VERSION(Vorlyn::InternationalizationArchive, 1)
BOOST_CLASS_TRACKING(Vorlyn::InternationalizationArchive, boost::serialization::track_never)

namespace Vorlyn {

namespace {

using Foundation::WString;

QString q(const std::wstring& text) { return QString::fromStdWString(text); }

// A plain range test: every number from en_US through ja_JP counts as a locale, so a new locale
// has to lie inside these bounds or move them.
bool isKnownLocale(int32_t locale) { return locale >= Globalization::en_US && locale <= Globalization::ja_JP; }

// Folds only A to Z, so the result does not depend on the C runtime's locale: "Shop" equals
// "shop", while letters outside ASCII must match exactly. The size check also keeps b[i] within
// range.
bool asciiCaseEqual(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size())
        return false;
    const auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? wchar_t(c - L'A' + L'a') : c; };
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

// The service domain `host` names, in the tables' spelling; nothing for any other host.
std::optional<WString> serviceDomain(const std::wstring& host) {
    if (host.empty())
        return std::nullopt;
    // Returns the table's entry rather than the caller's text, so later lookups by domain get the
    // one spelling the tables use.
    for (const std::wstring& domain : Globalization::GetAllDomains())
        if (asciiCaseEqual(domain, host))
            return WString(domain);
    return std::nullopt;
}

// Empty when there is no application data folder; callers must test for that before using the
// path.
QString upgradeMarkerPath() {
    const QString folder = Storage::GetAppDataLocation();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/i18nUpgrade.txt");
}

}  // namespace

Internationalization& Internationalization::instance() {
    static Internationalization internationalization;
    return internationalization;
}

// The three storage strings form the key under which earlier runs saved, and the message name has
// to be the same in both processes; changing either cuts the link to the existing data or to the
// peer.
Internationalization::Internationalization()
    : StorageObject("i18nSettings", "setting", "obj"), CrossProcessObject(CefString("Internationalization")) {}

Internationalization::~Internationalization() = default;

// Hands out a copy made under the lock, so its fields belong together, but it can be out of date
// as soon as it is returned.
Internationalization::State Internationalization::state() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state;
}

void Internationalization::setCurrentLocale(const WString& localeText) { instance().changeLocale(localeText); }

void Internationalization::setCurrentDomain(const WString& domain) { instance().changeDomain(domain); }

int32_t Internationalization::getCurrentLocale() { return instance().state().currentLocale; }

WString Internationalization::getPreferredLanguage() {
    const LANGID language = GetUserDefaultUILanguage();
    VORLYN_LOG(Logging::Info, "InternationalizationWin") << "Windows User Default UI Language ID: " << int(language);
    QString text;
    // The whole language ID is compared, not just its primary language: 0x407 gives de_DE, while
    // 0x807, with the same low ten bits, falls to the default.
    switch (language) {
    case 0x407: text = QStringLiteral("de_DE"); break;
    case 0x409: {
        // English keeps one interface language; the user's nation tells the British Isles apart.
        const GEOID nation = GetUserGeoID(GEOCLASS_NATION);
        // If Windows has no nation set, GetUserGeoID returns GEOID_NOT_AVAILABLE, which matches
        // none of these numbers, and the result is en_US.
        const bool british = nation == 242 || nation == 328 || nation == 68 || nation == 90 || nation == 324;
        text = british ? QStringLiteral("en_GB") : QStringLiteral("en_US");
        break;
    }
    case 0x40C: text = QStringLiteral("fr_FR"); break;
    case 0x410: text = QStringLiteral("it_IT"); break;
    case 0x411: text = QStringLiteral("ja_JP"); break;
    case 0xC0A: text = QStringLiteral("es_ES"); break;
    default:
        VORLYN_LOG(Logging::Info, "InternationalizationWin")
            << "Windows User Default UI Language ID not supported, defaulting to en_US: " << int(language);
        text = QStringLiteral("en_US");
    }
    VORLYN_LOG(Logging::Info, "InternationalizationWin")
        << "Locale string based on Windows User Default UI Language ID: " << text;
    return WString(text.toStdWString());
}

void Internationalization::changeLocale(const WString& localeText) {
    const Globalization::Locale locale = Globalization::GetLocaleFromString(localeText);
    if (!isKnownLocale(locale)) {
        VORLYN_LOG(Logging::Warning, "Internationalization")
            .setEventName(QStringLiteral("unknownLocale"))
            .addMetadata(QStringLiteral("locale"), q(localeText));
        return;
    }
    {
        // The inner scope ends the lock before refreshCurrentLocale, which takes the same mutex
        // through state() and would otherwise deadlock.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state.currentLocale = locale;
    }
    refreshCurrentLocale();
    VORLYN_LOG(Logging::Info, "Internationalization")
        << "Saving current locale to settings: " << q(Globalization::GetLocaleString(locale));
}

void Internationalization::changeDomain(const WString& domain) {
    // From here on `known` is used instead of the argument, so the state holds the table's
    // spelling even if the caller's differs in case.
    const std::optional<WString> known = serviceDomain(domain);
    if (!known) {
        VORLYN_LOG(Logging::Warning, "Internationalization")
            .setEventName(QStringLiteral("unknownDomain"))
            .addMetadata(QStringLiteral("domain"), q(domain));
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state.currentDomain = *known;
    }
    updateDerivedDomains();
    VORLYN_LOG(Logging::Info, "Internationalization") << "Saving current domain to settings: " << q(*known);
}

InternationalizationArchive Internationalization::archived() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The order follows InternationalizationArchive, where the locale stands second, not State.
    return InternationalizationArchive{m_state.currentDomain, m_state.currentLocale, m_state.preProdDomain};
}

// Judges the locale and the domain separately: a valid locale is kept even when the domain beside
// it is refused, and the other way round. It never publishes, so the caller decides whether anyone
// is told. The archived preProdDomain is not used, because deriveDomains works it out again from
// the store domain.
int32_t Internationalization::take(const InternationalizationArchive& read, const char* source) {
    const bool localeTaken = isKnownLocale(read.currentLocale);
    const std::optional<WString> domain = serviceDomain(read.currentDomain);
    int32_t before = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Read under the same lock as the replacement, so no other change can slip between the old
        // value and the new one.
        before = m_state.currentLocale;
        if (localeTaken)
            m_state.currentLocale = read.currentLocale;
        if (domain)
            m_state.currentDomain = *domain;
    }
    deriveDomains();
    if (!localeTaken)
        VORLYN_LOG(Logging::Warning, "Internationalization")
            .setEventName(QStringLiteral("localeRefused"))
            .addMetadata(QStringLiteral("locale"), read.currentLocale)
            .addMetadata(QStringLiteral("source"), QLatin1String(source));
    if (!domain)
        VORLYN_LOG(Logging::Warning, "Internationalization")
            .setEventName(QStringLiteral("domainRefused"))
            .addMetadata(QStringLiteral("domain"), q(read.currentDomain))
            .addMetadata(QStringLiteral("source"), QLatin1String(source));
    return before;
}

void Internationalization::deserialize(const StorageItem& item) {
    InternationalizationArchive read;
    item.readObject(read);
    // The returned previous locale is ignored here, since onDataLoaded applies the locale whether
    // or not it changed.
    take(read, "storage");
}

void Internationalization::serialize(StorageItem& item) { item.writeObject(archived()); }

void Internationalization::onDataLoaded() {
    // A snapshot to decide on after the lock is released; the initialize functions below lock the
    // mutex themselves.
    State current;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state.initialized = true;
        current = m_state;
    }
    // What storage could not give (a value that was refused, or could not be read) is chosen as
    // on a first run.
    if (!isKnownLocale(current.currentLocale) || current.currentDomain.empty()) {
        VorlynSettings settings;
        // The locale comes first because initializeDomain, when it has no usable last domain,
        // picks the default domain from m_state.currentLocale.
        if (!isKnownLocale(current.currentLocale))
            initializeLocale(settings);
        if (current.currentDomain.empty())
            initializeDomain(settings);
    }
    // Both calls run even when storage supplied everything, as the toolkit locale still has to be
    // applied and the dependent domains derived. Each one publishes, so a single load sends the
    // state and notifies observers twice.
    refreshCurrentLocale();
    updateDerivedDomains();
}

void Internationalization::onDataNotFound() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state.initialized = true;
    }
    VorlynSettings settings;
    // As in onDataLoaded, the locale must be settled before the domain that may be derived from
    // it.
    initializeLocale(settings);
    initializeDomain(settings);
    refreshCurrentLocale();
    updateDerivedDomains();
}

// Tries the last used locale, then the user's interface language, then en_US; the marker file
// rules out the middle step. With fr_FR as last used locale, French is taken and the marker
// removed. With no usable last locale and interface language 0x407, the result is de_DE without
// the marker and en_US with it. Only the state is written here; the callers apply and publish it.
void Internationalization::initializeLocale(VorlynSettings& settings) {
    const QString marker = upgradeMarkerPath();
    const bool markerPresent = !marker.isEmpty() && QFile::exists(marker);
    const WString lastUsed(settings.value(QStringLiteral("last_used_locale")).toString().toStdWString());
    Globalization::Locale locale = Globalization::GetLocaleFromString(lastUsed);
    if (isKnownLocale(locale)) {
        VORLYN_LOG(Logging::Info, "Internationalization")
            << "Setting current locale to last used locale: " << q(Globalization::GetLocaleString(locale));
        if (markerPresent)
            QFile::remove(marker);
    } else {
        const WString preferred = getPreferredLanguage();
        locale = Globalization::GetLocaleFromString(preferred);
        if (isKnownLocale(locale) && !markerPresent) {
            VORLYN_LOG(Logging::Info, "Internationalization")
                << "Setting current locale based on os language.  Language: " << q(preferred)
                << ", locale: " << q(Globalization::GetLocaleString(locale));
        } else {
            locale = Globalization::en_US;
            VORLYN_LOG(Logging::Info, "Internationalization") << "Setting current locale to default locale: en_US";
        }
    }
    // Taken only now, so the settings, file and Windows calls above run without the lock.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state.currentLocale = locale;
}

void Internationalization::initializeDomain(VorlynSettings& settings) {
    const WString lastUsed(settings.value(QStringLiteral("last_used_domain")).toString().toStdWString());
    std::optional<WString> domain = serviceDomain(lastUsed);
    // An empty setting just means that no domain was remembered and is not logged; only a
    // non-empty value missing from the tables is reported.
    if (!lastUsed.empty() && !domain)
        VORLYN_LOG(Logging::Warning, "Internationalization")
            .setEventName(QStringLiteral("domainRefused"))
            .addMetadata(QStringLiteral("domain"), q(lastUsed))
            .addMetadata(QStringLiteral("source"), QStringLiteral("last_used_domain"));
    State chosen;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto locale = static_cast<Globalization::Locale>(m_state.currentLocale);
        // A recognised last domain wins; otherwise both the production and the pre-production
        // domain come from the locale chosen earlier.
        m_state.currentDomain = domain ? *domain : WString(Globalization::GetDomain(Globalization::Production, locale));
        m_state.preProdDomain = domain ? WString(Globalization::GetPreProdDomain(*domain))
                                       : WString(Globalization::GetDomain(Globalization::PreProduction, locale));
        // Must follow the assignment of currentDomain, from which it is derived.
        m_state.vystDomain = Globalization::GetLyricsServiceDomain(m_state.currentDomain);
        // Copied so that the log lines below can run after the lock is released.
        chosen = m_state;
    }
    VORLYN_LOG(Logging::Info, "Internationalization") << "Setting prod domain: " << q(chosen.currentDomain)
                                                      << (domain ? " from last used domain" : " by default");
    VORLYN_LOG(Logging::Debug, "Internationalization") << "Setting pre prod domain:" << q(chosen.preProdDomain);
    VORLYN_LOG(Logging::Debug, "Internationalization") << "Setting vyst domain:" << q(chosen.vystDomain);
}

void Internationalization::applyLocale(int32_t locale) {
    // parseTranslations is given no locale, so the default has to be in place before it runs.
    QLocale::setDefault(QLocale(q(Globalization::GetLocaleString(static_cast<Globalization::Locale>(locale)))));
    registerTranslationResources();
    TranslationParser::parseTranslations();
}

// Publishes even if the number is the same as before, so setting the current locale again still
// sends, saves in the browser process and notifies.
void Internationalization::refreshCurrentLocale() {
    const int32_t locale = state().currentLocale;
    VORLYN_LOG(Logging::Info, "Internationalization")
        << "Refreshing locale with: " << q(Globalization::GetLocaleString(static_cast<Globalization::Locale>(locale)));
    applyLocale(locale);
    publishChange();
}

// Kept apart from publishing so that take can use it for a received state without sending that
// state back.
void Internationalization::deriveDomains() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state.preProdDomain = Globalization::GetPreProdDomain(m_state.currentDomain);
    m_state.vystDomain = Globalization::GetLyricsServiceDomain(m_state.currentDomain);
}

void Internationalization::updateDerivedDomains() {
    deriveDomains();
    publishChange();
}

// Call this without m_mutex: onUpdate locks it in the renderer, and observers may well ask for
// state().
void Internationalization::publishChange() {
    sendCrossProcessMsg();
    onUpdate();
}

void Internationalization::onUpdate() {
    // Storage loading marks the state initialized in the browser process; in a renderer the first
    // update does it. Only the browser process saves, so there is a single writer of the stored
    // state.
    if (isRendererProcess()) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state.initialized = true;
    } else if (isBrowserProcess()) {
        saveData();
    }
    // Runs after the renderer branch has released its lock, so an observer can read the state.
    notifyObservers();
}

void Internationalization::deserialize(const std::wstring& text) {
    InternationalizationArchive read;
    fromWideText(text, read);
    // take does not publish, which keeps two processes from sending the same change back and
    // forth.
    const int32_t before = take(read, "otherProcess");
    const int32_t now = state().currentLocale;
    // Translations are reloaded only if the number really changed; a refused locale or a message
    // that carries just a new domain leaves them alone.
    if (now != before)
        applyLocale(now);
}

std::wstring Internationalization::serialize() { return toWideText(archived()); }

}  // namespace Vorlyn
