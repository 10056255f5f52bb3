// Album-art staging across the engine's two processes: what a renderer's scan thread stages
// reaches the browser process, 20 paths to a message and the rest when the processor ends.
#include <gtest/gtest.h>

#include <QFile>

#include "Util/TempHomeAndLogLines.h"
#include "support/BuildPaths.h"
#include "support/ChildProcessRun.h"

namespace {

TEST(ArtStagingProcess, AScanThreadsStagedPathsReachTheBrowserFromTheRenderer) {
    Vorlyn::Fixture::TempHome home;
    const AppRun run = runTestApp({}, Vorlyn::Fixture::buildPath(ART_STAGING_TEST_APP_IN_BUILD));
    ASSERT_FALSE(run.timedOut) << run.text();
    EXPECT_EQ(run.exitCode, 0) << run.text();
    EXPECT_TRUE(run.has("R:storage ready")) << run.text();
    EXPECT_TRUE(run.has("B:end")) << run.text();

    const std::string staging = (home.appFolder() + "/Data/Artwork Cache/tmp/").toStdString();
    std::string first = "B:staged source=1 count=20";
    for (int i = 1; i <= 20; ++i)
        first += " |" + staging + "ORLA QUENBY-ALBUM " + std::to_string(i) + ".jpeg";
    EXPECT_TRUE(run.has(first)) << run.text();
    EXPECT_TRUE(run.has("B:staged source=1 count=1 |" + staging + "ORLA QUENBY-ALBUM 21.jpeg")) << run.text();
    EXPECT_EQ(run.count("B:staged"), 2) << run.text();
    EXPECT_TRUE(run.has("R:scan done")) << run.text();
    expectOrder(run, {"B:staged source=1 count=20", "B:staged source=1 count=1"});
    EXPECT_TRUE(QFile::exists(QString::fromStdString(staging) + "ORLA QUENBY-ALBUM 21.jpeg"));
}

}  // namespace
