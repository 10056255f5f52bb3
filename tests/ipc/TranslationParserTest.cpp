// The compiled-in translation files and the table built from them: one variant per locale, every
// id in every file, the locale suffixes, the product-name placeholder, and what a missing,
// unreadable, malformed or repeated entry does (small fixtures written by the test).
#include <gtest/gtest.h>

#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include "Util/TempHomeAndLogLines.h"
#include "Util/src/Globalization.h"
#include "ipc/Internationalization.h"
#include "ipc/TranslationParser.h"

using namespace Vorlyn;

// The resource lives in the client library; a test program registers it itself.
static void registerTranslations() { Q_INIT_RESOURCE(translations); }

namespace {

// Goes in front of the ids of the shipped files; the fixture files written by the tests use bare
// ids such as "twice". A locale suffix goes at the other end, as in prefix + "AtoZ_Station_Sort" +
// "_de_DE".
const QString kPrefix = QStringLiteral("tonvik_vorlyn_native_");
// Serves both as the locales to load and as the suffixes to look up. de_AT is left out because it
// has no variant of its own.
const char* const kLocales[] = {"en_US", "en_GB", "de_DE", "fr_FR", "it_IT", "es_ES", "ja_JP"};

// Names without the prefix and without locale suffixes. A name added here must resolve in all
// seven variants, or the test that walks this list fails.
const char* const kNames[] = {
    "Add_To_iTunes_Folder", "AtoZ_Station_Sort", "Most_Recent_Station_Sort", "OnLoadError_ContactUs",
    "OnLoadError_Link", "OnLoadError_SubText", "OnLoadError_Text", "Popular_Artists_Station_Category",
    "Popularity_Station_Sort", "Recently_Played_Station_Category", "Recommended_Station_Category",
    "Renderer_Crash_ContactUs", "Renderer_Crash_Link", "Renderer_Crash_Subtext", "Renderer_Crash_Text",
    "Renderer_Memory_Text", "about_tarsek_harbor_deck", "copy", "cut", "delete", "edit", "file",
    "hide_tarsek_harbor_deck", "hide_others",
    "installer_Install_Progress", "installer_Select_language", "installer_Welcome_to_installer",
    "installer_checkbox_one", "installer_checkbox_two", "installer_long_msg", "installer_running", "installer_set",
    "load_error", "next", "paste", "pause", "play", "preferences", "previous", "quit_tarsek_harbor_deck", "redo",
    "renderer_crash", "select_all", "services", "show_all", "undo"};

// The ids native code looks up: the two pages and the station labels.
const char* const kNativeIds[] = {
    "OnLoadError_ContactUs", "OnLoadError_Link", "OnLoadError_SubText", "OnLoadError_Text",
    "Renderer_Crash_ContactUs", "Renderer_Crash_Link", "Renderer_Crash_Subtext", "Renderer_Crash_Text",
    "Renderer_Memory_Text", "AtoZ_Station_Sort", "Most_Recent_Station_Sort", "Popularity_Station_Sort",
    "Popular_Artists_Station_Category",
    "Recently_Played_Station_Category", "Recommended_Station_Category"};

QString id(const char* name) { return kPrefix + QLatin1String(name); }

// The parsed table is reached through static functions and so outlives a fixture object. A test
// that looks strings up must load its own file first and not rely on what an earlier test left
// behind.
class TranslationParserTest : public ::testing::Test {
protected:
    // Q_INIT_RESOURCE does not work inside a namespace, which is why the helper it calls stands at
    // file scope. One call per suite is enough, as the registration lasts for the process.
    static void SetUpTestSuite() { registerTranslations(); }
    // The default locale belongs to the whole process. Without this reset, the next test would
    // open the variant of the locale used last here.
    void TearDown() override { QLocale::setDefault(QLocale(QStringLiteral("en_US"))); }

    // Parses the shipped file of `locale`, as the internationalisation object does.
    static void parseFor(const char* locale) {
        // The parser takes no locale argument: Qt's resource system picks the variant by the
        // default locale at the moment the file is opened. Set after the parse, the locale would
        // have no effect on the table.
        QLocale::setDefault(QLocale(QLatin1String(locale)));
        TranslationParser::parseTranslations();
    }
    // Writes `xml` as the shipped files are written (UTF-16LE with a byte-order mark) and parses it.
    void parseFixture(const QString& xml) {
        // Each call reuses the same path, so a second fixture in one test replaces the first.
        // Truncate drops what a longer earlier fixture would leave at the end.
        const QString path = dir.filePath(QStringLiteral("fixture.xml"));
        QFile file(path);
        // ASSERT_TRUE returns from the function it stands in, so this helper has to stay void.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QByteArray bytes("\xFF\xFE", 2);
        // size() counts UTF-16 units, not bytes, hence the doubling: "yes" is 3 units and 6 bytes.
        // The units are copied in the machine's own order, which agrees with the FF FE mark on a
        // little-endian host.
        bytes.append(reinterpret_cast<const char*>(xml.utf16()), xml.size() * 2);
        file.write(bytes);
        // Closing flushes the buffered bytes; the parser opens the path by itself and would
        // otherwise read an incomplete file.
        file.close();
        TranslationParser::parseTranslations(path);
    }
    // Puts the given string elements into the same frame as the shipped files, description
    // included, so that a test can check that the description does not become an entry. The
    // malformed fixture does without this frame.
    static QString fixture(const QString& strings) {
        return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n<translations>\r\n"
                              "<description>Translations for a test</description>\r\n<strings>\r\n") +
               strings + QStringLiteral("\r\n</strings>\r\n</translations>\r\n");
    }

    // New for each test, so a name that the test did not write, such as missing.xml, cannot exist
    // in it.
    QTemporaryDir dir;
    Fixture::LineCatcher log;
};

// The quit label and the link host together show which variant was opened. The labels of en_US and
// en_GB are the same, so for those two the host alone tells them apart.
TEST_F(TranslationParserTest, EachLocaleOpensItsOwnVariant) {
    const struct {
        const char* locale;
        const char* quit;
        const char* helpHost;
    } cases[] = {
        {"en_US", "Quit Tarsek Music", "www.tarsek.com"},        {"en_GB", "Quit Tarsek Music", "www.tarsek.co.uk"},
        {"de_DE", "Tarsek Music beenden", "www.tarsek.de"},      {"fr_FR", "Quitter Tarsek Music", "www.tarsek.fr"},
        {"it_IT", "Esci da Tarsek Music", "www.tarsek.it"},      {"es_ES", "Salir de Tarsek Music", "www.tarsek.es"},
        {"ja_JP", "Tarsek Music \xE3\x82\x92\xE7\xB5\x82\xE4\xBA\x86", "www.tarsek.co.jp"},
        {"de_AT", "Quit Tarsek Music", "www.tarsek.com"},  // no variant: the default file
    };
    for (const auto& c : cases) {
        parseFor(c.locale);
        // The Japanese row holds escaped UTF-8 bytes, so the expected text must be decoded as
        // UTF-8 and not as Latin-1.
        EXPECT_EQ(TranslationParser::translate(id("quit_tarsek_harbor_deck")), QString::fromUtf8(c.quit)) << c.locale;
        for (const char* link : {"OnLoadError_Link", "Renderer_Crash_Link"}) {
            // A link that is missing would come back as the plain word "TranslationNotFound",
            // which has no scheme, and would fail the https check below.
            const QUrl url(TranslationParser::translate(id(link)));
            EXPECT_EQ(url.scheme(), "https") << c.locale;
            EXPECT_EQ(url.host(), QLatin1String(c.helpHost)) << c.locale << " " << link;
        }
    }
}

TEST_F(TranslationParserTest, EveryFileHoldsEveryIdAndTheLocaleSuffixes) {
    // These four labels carry a suffixed entry for each of the seven locales, which makes 28
    // look-ups in each file.
    const char* const everySuffix[] = {"AtoZ_Station_Sort", "Most_Recent_Station_Sort", "Popularity_Station_Sort",
                                       "Recently_Played_Station_Category"};
    const char* const twoSuffixes[] = {"Popular_Artists_Station_Category", "Recommended_Station_Category"};
    for (const char* locale : kLocales) {
        // Adds the locale to the failure messages below, which by themselves name just the id and
        // the suffix.
        SCOPED_TRACE(locale);
        parseFor(locale);
        for (const char* name : kNames) {
            const QString text = TranslationParser::translate(id(name));
            // A missing id gives a marker text and not an empty string, so it has to be compared
            // with that marker. The next check catches entries made of blanks, the third a
            // placeholder that was not replaced.
            EXPECT_NE(text, "TranslationNotFound") << name;
            EXPECT_FALSE(text.trimmed().isEmpty()) << name;
            EXPECT_FALSE(text.contains("{{")) << name;
        }
        for (const char* name : everySuffix)
            for (const char* suffix : kLocales)
                EXPECT_NE(TranslationParser::translate(id(name) + '_' + suffix), "TranslationNotFound") << name << suffix;
        for (const char* name : twoSuffixes) {
            for (const char* suffix : {"de_DE", "en_US"})
                EXPECT_NE(TranslationParser::translate(id(name) + '_' + suffix), "TranslationNotFound") << name << suffix;
            // Pins the absence as well: if these two labels gain a French entry, this line fails
            // and the suffix lists above have to change with the files.
            EXPECT_EQ(TranslationParser::translate(id(name) + "_fr_FR"), "TranslationNotFound") << name;
        }
    }
    // Checked once after all seven loads. This line is logged when a look-up meets an empty table,
    // so it would reveal a variant that did not load.
    EXPECT_FALSE(log.any("TranslationFileNotParsed"));
}

TEST_F(TranslationParserTest, TheDefaultFileHasTheFixedStationLabels) {
    parseFor("en_US");
    const struct {
        const char* name;
        const char* text;
    } labels[] = {{"AtoZ_Station_Sort", "A-Z"},
                  {"Most_Recent_Station_Sort", "Most Recent"},
                  {"Popularity_Station_Sort", "Popularity"},
                  {"Popular_Artists_Station_Category", "Popular Artists"},
                  {"Recently_Played_Station_Category", "Recently Played"},
                  {"Recommended_Station_Category", "Recommended For You"}};
    for (const auto& label : labels) {
        EXPECT_EQ(TranslationParser::translate(id(label.name)), label.text);
        // In the default file the bare id and the id with its own locale's suffix hold the same
        // text.
        EXPECT_EQ(TranslationParser::translate(id(label.name) + "_en_US"), label.text);
    }
    // The suffix chooses the language of the label, not the file: the English file itself holds
    // the German text.
    EXPECT_EQ(TranslationParser::translate(id("Most_Recent_Station_Sort") + "_de_DE"), "Neueste");
}

TEST_F(TranslationParserTest, TheShippedFilesAreUtf16WithAByteOrderMarkAndCrLfLines) {
    QTemporaryDir scratch;
    for (const char* locale : kLocales) {
        QLocale::setDefault(QLocale(QLatin1String(locale)));
        // The path is the same in each pass although the contents differ; the default locale set
        // just before selects the variant.
        QFile file(QStringLiteral(":/translations/en_US.xml"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << locale;
        const QByteArray bytes = file.readAll();
        ASSERT_TRUE(bytes.startsWith(QByteArray("\xFF\xFE", 2))) << locale;
        // Skips the two bytes of the mark and halves the rest to get units: a file of 10 bytes
        // gives (10 - 2) / 2 = 4.
        const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
        EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n<translations>\r\n")) << locale;
        // The two counts agree when each line feed follows a carriage return; a bare line feed
        // would raise the first count alone.
        EXPECT_EQ(text.count('\n'), text.count("\r\n")) << locale;
        // The locale in the description proves that this pass opened its own variant, which the
        // shared path cannot show.
        EXPECT_TRUE(text.contains(QStringLiteral("<description>Translations for locale %1</description>").arg(locale)))
            << locale;
    }
}

TEST_F(TranslationParserTest, TheProductNameReplacesEveryPlaceholder) {
    parseFixture(fixture(QStringLiteral("<string id=\"twice\">{{App_Name}} and {{App_Name}}</string>\r\n"
                                        "<string id=\"none\">plain</string>")));
    // Two placeholders in one text show that replacement does not stop at the first.
    EXPECT_EQ(TranslationParser::translate("twice"), "Tarsek Music and Tarsek Music");
    EXPECT_EQ(TranslationParser::translate("none"), "plain");
}

TEST_F(TranslationParserTest, LaterEntriesWinAndTextBetweenElementsIsIgnored) {
    parseFixture(fixture(QStringLiteral("<string id=\"a\"> first, with a stray blank</string>\r\n"
                                        "  between  \r\n"
                                        "<string id=\"a\">second</string>\r\n"
                                        "<string id=\"empty\"></string>\r\n"
                                        "<string id=\"b\">Rock &amp; Roll</string>")));
    // The id "a" occurs twice, with loose text in between. The answer is exactly the second text:
    // nothing of the first or of "between" is joined to it.
    EXPECT_EQ(TranslationParser::translate("a"), "second");
    EXPECT_EQ(TranslationParser::translate("b"), "Rock & Roll");  // a text split around a reference stays whole
    // An element without text counts as no entry, so the look-up gives the same marker as for an
    // unknown id.
    EXPECT_EQ(TranslationParser::translate("empty"), "TranslationNotFound");
    EXPECT_EQ(TranslationParser::translate("Translations for a test"), "TranslationNotFound");
}

TEST_F(TranslationParserTest, MissingUnreadableAndMalformedFiles) {
    // A good file is loaded first, so that "absent" is looked up in a filled table. An empty table
    // gives a different marker, checked at the end of this test.
    parseFixture(fixture(QStringLiteral("<string id=\"kept\">yes</string>")));
    EXPECT_EQ(TranslationParser::translate("absent"), "TranslationNotFound");
    EXPECT_TRUE(log.any(" : W TranslateHandler : TranslationNotFound : ")) << log.lines.join('\n').toStdString();
    EXPECT_TRUE(log.any("stringID = absent"));

    // Malformed: the entries before the error stay.
    parseFixture(QStringLiteral("<translations><strings><string id=\"early\">before</string>"
                                "<string id=\"late\">after</strong></strings></translations>"));
    // The error is </strong> closing the second <string>. It is logged as a warning (W), while a
    // file that cannot be opened is logged as an error (E).
    EXPECT_TRUE(log.any(" : W TranslateHandler : TranslationParseError : ")) << log.lines.join('\n').toStdString();
    EXPECT_EQ(TranslationParser::translate("early"), "before");

    // A file that cannot be opened leaves the table empty.
    TranslationParser::parseTranslations(dir.filePath("missing.xml"));
    EXPECT_TRUE(log.any(" : E TranslateHandler : cannotReadTranslationFile : "));
    // "early" was still found just before, so this answer shows that a failed open also discards
    // the entries of the previous file.
    EXPECT_EQ(TranslationParser::translate("early"), "TranslationFileNotParsed");
    EXPECT_TRUE(log.any(" : E TranslateHandler : TranslationFileNotParsed : "));
}

TEST_F(TranslationParserTest, MarketplaceLookUpsAddTheLocaleSuffixUnlessItIsTheInterfaceLocale) {
    Internationalization::instance().changeLocale(L"de_DE");
    // The look-ups below compare against this interface locale; if it were not German, their
    // expected suffixes would be meaningless, so the test stops here.
    ASSERT_EQ(Internationalization::getCurrentLocale(), Globalization::de_DE);
    // Takes the marketplace id from the built-in table by position, 3 for German and 0 for
    // American, so these indexes depend on the order of that table.
    const std::string german = QString::fromStdWString(Globalization::ServiceHosts::builtIn().marketplace[3]).toStdString();
    const std::string american = QString::fromStdWString(Globalization::ServiceHosts::builtIn().marketplace[0]).toStdString();
    const QString sort = id("AtoZ_Station_Sort");
    EXPECT_EQ(TranslationParser::localizedId(sort, Globalization::de_DE), sort);
    // The interface locale gets the bare id; another locale gets its name appended, here "_en_US".
    EXPECT_EQ(TranslationParser::localizedId(sort, Globalization::en_US), sort + "_en_US");
    EXPECT_EQ(TranslationParser::translateToWString(id("Most_Recent_Station_Sort"), german), L"Neueste");
    EXPECT_EQ(TranslationParser::translateToWString(id("Most_Recent_Station_Sort"), american), L"Most Recent");
    // An unknown marketplace gives the American label, although the interface is German.
    EXPECT_EQ(TranslationParser::translateToWString(id("Most_Recent_Station_Sort"), "NOSUCHMARKET"), L"Most Recent");
}

}  // namespace
