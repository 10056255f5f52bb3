// The GPU setting: where its value comes from, and whether the engine's command line gets
// "--disable-gpu" at this start or the next.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "Util/TempHomeAndLogLines.h"
#include "storage/StorageImplHolder.h"
#include "Util/src/VorlynSettings.h"
#include "app/Gpu.h"
#include "platform/win32/registry/Registry.h"

using namespace Vorlyn;

namespace {

class GpuTest : public ::testing::Test {
protected:
    void SetUp() override { Win32::setUserRegistryFile((home.path() + "/.config/Tarsek/registry").toStdString()); }
    void TearDown() override {
        StorageImplHolder::instance().shutdown();
        Win32::setUserRegistryFile("");
    }
    // A start of the program: the store opens and a fresh object loads from it.
    void start() {
        StorageImplHolder::instance().shutdown();
        ASSERT_TRUE(StorageImplHolder::instance().initialize((store.path() + "/Local Storage").toStdString()));
    }
    static bool switchGiven(const Gpu& gpu) {
        CefRefPtr<CefCommandLine> commandLine = CefCommandLine::CreateCommandLine();
        gpu.appendCommandLineSwitchesTo(commandLine);
        return commandLine->HasSwitch("disable-gpu") && commandLine->GetCommandLineString().ToString().find("--disable-gpu") != std::string::npos;
    }

    Fixture::TempHome home;
    QTemporaryDir store;
};

TEST_F(GpuTest, TheStoredValueWinsThenTheFirstRunsSettingThenTrue) {
    const struct {
        const char* name;
        const char* setting;  // the toolkit setting "gpuEnabled", or none
        int stored;           // -1: nothing stored
        bool enabled;
    } cases[] = {
        {"nothing anywhere", nullptr, -1, true},
        {"first run, setting off", "false", -1, false},
        {"first run, setting on", "true", -1, true},
        {"stored off, setting on", "true", 0, false},
        {"stored on, setting off", "false", 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture::TempHome caseHome;
        Win32::setUserRegistryFile((caseHome.path() + "/.config/Tarsek/registry").toStdString());
        QTemporaryDir caseStore;
        ASSERT_TRUE(StorageImplHolder::instance().initialize((caseStore.path() + "/Local Storage").toStdString()));
        if (c.stored >= 0) {
            Gpu writer;
            writer.setEnabled(c.stored == 1);
        }
        if (c.setting)
            VorlynSettings().setValue("gpuEnabled", QString::fromLatin1(c.setting));

        Gpu gpu;
        gpu.loadData();
        EXPECT_EQ(gpu.enabled(), c.enabled);
        EXPECT_EQ(switchGiven(gpu), !c.enabled);
        // The first run stores what it chose: the setting no longer matters afterwards.
        VorlynSettings().setValue("gpuEnabled", !c.enabled);
        Gpu next;
        next.loadData();
        EXPECT_EQ(next.enabled(), c.enabled);
        StorageImplHolder::instance().shutdown();
    }
}

TEST_F(GpuTest, TurningItOffTakesEffectAtTheNextStart) {
    start();
    Gpu running;
    running.loadData();
    ASSERT_TRUE(running.enabled());
    EXPECT_FALSE(switchGiven(running));

    Gpu page;  // the page's copy in the renderer writes through the same store
    page.loadData();
    page.setEnabled(false);
    page.setEnabled(false);  // writing the same value again stores again, harmlessly
    EXPECT_TRUE(running.enabled()) << "the running program keeps what it read at start";

    start();
    Gpu nextStart;
    nextStart.loadData();
    EXPECT_FALSE(nextStart.enabled());
    EXPECT_TRUE(switchGiven(nextStart));
}

TEST_F(GpuTest, WithoutAStoreTheSettingStillDecides) {
    VorlynSettings().setValue("gpuEnabled", false);
    Gpu gpu;
    gpu.loadData();
    EXPECT_TRUE(gpu.enabled()) << "true until a value arrives";
    gpu.loadWithoutStorage();
    EXPECT_FALSE(gpu.enabled());
}

}  // namespace
