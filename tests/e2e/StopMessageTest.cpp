// What a person is told when the program cannot start, as a person started from a menu or a dock
// meets it: a profile whose folders cannot be made (a file in the way, a profile the user may not
// write, a full disk), or whose folders are in place on a disk that is full, gives a message box
// on the X server, which the program waits on until the person closes it, then it ends with 1;
// standard error names the folder and the system's reason. (Without a display standard error alone
// tells it: StartupProcessTest.)
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

#include "app/ProgramFixture.h"
#include "e2e/ProgramPaths.h"
#include "e2e/RealWindows.h"
#include "support/SmallFileSystem.h"

using namespace Vorlyn;
using Fixture::Program;

namespace {

using E2e::kObserved;

const QString kTitle = QStringLiteral("Tarsek Music");

struct UnwritableProfile {
    const char* name;
    const char* scenario;  // what the observed program makes its folders fail with; empty: none
    bool fileInTheWay;     // a file stands where the program's data folder goes
    QString reason;        // the system's words for it
};

const UnwritableProfile kProfiles[] = {
    {"a file where the program's folder goes", "", true, QStringLiteral("Not a directory")},
    {"a profile the user may not write", "locked-profile", false, QStringLiteral("Permission denied")},
    {"a full disk", "full-profile", false, QStringLiteral("No space left on device")},
};

// Starts the observed program in `profile` made unwritable as `c` says.
std::unique_ptr<Program> startIn(const Fixture::Profile& profile, const UnwritableProfile& c) {
    if (c.fileInTheWay) {
        QDir().mkpath(profile.appFolder());
        QFile blocker(profile.appFolder() + "/Data");
        EXPECT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    qputenv("TARSEK_TEST_SCENARIO", c.scenario);
    auto program = std::make_unique<Program>(kObserved, QStringList{});
    qunsetenv("TARSEK_TEST_SCENARIO");
    return program;
}

QString lineFor(const Fixture::Profile& profile, const UnwritableProfile& c) {
    return "tarsek-music: cannot create the folder \"" + profile.appFolder() + "/Data\": " + c.reason;
}

TEST(StopMessage, AProfileThatCannotBeWrittenIsToldInAMessageTheProgramWaitsOn) {
    for (const auto& c : kProfiles) {
        SCOPED_TRACE(c.name);
        Fixture::Profile profile;
        std::unique_ptr<Program> program = startIn(profile, c);
        QStringList boxes;
        ASSERT_TRUE(Fixture::pollUntil([&] { return (boxes = E2e::viewableDialogsOf(program->pid(), kTitle)).size() == 1; }))
            << "a message box on the X server\n" << program->text();
        EXPECT_LT(program->runMs(), 0) << "the program left before the person closed the message";
        // The line leaves before the message shows, but its pipe may be read after the X server told.
        EXPECT_TRUE(Fixture::pollUntil([&] { return program->errors().contains(lineFor(profile, c)); }))
            << program->text();
        ASSERT_TRUE(E2e::closeLikeAWindowManager(boxes[0]));
        EXPECT_EQ(program->finish(), 1) << program->text();
        EXPECT_FALSE(QDir(profile.logs()).exists()) << "nothing past the folder that failed";
    }
}

TEST(StopMessage, AFullDiskUnderFoldersInPlaceIsToldInAMessageToo) {
    Fixture::Profile profile;
    const QString data = profile.appFolder() + "/Data";
    // The folders a returning user has, on a full disk.
    const QString disk = QFileInfo(profile.appFolder()).absolutePath();
    Fixture::SmallFileSystem full(disk.toStdString(), "512k");
    ASSERT_TRUE(full.problem().empty()) << full.problem();
    for (const char* folder : {"Tarsek Music/Data/Artwork Cache/tmp", "Tarsek Music/Data/Dovren Cache",
                               "Tarsek Music/Data/Local Storage", "Tarsek Music/Data/App Cache",
                               "Tarsek Music/Data/Download", "Tarsek Music/Data/Streaming Cache",
                               "Tarsek Music/Logs", "Tarsek Music/Crash Dumps"})
        QDir().mkpath(disk + "/" + folder);
    ASSERT_TRUE(full.fill()) << full.problem();
    Program program(kObserved, QStringList{});
    QStringList boxes;
    ASSERT_TRUE(Fixture::pollUntil([&] { return (boxes = E2e::viewableDialogsOf(program.pid(), kTitle)).size() == 1; }))
        << "a message box on the X server\n" << program.text();
    EXPECT_LT(program.runMs(), 0) << "the program left before the person closed the message";
    EXPECT_TRUE(Fixture::pollUntil([&] {
        return program.errors().contains("tarsek-music: cannot write in the folder \"" + data +
                                         "\": No space left on device");
    })) << program.text();
    ASSERT_TRUE(E2e::closeLikeAWindowManager(boxes[0]));
    EXPECT_EQ(program.finish(), 1) << program.text();
}

}  // namespace
