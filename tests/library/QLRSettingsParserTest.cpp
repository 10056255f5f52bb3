/*
 * Checks what QLRSettingsParser reads from a settings file under the user's home, and what it
 * logs. Each case makes a fresh temporary home, puts files at up to two known paths, starts a
 * record catcher and only then calls getSettings. The map is compared whole, so an extra entry
 * fails too, and the caught events tell a missing file from a damaged one, which an empty map
 * alone can't.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "LibraryTestSupport.h"
#include "Util/TempHomeAndLogLines.h"
#include "library/QLRSettingsParser.h"

using namespace Vorlyn;

namespace {

// Both paths start with a slash because they are appended straight to the home's path. With files
// at both, this one is read and the other is not merged in.
const char kVista[] = "/AppData/Roaming/Tarsek/Quillon/Settings.xml";
const char kXp[] = "/Application Data/Tarsek/Quillon/Settings.xml";

using LibraryTest::writeFile;

// The literal's bytes, zero bytes included.
template <size_t N>
QByteArray bytesOf(const char (&text)[N]) {
    // N counts the literal's own closing zero, so it is left off: "a\0b" has N = 4 and gives 3
    // bytes. Passing the length matters, as QByteArray would otherwise stop at the first zero.
    return QByteArray(text, int(N) - 1);
}

QByteArray settingsFile(const QByteArray& settings) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Settings>\n" + settings + "</Settings>\n";
}

}  // namespace

TEST(QLRSettingsParser, ReadsTheFirstLayoutThatExists) {
    struct Case {
        const char* name;
        QByteArray vista;  // empty: no file there
        QByteArray xp;
        QVariantMap expected;
    } const cases[] = {
        {"both layouts: the later one wins",
         settingsFile("<setting key=\"MusicDirectory\">/srv/vista</setting>"),
         settingsFile("<setting key=\"MusicDirectory\">/srv/xp</setting><setting key=\"Only\">xp</setting>"),
         {{"MusicDirectory", "/srv/vista"}}},
        {"the earlier layout alone", QByteArray(),
         settingsFile("<setting key=\"MusicDirectory\">/srv/xp</setting>"), {{"MusicDirectory", "/srv/xp"}}},
        {"neither", QByteArray(), QByteArray(), {}},
    };
    for (const Case& c : cases) {
        // Made anew in the loop: a file left from the first case at the preferred path would hide
        // the second case's file.
        Fixture::TempHome home;
        // An empty array means the file isn't created at all; a file that exists with no bytes is
        // tested on its own below.
        if (!c.vista.isEmpty()) writeFile(home.path() + kVista, c.vista);
        if (!c.xp.isEmpty()) writeFile(home.path() + kXp, c.xp);
        LibraryTest::RecordCatcher log;
        EXPECT_EQ(QLRSettingsParser().getSettings(), c.expected) << c.name;
        EXPECT_EQ(log.events("noQLRSettingFound").size(), c.expected.isEmpty() ? 1u : 0u) << c.name;
    }
}

TEST(QLRSettingsParser, ReadsSettingElementsByTheirKeyAttribute) {
    struct Case {
        const char* name;
        QByteArray settings;
        QVariantMap expected;
    } const cases[] = {
        {"several settings, other attributes ignored",
         "<setting key=\"MusicDirectory\" kind=\"path\">/home/juniper/Music</setting>"
         "<setting key=\"AfterDownload\">AddToLibrary</setting>",
         {{"MusicDirectory", "/home/juniper/Music"}, {"AfterDownload", "AddToLibrary"}}},
        {"a key given twice keeps its last value",
         "<setting key=\"Theme\">dark</setting><setting key=\"Theme\">light</setting>", {{"Theme", "light"}}},
        {"no key attribute, text outside settings and other elements add nothing",
         "loose text<setting name=\"Theme\">dark</setting><option key=\"Theme\">dark</option>", {}},
        {"a value split around entities reads whole",
         "<setting key=\"MusicDirectory\">C:\\Rock &amp; Roll &#x263A;</setting>",
         {{"MusicDirectory", QString::fromUtf8("C:\\Rock & Roll \u263A")}}},
        {"an empty setting adds no entry", "<setting key=\"Empty\"></setting>", {}},
    };
    for (const Case& c : cases) {
        Fixture::TempHome home;
        writeFile(home.path() + kVista, settingsFile(c.settings));
        LibraryTest::RecordCatcher log;
        EXPECT_EQ(QLRSettingsParser().getSettings(), c.expected) << c.name;
        EXPECT_TRUE(log.events("QLRSettingsParseError").empty()) << c.name;
    }
}

TEST(QLRSettingsParser, DamagedFilesKeepWhatWasReadBeforeTheFault) {
    struct Case {
        const char* name;
        QByteArray bytes;
        QVariantMap expected;
        // Kept apart from the map, because entries and an error can come together, and the text
        // before a zero byte can be a complete document that gives no error.
        bool parseError;
    } const cases[] = {
        {"broken off after one setting", "<Settings><setting key=\"A\">1</setting><setting key=\"B\">2</sett",
         {{"A", "1"}, {"B", "2"}}, true},
        {"mismatched tags", "<Settings><setting key=\"A\">1</setting></Other>", {{"A", "1"}}, true},
        // Written as UTF-16 the file is cut at its first zero byte, leaving "<" alone.
        {"saved as UTF-16",
         bytesOf("<\0S\0e\0t\0t\0i\0n\0g\0s\0/\0>\0"), {}, true},
        {"bytes after a zero byte are not read",
         bytesOf("<Settings><setting key=\"A\">1</setting></Settings>\0<setting key=\"B\">2</setting>"),
         {{"A", "1"}}, false},
    };
    for (const Case& c : cases) {
        Fixture::TempHome home;
        writeFile(home.path() + kVista, c.bytes);
        LibraryTest::RecordCatcher log;
        EXPECT_EQ(QLRSettingsParser().getSettings(), c.expected) << c.name;
        const auto errors = log.events("QLRSettingsParseError");
        // Stops the test on a wrong count, so errors[0] below is not read from an empty list.
        ASSERT_EQ(errors.size(), c.parseError ? 1u : 0u) << c.name;
        if (c.parseError) {
            EXPECT_EQ(errors[0].level(), Logging::Warning);
            // toInt gives 0 for a missing entry, so this also proves that the code was recorded.
            EXPECT_GT(errors[0].metadata().value("errorCode").toInt(), 0) << c.name;
        }
    }
}

TEST(QLRSettingsParser, AnEmptyFileCountsAsNone) {
    Fixture::TempHome home;
    writeFile(home.path() + kVista, QByteArray());
    // A good file at the second path must stay unread: the empty first file ends the search
    // instead of passing it on.
    writeFile(home.path() + kXp, settingsFile("<setting key=\"A\">1</setting>"));
    LibraryTest::RecordCatcher log;
    EXPECT_TRUE(QLRSettingsParser().getSettings().isEmpty());
    ASSERT_EQ(log.events("noQLRSettingFound").size(), 1u);
    EXPECT_EQ(log.events("noQLRSettingFound")[0].component(), "QLRSettingsParser");
}
