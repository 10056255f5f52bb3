#pragma once
// The user's interface language and nation as Windows reports them, read from the user's POSIX
// locale for messages (the fact source uiLocale): the language part picks the language id of its
// Windows interface language, the territory part the nation. English keeps one interface
// language (0x409) whatever the territory, as a Windows installation does, so the nation is what
// tells an English user in the United Kingdom apart.
// Thread: any.

#include "win32/base/Types.h"

using LANGID = WORD;
using GEOID = LONG;
using GEOCLASS = DWORD;

constexpr GEOCLASS GEOCLASS_NATION = 16;
constexpr GEOCLASS GEOCLASS_REGION = 14;
constexpr GEOID GEOID_NOT_AVAILABLE = -1;

// A language without a Windows interface language of this table gives 0x1000 (a custom locale);
// no locale source, "C" or "POSIX" give 0x409.
LANGID GetUserDefaultUILanguage();
// The nation of the locale's territory ("GB" gives 242); GEOID_NOT_AVAILABLE for a territory this
// table lacks, a locale without one, or a class other than GEOCLASS_NATION.
GEOID GetUserGeoID(GEOCLASS geoClass);
