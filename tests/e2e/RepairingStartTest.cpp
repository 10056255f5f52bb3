// A start whose store is rebuilt at its open (its table list is damaged; the rebuild of a large
// store takes half a minute and more, held here until the test lets it go), as a person meets it:
// the start shows its sign saying so, on the X server, while the engine and the program's window
// wait; a later start meanwhile is left for it (status 0, at once, nothing shown and nothing
// claimed of an ending program), and the started program takes it once, when it runs. A person
// who closes the sign calls the start off: the rebuild goes on, and the start ends quietly once it
// is done, unless the program was started again meanwhile.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include "app/ProgramFixture.h"
#include "e2e/ProgramPaths.h"
#include "e2e/RealWindows.h"
#include "storage/ValueStorage.h"
#include "support/StandinStart.h"

using namespace Vorlyn;
using Fixture::Program;

namespace {

using E2e::kObserved;

const QString kTitle = QStringLiteral("Tarsek Music");
const std::string kKept = "*.repairTest.value.obj";
const QStringList kRunning{"B:window visible=1 "};
const QStringList kTakenOnce{"B:log ", "Received Msg From Another instance: "};

class RepairingStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_standin = std::make_unique<Program>(Fixture::standinRunner(), Fixture::standinArguments({"--demo-steps", "none"}));
        ASSERT_TRUE(m_standin->waitForLine({"port "})) << m_standin->text();
        m_port = m_standin->lines()[m_standin->findLine({"port "})].mid(5).toInt();
        m_release = m_work.path() + "/release";
    }
    // A store holding a value, whose file naming its tables a stray write spoilt.
    void damageTheStore() {
        QDir().mkpath(m_profile.store());
        {
            ValueStorage store(m_profile.store().toStdString());
            ASSERT_TRUE(store.put(kKept, {'k', 'e', 'p', 't'}));
        }
        QFile current(m_profile.store() + "/CURRENT");
        ASSERT_TRUE(current.open(QIODevice::WriteOnly | QIODevice::Truncate));
        current.write("garbage");
    }
    // The observed program, its store's rebuild held until the test's file exists.
    std::unique_ptr<Program> startRepairing() {
        QFile::remove(m_release);
        qputenv("TARSEK_TEST_RELEASE_FILE", m_release.toLocal8Bit());
        qputenv("TARSEK_TEST_SCENARIO", "held-repair");
        auto client = std::make_unique<Program>(kObserved, arguments());
        qunsetenv("TARSEK_TEST_SCENARIO");
        qunsetenv("TARSEK_TEST_RELEASE_FILE");
        return client;
    }
    std::unique_ptr<Program> startAgain() { return std::make_unique<Program>(kObserved, arguments()); }
    void release() { QFile(m_release).open(QIODevice::WriteOnly); }
    // The started program's sign, once it shows: its X window's id, or empty.
    QString signOf(const Program& client) {
        QStringList ids;
        Fixture::pollUntil([&] {
            ids = E2e::windowsOf(client.pid(), kTitle);
            return ids.size() == 1 && E2e::isViewableWindow(ids[0]);
        });
        return ids.size() == 1 ? ids[0] : QString();
    }
    // A later start while the rebuild is held: it ends at once, leaving its start with the program.
    void expectTheLaterStartLeftItsStart() {
        std::unique_ptr<Program> later = startAgain();
        const int status = later->finish();
        EXPECT_EQ(status, 0) << later->text();
        if (status == -1) {
            // It waits for the program as for one that ends: let it be reached, not left behind.
            release();
            Program(E2e::kProgram, {"--killAll"}).finish();
            later->finish();
            return;
        }
        EXPECT_GE(later->findLine({"B:log ", " : argsLeftWithRunningInstance : "}), 0) << later->text();
        EXPECT_EQ(later->findLine({"B:log ", " : runningInstanceTookNoStart : "}), -1) << later->text();
        EXPECT_FALSE(later->errors().join('\n').contains("tarsek-music:")) << later->errors().join('\n').toStdString();
    }
    // The program runs with its page, having taken the later start once, then is ended.
    void expectItRunsHavingTakenTheLaterStartOnce(Program& client) {
        EXPECT_TRUE(client.waitForLine({"B:log ", " : I demo : JsConsole : ", "demo finished"}, E2e::kPageRunMs))
            << client.text();
        EXPECT_GE(client.findLine(kRunning), 0) << client.text();
        EXPECT_EQ(client.countLines(kTakenOnce), 1) << client.text();
        Program killer(E2e::kProgram, {"--killAll"});
        EXPECT_EQ(killer.finish(), 0) << killer.text();
        EXPECT_EQ(client.finish(), 0) << client.text();
    }
    QStringList arguments() const {
        return {QStringLiteral("--host-resolver-rules=MAP * 127.0.0.1:%1").arg(m_port), E2e::kExtraCaOption};
    }

    Fixture::Profile m_profile;
    QTemporaryDir m_work;
    QString m_release;
    std::unique_ptr<Program> m_standin;
    int m_port = 0;
};

// What the sign shows, once painted: the program's dark grey, the text's white across its middle.
bool showsTheRepairSign(const QImage& picture) {
    const QImage pixels = picture.convertToFormat(QImage::Format_RGB32);
    int grey = 0;
    int white = 0;
    for (int y = 0; y < pixels.height(); ++y) {
        for (int x = 0; x < pixels.width(); ++x) {
            const QRgb pixel = pixels.pixel(x, y);
            grey += qRed(pixel) == 0x26 && qGreen(pixel) == 0x26 && qBlue(pixel) == 0x26;
            white += qGray(pixel) > 200 && y > pixels.height() / 3 && y < 2 * pixels.height() / 3;
        }
    }
    return !picture.isNull() && grey >= pixels.width() * pixels.height() * 8 / 10 && white >= 100;
}

// The rebuild used to run before anything showed, for as long as it took; a later start meanwhile
// said it waited for the program's last window to close, sent its arguments again every second and
// a minute later gave up, claiming the program did not answer (status 1, and a message).
TEST_F(RepairingStartTest, TheSignShowsWhileTheStoreIsRepairedAndALaterStartIsLeftForTheProgram) {
    damageTheStore();
    std::unique_ptr<Program> client = startRepairing();
    ASSERT_TRUE(client->waitForLine({"B:repair held"})) << client->text();
    const QString sign = signOf(*client);
    EXPECT_FALSE(sign.isEmpty()) << "the sign of the repair\n" << client->text();
    EXPECT_GE(client->findLine({"B:log ", " : storeRepairShown : "}), 0) << client->text();
    if (!sign.isEmpty()) {
        EXPECT_TRUE(Fixture::pollUntil([&] { return showsTheRepairSign(E2e::pictureOfWindow(sign, m_work.path() + "/sign.png")); }))
            << "what the sign shows";
    }

    expectTheLaterStartLeftItsStart();
    EXPECT_EQ(client->findLine(kTakenOnce), -1) << "nothing acts on it before the program runs\n" << client->text();
    release();
    EXPECT_TRUE(client->waitForLine({"B:repair done"})) << client->text();
    EXPECT_GE(client->findLine({"B:log ", " : localStorageRebuilt : "}), 0) << client->text();
    expectItRunsHavingTakenTheLaterStartOnce(*client);
}

TEST_F(RepairingStartTest, ClosingTheSignCallsTheStartOffOnceTheStoreIsRepairedUnlessStartedAgain) {
    const struct {
        const char* name;
        bool startedAgain;
    } cases[] = {{"closed", false}, {"closed, then started again", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        damageTheStore();
        std::unique_ptr<Program> client = startRepairing();
        ASSERT_TRUE(client->waitForLine({"B:repair held"})) << client->text();
        const QString sign = signOf(*client);
        ASSERT_FALSE(sign.isEmpty()) << "the sign of the repair\n" << client->text();
        ASSERT_TRUE(E2e::closeLikeAWindowManager(sign));
        EXPECT_TRUE(Fixture::pollUntil([&] { return !E2e::isViewableWindow(sign); }))
            << "the sign goes at once, while the repair goes on\n" << client->text();
        EXPECT_EQ(client->findLine({"B:repair done"}), -1) << client->text();
        if (c.startedAgain)
            expectTheLaterStartLeftItsStart();
        release();
        EXPECT_TRUE(client->waitForLine({"B:repair done"})) << client->text();
        if (c.startedAgain) {
            EXPECT_TRUE(client->waitForLine({"B:log ", " : startedAgainWhileRepairing : "})) << client->text();
            expectItRunsHavingTakenTheLaterStartOnce(*client);
            continue;
        }
        EXPECT_EQ(client->finish(), 0) << client->text();
        EXPECT_GE(client->findLine({"B:log ", " : startCalledOffWhileRepairing : "}), 0) << client->text();
        EXPECT_EQ(client->findLine(kRunning), -1) << "no window of the program showed\n" << client->text();
        EXPECT_FALSE(client->errors().join('\n').contains("tarsek-music:")) << client->errors().join('\n').toStdString();
        EXPECT_TRUE(m_profile.roleLogs("browser").contains("startCalledOffWhileRepairing"))
            << "the log file keeps what the start did";
        ValueStorage store(m_profile.store().toStdString());
        std::vector<char> value;
        EXPECT_TRUE(store.get(kKept, value)) << "the store was repaired for the next start";
    }
}

}  // namespace
