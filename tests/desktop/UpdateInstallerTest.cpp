// An update from the page's calls to the installer's start, through the messages the two
// processes exchange: the announced path, the check of the downloaded file on a pool thread and
// its answer, the runs on the page's request and at close, and the cleaning of the Updater folder.
#include <gtest/gtest.h>

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include <string>
#include <vector>

#include "Util/ProcessSupport.h"
#include "Util/TempHomeAndLogLines.h"
#include "Util/src/Storage.h"
#include "support/FakeBrowser.h"
#include "ipc/ProcessMessageRouter.h"
#include "desktop/UpdateInstallerWin.h"
#include "desktop/UpdaterProxy.h"
#include "platform/win32/shell/Shell.h"

using namespace Vorlyn;

namespace {

// Creates the missing parent folders first, so tests can name deep paths directly. A failed open
// returns from this helper but does not stop the calling test. The local QFile closes when the
// helper ends, so the content is on disk before the caller goes on.
void makeFile(const QString& path, const QByteArray& content = "installer") {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

class UpdateTest : public ::testing::Test {
protected:
    // The storage locations must exist before a test asks for the updater path, and the router
    // must know the browser before either side sends. Each answer of a preparation lands in
    // statuses, in order of arrival.
    void SetUp() override {
        Fixture::application();
        ASSERT_TRUE(Storage::InitStorageLocations());
        ProcessMessageRouter::instance().setBrowser(browser);
        QObject::connect(&proxy, &UpdaterProxy::signalUpdatePrepared,
                         [this](bool status) { statuses.push_back(status); });
    }
    // The router is a singleton that outlives the fixture, so it has to let go of the browser
    // before the members are destroyed.
    void TearDown() override { ProcessMessageRouter::instance().clearBrowser(browser); }

    // Delivers what either side sent, waiting for the answers of preparations under way.
    void deliver(size_t answers = 0) {
        // Counts from the answers already held, so the argument means new ones: with two statuses
        // stored, deliver(1) waits for a third.
        const size_t wanted = statuses.size() + answers;
        for (;;) {
            // Handling a message may append another to sent, so the size is read again each round
            // and the pair is copied rather than referenced. A reply sent during delivery is thus
            // delivered in the same call.
            while (m_delivered < browser->sent.size()) {
                const auto [target, message] = browser->sent[m_delivered++];
                // The router expects the sending process, which is the opposite of the recorded
                // target.
                ProcessMessageRouter::instance().OnProcessMessageReceived(
                    browser, target == PID_BROWSER ? PID_RENDERER : PID_BROWSER, message);
            }
            // With no answers wanted, this returns as soon as the queue is drained. Otherwise the
            // check may still be running on its pool thread, and the wait below lasts until its
            // message shows up in sent.
            if (statuses.size() >= wanted)
                return;
            ASSERT_TRUE(Fixture::waitUntil([&] { return m_delivered < browser->sent.size(); }))
                << "the preparation's answer";
        }
    }
    int count(const char* event) const { return log.lines.filter(QLatin1String(event)).size(); }

    Fixture::TempHome home;
    Fixture::LineCatcher log;
    CefRefPtr<Fixture::FakeBrowser> browser = new Fixture::FakeBrowser(6);
    CefRefPtr<UpdateInstallerWin> installer = new UpdateInstallerWin(nullptr);
    UpdaterProxy proxy{nullptr};
    Win32::ScopedShellRecorder shell;
    std::vector<bool> statuses;

private:
    // Kept across calls, so a message is handed over once even though sent is never emptied here.
    size_t m_delivered = 0;
};

TEST_F(UpdateTest, APreparedInstallerRunsOnceWithTheRestartArguments) {
    const QString path = proxy.getUpdaterPath();
    EXPECT_TRUE(path.endsWith(QLatin1String("/Updater/Updater.exe"))) << path.toStdString();
    makeFile(path);

    // Before any announcement even the right file is refused.
    proxy.prepareUpdate(path);
    deliver(1);
    EXPECT_EQ(count(" : E UpdateInstaller : prepUpdatePathIncorrect : "), 1);

    // Unprepared, a run is refused and nothing shuts down.
    proxy.runUpdate();
    deliver();
    EXPECT_EQ(count(" : I UpdateInstaller : blockUpdateNotSetToRun : "), 1);
    EXPECT_EQ(count(" : shutdownForUpdate : "), 0);

    // The announcement and the request are queued together and delivered in that order, so the
    // path is known by the time the request is checked.
    proxy.initialize();
    proxy.prepareUpdate(QFileInfo(path).absolutePath() + "/../Updater/./Updater.exe");
    deliver(1);
    EXPECT_TRUE(installer->isArmedToRun()) << "another spelling of the same file is accepted";

    // A new announcement disarms.
    proxy.initialize();
    // An announcement brings no status, so nothing is waited for.
    deliver();
    EXPECT_FALSE(installer->isArmedToRun());

    proxy.prepareUpdate(path);
    deliver(1);
    // Both requests are queued before either is delivered. The first uses up the arming, so the
    // second starts nothing and adds no shutdown.
    proxy.runUpdate();
    proxy.runUpdate();
    deliver();
    // The false comes from the request before any announcement, the first true from the other
    // spelling and the last from the request after the second announcement. Runs add no status.
    EXPECT_EQ(statuses, (std::vector<bool>{false, true, true}));
    const std::vector<Win32::ShellAction> started = shell.actions();
    ASSERT_EQ(started.size(), 1u) << "the second run finds nothing armed";
    EXPECT_EQ(started[0].operation, L"start");
    EXPECT_EQ(started[0].file, QFileInfo(path).absoluteFilePath().toStdWString());
    EXPECT_EQ(started[0].arguments, (std::vector<std::wstring>{L"--mode", L"unattended", L"--unattendedmodeui",
                                                               L"minimal", L"--restartAfterUpgrade", L"true"}));
    EXPECT_EQ(count(" : I UpdateInstaller : shutdownForUpdate : "), 1);
}

TEST_F(UpdateTest, RefusedFilesAnswerFalseAndArmNothing) {
    const QString path = proxy.getUpdaterPath();
    proxy.initialize();
    // Both decoys exist, so they can only be refused for their path, the second for the case of
    // its name alone. The announced file itself is never created, which makes the first row a
    // missing file.
    makeFile(home.path() + "/elsewhere/Updater.exe");
    makeFile(QFileInfo(path).absolutePath() + "/updater.exe");
    const struct {
        QString given;
        const char* event;
    } cases[] = {
        {path, " : E UpdateInstaller : updateNotFoundToPrepare : "},
        {QString(), " : E UpdateInstaller : updateNotFoundToPrepare : "},
        {home.path() + "/elsewhere/Updater.exe", " : E UpdateInstaller : prepUpdatePathIncorrect : "},
        {QFileInfo(path).absolutePath() + "/updater.exe", " : E UpdateInstaller : prepUpdatePathIncorrect : "},
    };
    for (const auto& c : cases) {
        // Earlier rows log the same events, so each row starts with an empty log.
        log.lines.clear();
        proxy.prepareUpdate(c.given);
        deliver(1);
        EXPECT_EQ(count(c.event), 1) << c.given.toStdString();
        EXPECT_FALSE(installer->isArmedToRun()) << c.given.toStdString();
    }
    EXPECT_EQ(statuses, std::vector<bool>(4, false));
}

TEST_F(UpdateTest, AtCloseAnArmedInstallerRunsSilentlyAndAMissingOneStartsNothing) {
    const QString path = proxy.getUpdaterPath();
    makeFile(path);
    proxy.initialize();
    proxy.prepareUpdate(path);
    deliver(1);
    // What the browser process does when the main browser has closed.
    ASSERT_TRUE(installer->isArmedToRun());
    // Without the restart, the last pair of arguments is dropped and the installer's interface
    // goes from minimal to none.
    installer->enableVorlynRestart(false);
    EXPECT_TRUE(installer->run());
    ASSERT_EQ(shell.actions().size(), 1u);
    EXPECT_EQ(shell.actions()[0].arguments,
              (std::vector<std::wstring>{L"--mode", L"unattended", L"--unattendedmodeui", L"none"}));

    // The first run disarmed the installer. Arming it directly bypasses the file check, so the
    // file can vanish between arming and running.
    installer->armInstallerToRun(true);
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_FALSE(installer->run());
    EXPECT_EQ(count(" : E UpdateInstaller : updaterDoesntExist : "), 1);
    EXPECT_EQ(shell.actions().size(), 1u);
    // A run that fails also disarms, so a later one does not try the missing file again.
    EXPECT_FALSE(installer->isArmedToRun());
}

// Makes the file impossible to delete for this process: immutable for root, else a read-only
// folder. False when neither can be had here.
bool pinFile(const QString& path) {
    // Deleting a file needs write permission on its folder, not on the file. Root ignores those
    // permission bits, so it needs the immutable flag instead.
    if (geteuid() != 0)
        return QFile::setPermissions(QFileInfo(path).absolutePath(), QFile::ReadOwner | QFile::ExeOwner);
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    int flags = 0;
    // The flag is added to those just read, so the others survive. A file system without such
    // flags fails the first call, and the test is then skipped.
    const bool pinned = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                        (flags |= FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    close(fd);
    return pinned;
}

void unpinFile(const QString& path) {
    if (geteuid() != 0) {
        QFile::setPermissions(QFileInfo(path).absolutePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return;
    }
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY);
    int flags = 0;
    if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    if (fd >= 0)
        close(fd);
}

TEST_F(UpdateTest, CleaningRemovesTheFolderAndKeepsWhatCannotGo) {
    // A folder that is not there counts as cleaned.
    EXPECT_TRUE(UpdateInstaller::cleanDirectory(home.path() + "/missing"));

    const QString folder = Storage::GetUpdaterLocation();
    makeFile(folder + "/nested/deeper/part.bin");
    makeFile(folder + "/locked.bin");
    if (!pinFile(folder + "/locked.bin"))
        GTEST_SKIP() << "no way to make a file undeletable here";
    log.lines.clear();
    EXPECT_FALSE(UpdateInstaller::cleanDirectory(folder));
    // Unpinned right after the call, because the temporary home could not be removed with the file
    // still pinned.
    unpinFile(folder + "/locked.bin");
    EXPECT_EQ(count(" : updateDirDeleteFailed : "), 1) << log.lines.join('\n').toStdString();
    EXPECT_TRUE(QFile::exists(folder + "/locked.bin"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/nested"));
}

}  // namespace
