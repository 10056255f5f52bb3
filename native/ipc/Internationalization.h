#pragma once
// Where the client talks to and in which language it speaks: the store domain of the user's
// marketplace with its pre-production and lyrics (Vyst) domains, and the interface locale.
// The browser process owns the truth: it loads it from local storage, or on the very first run
// chooses it from the per-user settings ("last_used_locale", "last_used_domain"), the marker file
// "i18nUpgrade.txt" and the user's interface language, and it stores every change. Both
// processes hold a copy; a change made in one is sent whole to the other, which takes it, works
// out the Vyst domain and applies the locale (toolkit locale, translation table) without sending
// it back.
//
// Only service domains of the domain tables are taken (ASCII case ignored, kept in the tables'
// spelling) and only the seven locales: a setter given anything else logs and changes nothing,
// and such a value arriving from storage or from the other process is logged and left out.
//
// Stored form (key "*.i18nSettings.setting.obj") and the other process's form: an archive of
// class version 1 holding currentDomain, the locale number and preProdDomain; storage uses a
// binary archive, the other process a wide text archive.
//
// Thread: any. The state lives behind a lock and readers get copies. The change signal fires on
// the thread that made or received the change (the UI thread in the browser, the renderer thread
// in a renderer).

#include <mutex>
#include <string>

#include "Util/src/Observable.h"
#include "storage/StorageObject.h"
#include "Util/src/StringImpl.h"
#include "ipc/CrossProcessObject.h"

namespace Vorlyn {

class VorlynSettings;
// The archived part of the state: the store domain, the locale number, the pre-production domain.
struct InternationalizationArchive;

class Internationalization : public StorageObject,
                             public CrossProcessObject,
                             public Observable<boost::signals2::signal<void()>> {
public:
    struct State {
        Foundation::WString currentDomain;
        Foundation::WString preProdDomain;
        Foundation::WString vystDomain;
        int32_t currentLocale = 0;  // Globalization::Locale; 0 until chosen
        bool initialized = false;   // holds a chosen state in this process
    };

    // The process's instance, made on the first call. The process entry makes it before local
    // storage and the router can reach it, and starts its load in the browser process.
    static Internationalization& instance();

    // Further objects are for tests: the message name is taken, so they receive nothing.
    Internationalization();
    ~Internationalization() override;

    State state() const;
    bool initialized() const { return state().initialized; }

    // The process instance's setters, called by the page's core object in the renderer.
    static void setCurrentLocale(const Foundation::WString& localeText);
    static void setCurrentDomain(const Foundation::WString& domain);
    // The locale text for the user's interface language; always one of the seven.
    static Foundation::WString getPreferredLanguage();
    // The process instance's locale number.
    static int32_t getCurrentLocale();

    // Takes one of the seven locale texts (else logs "unknownLocale" and changes nothing),
    // applies and publishes it.
    void changeLocale(const Foundation::WString& localeText);
    // Takes a service domain (else logs "unknownDomain" and changes nothing), derives the other
    // two domains and publishes.
    void changeDomain(const Foundation::WString& domain);

protected:
    // Local storage (browser process).
    void deserialize(const StorageItem& item) override;
    void serialize(StorageItem& item) override;
    void onDataLoaded() override;
    void onDataNotFound() override;

    // The other process.
    void onUpdate() override;
    void deserialize(const std::wstring& text) override;
    std::wstring serialize() override;

private:
    InternationalizationArchive archived() const;
    // The parts of `read` that pass the checks replace the state (the other two domains follow
    // from the store domain); `source` names where it came from in the logs. Returns the locale in
    // force before.
    int32_t take(const InternationalizationArchive& read, const char* source);
    void initializeLocale(VorlynSettings& settings);
    void initializeDomain(VorlynSettings& settings);
    // Makes `locale` the toolkit's default locale and reloads the translation table for it.
    static void applyLocale(int32_t locale);
    // Applies the locale and publishes.
    void refreshCurrentLocale();
    // Derives the pre-production and Vyst domains from the store domain and publishes.
    void updateDerivedDomains();
    void deriveDomains();
    void publishChange();

    mutable std::mutex m_mutex;
    State m_state;
};

}  // namespace Vorlyn
