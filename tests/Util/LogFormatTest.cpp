#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "TempHomeAndLogLines.h"
#include "UserNameOverride.h"
#include "Util/src/LogStream.h"

using namespace Vorlyn;

namespace {

const QDateTime kTime(QDate(2026, 12, 12), QTime(2, 33, 7), Qt::UTC);

Logging::OpEvent event(int level, const QString& component, int line) {
    Logging::OpEvent e(false);
    e.setLevel(level).setComponent(component).setLine(line).setTimestamp(kTime);
    return e;
}

struct FormatCase {
    const char* name;
    QString tag;
    Logging::OpEvent record;
    QString expected;
};

TEST(LogFormat, TheTimeIsTwoDigitsForEachFieldInUtc) {
    Fixture::UserNameOverride user("jdoe");
    const struct {
        QDateTime time;
        const char* expected;
    } cases[] = {
        {QDateTime(QDate(2009, 1, 2), QTime(3, 4, 5), Qt::UTC), "090102:030405"},
        {QDateTime(QDate(2000, 10, 31), QTime(23, 59, 59), Qt::UTC), "001031:235959"},
        {QDateTime(QDate(2026, 12, 12), QTime(0, 0, 0), Qt::UTC), "261212:000000"},
        // Records carry UTC: just past a new year two hours east is the old year's evening.
        {QDateTime(QDate(2026, 1, 1), QTime(1, 30, 0), Qt::OffsetFromUTC, 2 * 3600), "251231:233000"},
    };
    for (const auto& c : cases) {
        Logging::OpEvent e(false);
        e.setLevel(2).setComponent("Core").setComment("t").setTimestamp(c.time.toUTC());
        EXPECT_TRUE(e.format().startsWith(QString(c.expected) + " ")) << e.format().toStdString();
    }
}

TEST(LogFormat, LinesAreFormattedByteForByte) {
    Fixture::UserNameOverride user("jdoe");
    const FormatCase cases[] = {
        {"plain info", "Browser",
         event(2, "LoggerLib", 42).addMetadata("function", "Vorlyn::Api::LoggerLib::logDebug").setComment("hello"),
         "261212:023307      Browser INFO in LoggerLib line 42, function Vorlyn::Api::LoggerLib::logDebug : hello"},
        {"plain warning pads to 17", "Browser", event(3, "Core", 7).setComment("w"),
         "261212:023307   Browser WARNING in Core line 7 : w"},
        {"renderer warning", "Renderer", event(3, "Core", 7).setComment("w"),
         "261212:023307  Renderer WARNING in Core line 7 : w"},
        {"long tag is not cut", "AVeryLongProcessTag", event(1, "Core", 1).setComment("d"),
         "261212:023307 AVeryLongProcessTag DEBUG in Core line 1 : d"},
        {"trace with an event name stays plain", "Browser", event(0, "Core", 3).setEventName("someEvent").setComment("t"),
         "261212:023307     Browser TRACE in Core line 3 : t"},
        {"level out of range prints INFO", "Browser", event(9, "Core", 3).setComment("x"),
         "261212:023307      Browser INFO in Core line 3 : x"},
        {"no line, no function", "Browser", event(4, "Core", 0).setComment("e"),
         "261212:023307     Browser ERROR in Core : e"},
        {"continuation lines are indented", "Browser", event(2, "Core", 1).setComment("a\nb"),
         "261212:023307      Browser INFO in Core line 1 : a\n     b"},
        {"trailing newlines are trimmed", "Browser", event(2, "Core", 1).setComment("a\n\n"),
         "261212:023307      Browser INFO in Core line 1 : a"},
        {"empty comment", "Browser", event(2, "Core", 1), "261212:023307      Browser INFO in Core line 1 :"},
        {"structured start event ends with a blank", "Browser",
         Logging::OpEvent(true).setLevel(2).setEventName("LogFileStarted").setComponent("LogFileManager").setLine(77).setTimestamp(kTime),
         "261212:023307 VorlynBrowser : I LogFileManager : LogFileStarted : line 77, "},
        {"structured with metadata and comment", "Browser",
         event(1, "LoggerLib", 5)
             .setEventName("testEvent")
             .addMetadata("function", "Vorlyn::Api::LoggerLib::testLogs")
             .addMetadata("test2", "testString")
             .addMetadata("test1", 2)
             .setComment(" two\nlines \n"),
         "261212:023307 VorlynBrowser : D LoggerLib : testEvent : function = Vorlyn>Api>LoggerLib>testLogs , test1 = 2 , "
         "test2 = testString : line 5, Comment In Log:     two\n     lines"},
        {"structured sanitises names and values", "Renderer",
         event(3, "Core", 0).setEventName("bad\nname::x").addMetadata("k", "x::y:z  and\tmore"),
         "261212:023307 VorlynRenderer : W Core : bad name>x : k = x>y-z and more : "},
        {"structured error letter", "Browser", event(4, "Core", 2).setEventName("failed"),
         "261212:023307 VorlynBrowser : E Core : failed : line 2, "},
        {"structured trace is never used", "Browser", event(0, "Core", 2).setEventName("e").addMetadata("k", "v"),
         "261212:023307     Browser TRACE in Core line 2 :"},
        {"account name is scrubbed, case-sensitively", "Browser",
         event(2, "Core", 1).setComment("/home/jdoe/Music and JDOE"),
         "261212:023307      Browser INFO in Core line 1 : /home/<user_name>/Music and JDOE"},
        {"account name in metadata is scrubbed", "Browser",
         event(2, "Core", 1).setEventName("e").addMetadata("path", "/home/jdoe"),
         "261212:023307 VorlynBrowser : I Core : e : path = /home/<user_name> : line 1, "},
    };
    for (const FormatCase& c : cases) {
        Logging::setProcessTag(c.tag);
        EXPECT_EQ(c.record.format().toStdString(), c.expected.toStdString()) << c.name;
    }
}

TEST(LogFormat, EmptyAccountNameLeavesTheLine) {
    Fixture::UserNameOverride user("");
    Logging::setProcessTag("Browser");
    EXPECT_EQ(event(2, "Core", 1).setComment("nothing <to> scrub").format(),
              "261212:023307      Browser INFO in Core line 1 : nothing <to> scrub");
}

// Lines are formatted until a thread's very end, after the thread's own objects have gone (a
// relaying process writes the lines its owner did not take at exit): formatting must not use
// anything of the thread that is destroyed by then.
std::string g_lineAtThreadEnd;
struct FormatsAtThreadEnd {
    ~FormatsAtThreadEnd() {
        // Another account name than the thread's earlier lines had: nothing kept for those may be
        // used, changed or freed again now.
        Fixture::UserNameOverride other("mallory");
        Logging::OpEvent event(true);
        event.setComponent("End").setComment("mallory's last line");
        g_lineAtThreadEnd = event.format().toStdString();
    }
};

TEST(LogFormat, AThreadFormatsLinesToItsVeryEnd) {
    Fixture::UserNameOverride user("jdoe");
    std::thread([] {
        // Made before the formatter's first line on this thread, so destroyed after whatever the
        // formatter keeps for it.
        thread_local FormatsAtThreadEnd atEnd;
        (void)&atEnd;
        for (const char* text : {"first", "jdoe again"})
            (void)Logging::OpEvent(true).setComponent("Start").setComment(text).format();
    }).join();
    EXPECT_NE(g_lineAtThreadEnd.find("in End : <user_name>'s last line"), std::string::npos) << g_lineAtThreadEnd;
}

TEST(LogFormat, SetFileTakesTheSourceFilesBaseName) {
    const struct {
        const char* path;
        const char* component;
    } cases[] = {
        {"native/Util/src/LogFileManager.cpp", "LogFileManager"},
        {"C:\\build\\src\\Storage.cpp", "Storage"},
        {"C:Storage.cpp", "Storage"},
        {"archive.tar.gz", "archive"},
        {"NoExtension", "NoExtension"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Logging::OpEvent(false).setFile(c.path).component(), c.component) << c.path;
}

TEST(LogFormat, QualifiedFunctionNameDropsReturnTypeAndParameters) {
    const struct {
        const char* pretty;
        const char* name;
    } cases[] = {
        {"bool Vorlyn::Storage::InitStorageLocations()", "Vorlyn::Storage::InitStorageLocations"},
        {"void Vorlyn::LogFileManager::log(const QString&)", "Vorlyn::LogFileManager::log"},
        {"std::map<int, int> Ns::f(std::pair<int, int>)", "Ns::f"},
        {"void Ns::C<T>::g(int) [with T = int]", "Ns::C<T>::g"},
        {"static Vorlyn::Logging& Vorlyn::Logging::instance()", "Vorlyn::Logging::instance"},
        {"const QString* Ns::h()", "Ns::h"},
        {"bool Ns::C::operator()(int) const", "Ns::C::operator()"},
        {"int {anonymous}::helper()", "{anonymous}::helper"},
        // Clang's spelling of an unnamed namespace logs as GCC's.
        {"int (anonymous namespace)::helper()", "{anonymous}::helper"},
        {"void Vorlyn::(anonymous namespace)::Probe::run(int) const", "Vorlyn::{anonymous}::Probe::run"},
        {"main", "main"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qualifiedFunctionName(c.pretty), c.name) << c.pretty;
}

TEST(LogFilter, DropsRecordsBelowTheMinimumUnlessForced) {
    Fixture::UserNameOverride user("jdoe");
    ASSERT_TRUE(Logging::instance().setMinLogLevel("info"));
    Fixture::LineCatcher catcher;
    Logging::instance().logEvent(event(1, "Core", 1).setComment("debug dropped"));
    Logging::OpEvent forced(true);
    forced.setLevel(1).setComponent("Core").setComment("debug forced");
    Logging::instance().logEvent(forced);
    Logging::instance().logEvent(event(2, "Core", 1).setComment("info kept"));
    ASSERT_EQ(catcher.lines.size(), 2);
    EXPECT_TRUE(catcher.lines[0].endsWith("debug forced"));
    EXPECT_TRUE(catcher.lines[1].endsWith("info kept"));
}

TEST(LogFilter, MinimumLevelAcceptsOnlyTheFiveNames) {
    Logging& logging = Logging::instance();
    const struct {
        const char* text;
        bool accepted;
        int level;
    } cases[] = {
        {"  Warning ", true, 3}, {"verbose", false, 3}, {"TRACE", true, 0}, {"", false, 0},
        {"error", true, 4},      {"err", false, 4},     {"debug", true, 1}, {"info", true, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(logging.setMinLogLevel(c.text), c.accepted) << c.text;
        EXPECT_EQ(logging.minLogLevel(), c.level) << c.text;
    }
}

TEST(LogStream, CommitsStreamedTextAsTheComment) {
    Fixture::UserNameOverride user("jdoe");
    Logging::instance().setMinLogLevel("info");
    Fixture::LineCatcher catcher;
    VORLYN_LOG(Logging::Info, "Core") << "count " << 42 << ' ' << -7L << ' ' << 2.5 << " ok " << true;
    VORLYN_LOG(Logging::Info, "Core").setComment("set before");
    VORLYN_LOG(Logging::Info, "Core").setComment("replaced") << "streamed";
    VORLYN_LOG(Logging::Debug, "Core") << "below the minimum";
    ASSERT_EQ(catcher.lines.size(), 3);
    EXPECT_TRUE(catcher.lines[0].endsWith(": count 42 -7 2.5 ok 1")) << catcher.lines[0].toStdString();
    EXPECT_TRUE(catcher.lines[0].contains(
        ", function {anonymous}::LogStream_CommitsStreamedTextAsTheComment_Test::TestBody : "))
        << catcher.lines[0].toStdString();
    EXPECT_TRUE(catcher.lines[1].endsWith(": set before"));
    EXPECT_TRUE(catcher.lines[2].endsWith(": streamed"));
}

TEST(LogProcessName, TagIsTheNameWithItsFirstLetterUpperCased) {
    const struct {
        const char* name;
        const char* tag;
    } cases[] = {{"browser", "Browser"}, {"renderer", "Renderer"}, {"", ""}, {"gpu", "Gpu"}};
    for (const auto& c : cases) {
        Logging::instance().setProcessName(c.name);
        EXPECT_EQ(Logging::processTag(), c.tag);
    }
}

}  // namespace
