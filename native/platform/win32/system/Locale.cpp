/*
 * Turns the user's message locale into a Windows language id and a nation number. Both public
 * functions call userLocaleParts, which asks the fact source again each time and splits the name,
 * then search a fixed table for an exact, case-sensitive match. They differ when there is no
 * usable locale: the language falls back to US English, while the nation is reported as not
 * available.
 */
#include "win32/system/Locale.h"

#include <cstring>
#include <optional>
#include <string>

#include "win32/system/FactSources.h"

namespace {

constexpr LANGID kEnglishUnitedStates = 0x409;
constexpr LANGID kCustomUnspecified = 0x1000;

struct LanguageRow {
    const char* language;
    LANGID id;
};

// The interface language a Windows installation of that language ships with.
constexpr LanguageRow kLanguages[] = {
    {"de", 0x407}, {"en", 0x409}, {"fr", 0x40C}, {"it", 0x410}, {"ja", 0x411}, {"es", 0xC0A},
    {"nl", 0x413}, {"pt", 0x416}, {"sv", 0x41D}, {"pl", 0x415}, {"ru", 0x419}, {"ko", 0x412},
    {"zh", 0x804}, {"da", 0x406}, {"fi", 0x40B}, {"nb", 0x414}, {"tr", 0x41F}, {"cs", 0x405},
};

struct NationRow {
    const char* territory;
    GEOID nation;
};

constexpr NationRow kNations[] = {
    {"GB", 242}, {"IE", 68},  {"GI", 90},  {"GG", 324}, {"JE", 328}, {"IM", 15126}, {"US", 244},
    {"CA", 39},  {"AU", 12},  {"NZ", 183}, {"DE", 94},  {"AT", 14},  {"CH", 223},   {"FR", 84},
    {"BE", 21},  {"IT", 118}, {"ES", 217}, {"MX", 166}, {"JP", 122}, {"NL", 176},   {"BR", 32},
};

// "en_GB.UTF-8@euro" -> language "en", territory "GB".
struct LocaleParts {
    std::string language;
    std::string territory;
};

std::optional<LocaleParts> userLocaleParts() {
    const std::optional<std::string> name = Win32::ask(Win32::factSources().uiLocale);
    // The search from position 0 only matches at the start, so "C.UTF-8" counts as the plain C
    // locale.
    if (!name || *name == "C" || *name == "POSIX" || name->rfind("C.", 0) == 0) return std::nullopt;
    const std::string bare = name->substr(0, name->find_first_of(".@"));
    const size_t underscore = bare.find('_');
    // Without an underscore, substr(0, npos) keeps the whole name: "de" gives language "de" and an
    // empty territory, which matches no nation row.
    return LocaleParts{bare.substr(0, underscore), underscore == std::string::npos ? "" : bare.substr(underscore + 1)};
}

}  // namespace

LANGID GetUserDefaultUILanguage() {
    const std::optional<LocaleParts> parts = userLocaleParts();
    if (!parts) return kEnglishUnitedStates;
    // The territory plays no part here: pt_BR and pt_PT both give 0x416.
    for (const LanguageRow& row : kLanguages)
        if (parts->language == row.language) return row.id;
    return kCustomUnspecified;
}

GEOID GetUserGeoID(GEOCLASS geoClass) {
    const std::optional<LocaleParts> parts = userLocaleParts();
    if (geoClass != GEOCLASS_NATION || !parts) return GEOID_NOT_AVAILABLE;
    for (const NationRow& row : kNations)
        if (parts->territory == row.territory) return row.nation;
    return GEOID_NOT_AVAILABLE;
}
