// The desktop services and the update installer as start-up and shutdown use them: a URL the
// page asks for reaches the shell as written, from the browser's own call or the renderer's
// message; the installer's clean-up empties its folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "Util/TempHomeAndLogLines.h"
#include "Util/src/Storage.h"
#include "app/FakeBrowser.h"
#include "app/ProcessMessageRouter.h"
#include "app/ProcessMessageUtil.h"
#include "bridge/BrowserExternalDesktopServices.h"
#include "bridge/RendererExternalDesktopServices.h"
#include "bridge/UpdateInstaller.h"
#include "platform/win32/Shell.h"

using namespace Vorlyn;

namespace {

// Plays both processes in one: the renderer's object sends into the fake browser, the test hands
// that message to the router as coming from the renderer, and the recorder notes what reaches the
// shell.
TEST(DesktopServices, TheRenderersRequestReachesTheShellAsWritten) {
    CefRefPtr<Fixture::FakeBrowser> browser = new Fixture::FakeBrowser(5);
    ProcessMessageRouter& router = ProcessMessageRouter::instance();
    router.setBrowser(browser);
    CefRefPtr<RendererExternalDesktopServices> renderer = new RendererExternalDesktopServices;
    // The loop never calls this object, but it must be alive while the routed messages are handled
    // on the browser's side.
    CefRefPtr<BrowserExternalDesktopServicesWin> services = new BrowserExternalDesktopServicesWin;
    Win32::ScopedShellRecorder shell;

    // The escapes show any decoding on the way: "%2F" would turn into "/" and "%C3%A9" into one
    // accented letter.
    const char* const urls[] = {"https://www.tarsek.com/help?topic=a%20b&x=%2F", "", "https://www.tarsek.de/caf%C3%A9"};
    for (const char* url : urls) {
        renderer->openEncodedURLExternally(QString::fromLatin1(url));
        ASSERT_FALSE(browser->sent.empty());
        const auto& [target, message] = browser->sent.back();
        EXPECT_EQ(target, PID_BROWSER);
        EXPECT_EQ(message->GetName().ToString(), "OpenEncodedURLExternally_ExternalDesktopServices");
        EXPECT_TRUE(router.OnProcessMessageReceived(browser, PID_RENDERER, message)) << url;
    }
    // The browser's own call goes straight to the services, with no message in between.
    services->openEncodedURLExternally("https://www.tarsek.fr/?q=%26");
    const std::vector<Win32::ShellAction> opened = shell.actions();
    // Two of the three URLs in the loop plus the direct call make three; the empty one is handled
    // as a message but leaves no action.
    ASSERT_EQ(opened.size(), 3u) << "an empty URL opens nothing";
    EXPECT_EQ(opened[0].file, L"https://www.tarsek.com/help?topic=a%20b&x=%2F");
    EXPECT_EQ(opened[1].file, L"https://www.tarsek.de/caf%C3%A9");
    EXPECT_EQ(opened[2].file, L"https://www.tarsek.fr/?q=%26");
    router.clearBrowser(browser);
}

TEST(UpdateInstaller, CleanUpDeletesTheFilesOfThePreviousUpdate) {
    // Stands before InitStorageLocations so that the locations are set up with the temporary home
    // in place.
    Fixture::TempHome home;
    ASSERT_TRUE(Storage::InitStorageLocations());
    const QString folder = Storage::GetUpdaterLocation();
    // mkpath creates the updater folder along with the subfolder, so the files below can be opened
    // in it.
    ASSERT_TRUE(QDir().mkpath(folder + "/kept"));
    // The leading dot makes ".partial" a hidden file on Unix, which a plain listing of files
    // leaves out.
    for (const char* name : {"setup.run", ".partial", "notes.txt"}) {
        QFile file(folder + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QFile outside(home.path() + "/outside.txt");
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.close();
    ASSERT_TRUE(QFile::link(outside.fileName(), folder + "/link"));

    Fixture::LineCatcher log;
    CefRefPtr<UpdateInstallerWin> installer = new UpdateInstallerWin;
    installer->cleanup();
    EXPECT_TRUE(log.any(" : I UpdateInstaller : UpdateInstallerCleanup : "));
    // Hidden and System widen the listing to dot files and, on Unix, broken links, so such
    // leftovers would show up here.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
    EXPECT_TRUE(QDir(folder + "/kept").exists()) << "folders are not files";
    EXPECT_TRUE(QFile::exists(outside.fileName())) << "a link is removed, not what it points at";
    EXPECT_FALSE(installer->isArmedToRun());
}

}  // namespace
