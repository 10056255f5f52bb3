#include <gtest/gtest.h>

#include <QVariantMap>

#include "LibraryTestSupport.h"
#include "Util/src/Globalization.h"
#include "ipc/Internationalization.h"
#include "ipc/ProcessType.h"
#include "library/MediaUtil.h"

using namespace Vorlyn;
namespace G = Vorlyn::Globalization;

namespace {

struct SortCase {
    G::Locale locale;
    const char* name;
    const char* key;
};

TEST(SortName, NormalisesByTheInterfaceLanguagesArticles) {
    const SortCase cases[] = {
        {G::en_US, "The Quillmakers", "QUILLMAKERS"},
        {G::en_US, "A Long Day's Drive", "LONG DAY S DRIVE"},
        // The second article has no blank after it.
        {G::en_US, "A A", "A"},
        {G::en_US, "XR/TZ", "XR TZ"},
        // The apostrophe leaves two blanks, which collapse into one.
        {G::en_US, "Knives N' Lilies", "KNIVES N LILIES"},
        {G::en_US, "?!?", ""},
        // Only the leading article goes; RUMBA keeps its A and blank.
        {G::en_US, "A Rumba Evening", "RUMBA EVENING"},
        // Every prefix is tried in turn.
        {G::en_US, "The A Crew", "CREW"},
        {G::en_US, "Return of the Tide", "RETURN OF TIDE"},
        {G::en_GB, "The Quillmakers", "QUILLMAKERS"},
        {G::en_US, "An Evening", "AN EVENING"},
        // Where the language has articles its last infix collapses double blanks.
        {G::en_US, "  spaced   out  ", "SPACED OUT"},
        {G::ja_JP, "  spaced   out  ", "SPACED   OUT"},
        {G::en_US, "   ", ""},
        // The backslash is no punctuation: it stays in the key.
        {G::en_US, "A\\B", "A\\B"},
        {G::de_DE, "Die \xC3\x84rmel", "\xC3\x84RMEL"},
        {G::en_US, "Die \xC3\x84rmel", "DIE \xC3\x84RMEL"},
        // Full case mapping: the sharp s becomes two letters.
        {G::de_DE, "Der Stra\xC3\x9F" "enbahn", "STRASSENBAHN"},
        {G::fr_FR, "L'Amour", "AMOUR"},
        {G::fr_FR, "Les Nuits de la Ville", "NUITS DE VILLE"},
        // French has no DES, UN or UNE.
        {G::fr_FR, "Des Jours", "DES JOURS"},
        {G::es_ES, "Los Caminos de la Sierra", "CAMINOS DE SIERRA"},
        {G::it_IT, "Il Sogno di una Notte", "SOGNO DI NOTTE"},
        {G::ja_JP, "The Quillmakers", "THE QUILLMAKERS"},
        {G::UNKNOWN_LOCALE, "The Quillmakers", "THE QUILLMAKERS"},
        {static_cast<G::Locale>(42), "The Quillmakers", "THE QUILLMAKERS"},
    };
    for (const SortCase& c : cases)
        EXPECT_EQ(makeSortName(QString::fromUtf8(c.name), c.locale), QString::fromUtf8(c.key))
            << c.name << " under " << c.locale;
}

TEST(SortName, EveryAsciiPunctuationButTheBackslashBecomesABlank) {
    for (int code = 0x21; code < 0x7F; ++code) {
        const QChar c(code);
        const bool punctuation = c.isPunct() || c.isSymbol();
        const QString key = makeSortName(QStringLiteral("X") + c + QStringLiteral("Y"), G::UNKNOWN_LOCALE);
        if (punctuation && code != '\\')
            EXPECT_EQ(key, QStringLiteral("X Y")) << "code " << code;
        else
            EXPECT_EQ(key, (QStringLiteral("X") + c + QStringLiteral("Y")).toUpper()) << "code " << code;
    }
}

// Sets the process's interface locale as the page does in the renderer, where scans run and where
// the locale is taken without being stored.
class UnderLocale : public ::testing::Test {
protected:
    void TearDown() override { setProcessType(L"browser"); }
    static void use(const wchar_t* locale) {
        setProcessType(L"renderer");
        Internationalization::setCurrentLocale(locale);
    }
};

TEST_F(UnderLocale, SortNamesFollowTheProcesssInterfaceLocale) {
    use(L"de_DE");
    EXPECT_EQ(makeSortName(QStringLiteral("Die Gelben Tore")), QStringLiteral("GELBEN TORE"));
    use(L"en_US");
    EXPECT_EQ(makeSortName(QStringLiteral("Die Gelben Tore")), QStringLiteral("DIE GELBEN TORE"));
    EXPECT_EQ(makeSortName(QStringLiteral("The Quillmakers")), QStringLiteral("QUILLMAKERS"));
}

TEST_F(UnderLocale, SortFieldsAreFilledAndMissingNamesNamedInATraceRecord) {
    use(L"en_US");
    LibraryTest::RecordCatcher records;
    QVariantMap map{{"path", "/music/Kestrel/01.mp3"},
                    {"title", "The Long Road"},
                    {"artist", "?!?"},
                    {"albumArtist", "   "}};
    populateMediaSortFields(map);
    EXPECT_EQ(map.value("sortTitle"), QVariant(QStringLiteral("LONG ROAD")));
    // Names that normalise to nothing sort as themselves, punctuation and blanks included.
    EXPECT_EQ(map.value("sortArtistName"), QVariant(QStringLiteral("?!?")));
    EXPECT_EQ(map.value("sortAlbumArtistName"), QVariant(QStringLiteral("   ")));
    // The missing album is written as the empty text, with an empty key.
    EXPECT_EQ(map.value("album"), QVariant(QString()));
    EXPECT_EQ(map.value("sortAlbumName"), QVariant(QString()));
    for (const char* key : {"title", "album", "artist", "albumArtist", "sortTitle", "sortAlbumName", "sortArtistName",
                            "sortAlbumArtistName"})
        EXPECT_EQ(map.value(key).userType(), QMetaType::QString) << key;
    EXPECT_EQ(records.texts("MediaUtil"), QStringList{"/music/Kestrel/01.mp3 is missing sort key: album"});
    for (const auto& record : records.of("MediaUtil"))
        EXPECT_EQ(record.level(), Logging::Trace);
}

}  // namespace
