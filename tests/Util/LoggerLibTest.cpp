// The page's logging module called as the page's binding calls it: the lines a page's map or text
// gives, the level and size settings it reaches, and a new log file asked for in a renderer that
// writes its own file and in one that relays to the owner of the logging name.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "ProcessSupport.h"
#include "TempHomeAndLogLines.h"
#include "Util/src/LogFileManager.h"
#include "Util/src/LogStream.h"
#include "Util/src/LoggerLib.h"
#include "Util/src/Storage.h"
#include "ipc/ProcessType.h"
#include "support/BuildPaths.h"

using namespace Vorlyn;

namespace {

// One module of the renderer role; the minimum level and the role are put back afterwards.
class LoggerLibTest : public ::testing::Test {
protected:
    void SetUp() override {
        setProcessType(L"renderer");
        Logging::instance().setProcessName("renderer");
        Logging::instance().setMinLogLevel("info");
        m_module = Api::LoggerLib::create();
    }
    void TearDown() override {
        m_module = nullptr;
        Logging::instance().setMinLogLevel("info");
        Logging::instance().setMaxLogSize(LogFileManager::kDefaultMaxLogSize);
        setProcessType(L"browser");
        Logging::instance().setProcessName("browser");
    }

    CefRefPtr<Api::LoggerLib> m_module;
};

QVariantMap map(std::initializer_list<std::pair<QString, QVariant>> entries) { return QVariantMap(entries); }

TEST_F(LoggerLibTest, APageMapGivesOneLineAtTheMethodsLevel) {
    const QVariantMap position = map({{"position", 12}});
    const struct {
        const char* name;
        void (Api::LoggerLib::*method)(QVariantMap);
        QVariantMap message;
        QStringList lines;  // a part of each line, in order
    } cases[] = {
        {"module and name: structured", &Api::LoggerLib::logWarning,
         map({{"module", "Player"}, {"name", "bufferUnderrun"}, {"metadata", position}}),
         {" VorlynRenderer : W Player : bufferUnderrun : position = 12 : "}},
        {"the comment is the text", &Api::LoggerLib::logError,
         map({{"module", "Player"}, {"name", "stall"}, {"comment", "after 3 s"}}),
         {" : E Player : stall : Comment In Log:     after 3 s"}},
        {"no module: plain, empty component", &Api::LoggerLib::logInfo,
         map({{"name", "orphan"}, {"comment", "no module"}}), {"Renderer INFO in  : no module"}},
        {"no name: plain", &Api::LoggerLib::logError, map({{"module", "Player"}, {"comment", "no name"}}),
         {"Renderer ERROR in Player : no name"}},
        {"metadata that is no map", &Api::LoggerLib::logInfo,
         map({{"module", "Player"}, {"name", "seek"}, {"metadata", "12"}}),
         {" : E LoggerLib : InvalidJsObjectType : function = Vorlyn>Api>LoggerLib>OpEventFromQVariantMap , "
          "property = metadata , type = QString : line ",
          " : I Player : seek : "}},
        {"an extra key is ignored, the method's level wins", &Api::LoggerLib::logWarning,
         map({{"module", "Player"}, {"name", "seek"}, {"level", "error"}}),
         {" : W LoggerLib : UnexpectedJsProperty : function = Vorlyn>Api>LoggerLib>OpEventFromQVariantMap , name = level : ",
          " : W Player : seek : "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture::LineCatcher caught;
        (m_module.get()->*c.method)(c.message);
        ASSERT_EQ(caught.lines.size(), c.lines.size()) << caught.lines.join('\n').toStdString();
        for (int i = 0; i < c.lines.size(); ++i)
            EXPECT_TRUE(caught.lines[i].contains(c.lines[i])) << caught.lines[i].toStdString();
    }
    Fixture::LineCatcher caught;
    m_module->logInfo(map({{"module", "Player"}, {"name", "seek"}, {"metadata", "12"}}));
    EXPECT_TRUE(caught.lines.value(0).endsWith("Comment In Log:     Metadata is not a map: 12"));
    EXPECT_TRUE(caught.lines.value(1).endsWith(" : I Player : seek : ")) << "the event goes on without metadata";
}

TEST_F(LoggerLibTest, TheTextMethodsLogAsTheModuleWithTheirFunctionsName) {
    Logging::instance().setMinLogLevel("trace");
    const struct {
        void (Api::LoggerLib::*method)(QString);
        const char* level;
        const char* function;
    } cases[] = {
        {&Api::LoggerLib::logTrace, "Renderer TRACE in LoggerLib line ", "logTrace"},
        {&Api::LoggerLib::logDebug, "Renderer DEBUG in LoggerLib line ", "logDebug"},
        {&Api::LoggerLib::logInfo, "Renderer INFO in LoggerLib line ", "logInfo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        Fixture::LineCatcher caught;
        (m_module.get()->*c.method)("from the page: a = b");
        ASSERT_EQ(caught.lines.size(), 1);
        EXPECT_TRUE(caught.lines[0].contains(c.level)) << caught.lines[0].toStdString();
        EXPECT_TRUE(caught.lines[0].endsWith(QStringLiteral(", function Vorlyn::Api::LoggerLib::%1 : from the page: a = b")
                                                 .arg(c.function)))
            << caught.lines[0].toStdString();
    }
}

TEST_F(LoggerLibTest, TheMinimumLevelTakesTheFiveNamesOnly) {
    const struct {
        const char* level;
        bool accepted;
        int minimum;  // afterwards, from INFO
    } cases[] = {
        {" Debug ", true, Logging::Debug},
        {"ERROR", true, Logging::Error},
        {"chatty", false, Logging::Info},
        {"", false, Logging::Info},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        Logging::instance().setMinLogLevel("info");
        EXPECT_EQ(m_module->setMinLogLevel(c.level), c.accepted);
        EXPECT_EQ(Logging::instance().minLogLevel(), c.minimum);
    }
    ASSERT_TRUE(m_module->setMinLogLevel("ERROR"));
    Fixture::LineCatcher caught;
    m_module->logInfo(QStringLiteral("dropped below ERROR"));
    m_module->logError(map({{"module", "Player"}, {"name", "kept"}}));
    EXPECT_EQ(caught.lines.size(), 1);
    EXPECT_TRUE(caught.lines.value(0).contains(" : E Player : kept : "));
}

TEST_F(LoggerLibTest, TheRolloverTimeoutOnlySaysItIsDeprecated) {
    Fixture::LineCatcher caught;
    m_module->setLogRolloverTimeout(5);
    ASSERT_EQ(caught.lines.size(), 1);
    EXPECT_TRUE(caught.lines[0].contains(" : W LoggerLib : deprecated : function = Vorlyn>Api>LoggerLib>setLogRolloverTimeout : line "))
        << caught.lines[0].toStdString();
    EXPECT_EQ(Logging::instance().logFileManager().maxLogSize(), LogFileManager::kDefaultMaxLogSize);
    EXPECT_EQ(Logging::instance().minLogLevel(), Logging::Info);
}

TEST_F(LoggerLibTest, TestLogsAtTheDefaultLevelGiveTheLastFourRecords) {
    Fixture::LineCatcher caught;
    m_module->testLogs();
    ASSERT_EQ(caught.lines.size(), 4) << caught.lines.join('\n').toStdString();
    EXPECT_TRUE(caught.lines[0].contains("Renderer INFO in LoggerLib line ")) << caught.lines[0].toStdString();
    EXPECT_TRUE(caught.lines[0].contains(" : infoLog\n     these\n     will")) << "a plain text keeps its lines";
    const char* const events[] = {
        " : I LoggerLib : TestLog : function = Vorlyn>Api>LoggerLib>testLogs , test1 = 2 , test2 = testString : line ",
        " : W LoggerLib : TestLog : function = Vorlyn>Api>LoggerLib>testLogs , test1 = 2 , test2 = testString : line ",
        " : E LoggerLib : TestLog : function = Vorlyn>Api>LoggerLib>testLogs , test1 = 1 : line ",
    };
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(caught.lines[i + 1].contains(events[i])) << caught.lines[i + 1].toStdString();
    EXPECT_TRUE(caught.lines[3].contains("Comment In Log:     errorLog\n     these\n     will\n     appear\n     on\n     the\n     same\n     line"))
        << caught.lines[3].toStdString();
}

TEST_F(LoggerLibTest, TheMaximumSizeReachesTheFileWriterRaisedToTheSmallestFileAndLoggedOnce) {
    // A tiny size would make a file of every line; a run of them is raised and logged once.
    const struct {
        uint asked;
        uint used;
        int raisedLines;
    } cases[] = {
        {1u << 20, 1u << 20, 0},
        {0, Logging::kMinLogSize, 1},
        {1, Logging::kMinLogSize, 0},
        {Logging::kMinLogSize - 1, Logging::kMinLogSize, 0},
        {Logging::kMinLogSize, Logging::kMinLogSize, 0},
        {4096, Logging::kMinLogSize, 1},
    };
    for (const auto& c : cases) {
        Fixture::LineCatcher caught;
        m_module->setMaxLogSize(c.asked);
        EXPECT_EQ(Logging::instance().logFileManager().maxLogSize(), c.used) << c.asked;
        EXPECT_EQ(caught.lines.filter(" : W Logging : logSizeRaised : ").size(), c.raisedLines)
            << c.asked << "\n" << caught.lines.join('\n').toStdString();
        if (c.raisedLines > 0) {
            EXPECT_TRUE(caught.any(QString("asked = %1 , function = Vorlyn>Logging>setMaxLogSize , used = 65536").arg(c.asked)))
                << caught.lines.join('\n').toStdString();
        }
    }
}

// A new file asked for by the page: logging is one object per process, so each case sets it up
// anew and leaves it shut down.
class LoggerLibFileTest : public LoggerLibTest {
protected:
    void SetUp() override {
        Fixture::application();
        LoggerLibTest::SetUp();
        ASSERT_TRUE(Storage::InitStorageLocations());
    }
    void TearDown() override {
        Logging::instance().deletePeer();
        Logging::instance().shutdown();
        LoggerLibTest::TearDown();
    }
    QString logs() const { return Storage::GetLogsLocation(); }

    Fixture::TempHome home;
    Fixture::PrivateTempFolder temp;
};

TEST_F(LoggerLibFileTest, ANewFileInARendererWithItsOwnFileArchivesTheRenderersLog) {
    Logging::instance().init(true);
    ASSERT_FALSE(Logging::instance().isRelaying());
    VORLYN_LOG(Logging::Info, "LoggerLibTest") << "before the new file";

    m_module->startNewLogFile();
    VORLYN_LOG(Logging::Info, "LoggerLibTest") << "after the new file";

    const QStringList archives = QDir(logs()).entryList({"TarsekMusic-renderer-v*.log"}, QDir::Files);
    ASSERT_EQ(archives.size(), 1) << QDir(logs()).entryList(QDir::Files).join(' ').toStdString();
    QFile archived(logs() + '/' + archives[0]);
    ASSERT_TRUE(archived.open(QIODevice::ReadOnly));
    EXPECT_TRUE(archived.readAll().contains("before the new file"));
    QFile live(logs() + "/TarsekMusic-renderer.log");
    ASSERT_TRUE(live.open(QIODevice::ReadOnly));
    const QByteArray text = live.readAll();
    EXPECT_FALSE(text.contains("before the new file"));
    EXPECT_TRUE(text.contains("Renderer INFO in LoggerLibTest line ")) << text.toStdString();
    EXPECT_TRUE(text.contains("after the new file"));
}

TEST_F(LoggerLibFileTest, ANewFileInARelayingRendererAsksTheOwnerWhichAcknowledges) {
    Fixture::Child helper(Vorlyn::Fixture::qBuildPath(TARSEK_TEST_HELPER_IN_BUILD), {});
    ASSERT_EQ(helper.take("ready"), "ready");
    Logging::instance().init(true);
    ASSERT_TRUE(Logging::instance().isRelaying());

    m_module->startNewLogFile();

    // Acknowledged frames are the roll commands; the lines logged before `init` come unacknowledged.
    const QString roll = helper.take("frame 1 ");
    EXPECT_EQ(roll, "frame 1 " + QString::fromLatin1(QString(LogFileManager::kRollCommand).toUtf8().toPercentEncoding()));
    VORLYN_LOG(Logging::Info, "LoggerLibTest") << "after the roll";
    QString line;
    do
        line = helper.takeText("frame 0");
    while (!line.isNull() && !line.endsWith(" : after the roll"));
    EXPECT_FALSE(line.isNull()) << "lines go on to the owner";
    EXPECT_TRUE(helper.take("frame 1 ", 0).isNull()) << "the roll command is sent once";
    EXPECT_TRUE(Logging::instance().isRelaying());
    EXPECT_EQ(QDir(logs()).entryList(QDir::Files), QStringList()) << "a relaying renderer writes no file";
    EXPECT_EQ(helper.quit(), 0);
}

}  // namespace
