// The main browser's life as the browser process handler and the window manager see it, with
// engine browsers faked: the first browser is the main one, a close asked for before it exists
// waits for it, closing ends the message loop only through the handler, an armed update runs
// without restart, and the start URL's precedence; the toolkit's pump on the engine's threads.
#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "support/FakeBrowser.h"
#include "Util/TempHomeAndLogLines.h"
#include "app/BrowserProcess.h"
#include "ipc/Internationalization.h"
#include "ipc/ProcessMessageRouter.h"
#include "app/QtLoopManager.h"
#include "app/WindowManagerWin.h"
#include "Util/src/Storage.h"
#include "platform/win32/registry/Registry.h"

using namespace Vorlyn;

namespace {

using Fixture::HostedBrowser;

TEST(WindowManager, TheFirstBrowserIsTheMainOneAndClosingChecksItsIdentifier) {
    Fixture::LineCatcher log;
    CefRefPtr<WindowManagerWin> manager = new WindowManagerWin("https://www.tarsek.com/gp/tonvik/cloud/mp3/webapp", nullptr);
    EXPECT_EQ(manager->webAppUrl(), L"https://www.tarsek.com/gp/tonvik/cloud/mp3/webapp");
    CefRefPtr<HostedBrowser> main = new HostedBrowser(3);
    CefRefPtr<HostedBrowser> other = new HostedBrowser(4);
    EXPECT_EQ(manager->getBrowser(), nullptr);
    manager->OnAfterCreated(main);
    manager->OnAfterCreated(other);
    EXPECT_EQ(manager->getBrowser().get(), main.get());

    EXPECT_FALSE(manager->DoClose(other));
    EXPECT_TRUE(log.any(" : W WindowManager : wrongBrowserIdEvent : actual = 4 , expected = 3 ")) << log.lines.join('\n').toStdString();
    EXPECT_FALSE(manager->DoClose(main));
    manager->OnBeforeClose(other);
    EXPECT_EQ(manager->getBrowser(), nullptr) << "the main browser is let go whatever the identifier";
    EXPECT_EQ(log.lines.filter("wrongBrowserIdEvent").size(), 2);
}

TEST(WindowManager, ACloseAskedForBeforeTheBrowserExistsIsCarriedOutWhenItArrives) {
    CefRefPtr<WindowManagerWin> manager = new WindowManagerWin("https://www.tarsek.com/", nullptr);
    manager->closeBrowser();
    CefRefPtr<HostedBrowser> main = new HostedBrowser(1);
    manager->OnAfterCreated(main);
    EXPECT_EQ(main->host->closes, std::vector<bool>{false});
    manager->closeBrowser();
    EXPECT_EQ(main->host->closes, (std::vector<bool>{false, false}));
}

class BrowserProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        Win32::setUserRegistryFile((home.path() + "/.config/Tarsek/registry").toStdString());
        ASSERT_TRUE(Storage::InitStorageLocations());
        Internationalization::instance().loadWithoutStorage();
    }
    void TearDown() override { Win32::setUserRegistryFile(""); }

    Fixture::TempHome home;
    Fixture::LineCatcher log;
};

TEST_F(BrowserProcessTest, ClosingTheMainBrowserRunsAnArmedUpdateWithoutRestart) {
    for (const bool armed : {true, false}) {
        SCOPED_TRACE(armed ? "armed" : "not armed");
        log.lines.clear();
        CefRefPtr<BrowserProcess> handler = new BrowserProcess;
        handler->disarmUpdateInstaller();  // before the installer exists: nothing to do
        handler->OnContextInitialized();
        ASSERT_NE(handler->getWindowManager(), nullptr);
        EXPECT_TRUE(log.any(" : I BrowserProcess : CreateBrowser : "));
        EXPECT_TRUE(log.any(" : I UpdateInstaller : UpdateInstallerCleanup : "));
        CefRefPtr<HostedBrowser> main = new HostedBrowser(9);
        handler->OnAfterCreated(main);
        if (armed)
            handler->getUpdateInstaller()->armInstallerToRun(true);

        handler->closeMainBrowser();
        EXPECT_EQ(main->host->closes, std::vector<bool>{false});
        EXPECT_FALSE(handler->DoClose(main));
        handler->OnBeforeClose(main);
        EXPECT_EQ(handler->getWindowManager()->getBrowser(), nullptr);
        EXPECT_EQ(log.any(" : I BrowserProcess : InstallUpdateAtShutdown : "), armed);
        EXPECT_EQ(log.any(" : UpdateInstallerSetRestart : ") && log.any("shouldRestart = false"), armed)
            << log.lines.join('\n').toStdString();
        EXPECT_EQ(log.any(" : I UpdateInstaller : UpdateInstallerRun : "), armed);
        // Nothing announced an installer, so there is nothing to start.
        EXPECT_EQ(log.any(" : E UpdateInstaller : updaterDoesntExist : "), armed);
    }
}

TEST_F(BrowserProcessTest, WithoutAMainBrowserTheLoopEndsAtOnce) {
    CefRefPtr<BrowserProcess> handler = new BrowserProcess;
    handler->closeMainBrowser();
    EXPECT_TRUE(log.any(" : I BrowserProcess : quitWithoutMainBrowser : "));
}

TEST_F(BrowserProcessTest, TheStartUrlPrefersPreproductionThenTheStoreDomainThenTheBuiltInHost) {
    const struct {
        const char* variable;  // nullptr: unset
        const wchar_t* domain;
        const char* url;
    } cases[] = {
        {nullptr, L"www.tarsek.de", "https://www.tarsek.de/gp/tonvik/cloud/mp3/webapp"},
        {"preprod", L"www.tarsek.de", "https://preprod.tarsek.de/gp/tonvik/cloud/mp3/webapp"},
        {"Preprod", L"www.tarsek.de", "https://www.tarsek.de/gp/tonvik/cloud/mp3/webapp"},
        {"preprod ", L"www.tarsek.fr", "https://www.tarsek.fr/gp/tonvik/cloud/mp3/webapp"},
        {"gamma", L"www.tarsek.fr", "https://www.tarsek.fr/gp/tonvik/cloud/mp3/webapp"},
        {"preprod", L"test.tarsek.co.uk", "https:///gp/tonvik/cloud/mp3/webapp"},  // no pre-production host
    };
    for (const auto& c : cases) {
        Internationalization::instance().changeDomain(c.domain);
        if (c.variable)
            setenv("VORLYN_START", c.variable, 1);
        else
            unsetenv("VORLYN_START");
        EXPECT_EQ(getStartupUrl().ToString(), c.url) << (c.variable ? c.variable : "(unset)");
    }
    unsetenv("VORLYN_START");
}

// A waiter's sleep in the toolkit's dispatcher, ended while it sleeps by what another thread does:
// an event posted to an object of the waiter's thread (handled before the wait returns), or a
// wakeup; with neither it lasts until its deadline.
TEST(QtLoopWaiter, APostedEventOrAWakeupEndsTheSleepAndOtherwiseTheDeadlineDoes) {
    int argc = 1;
    char name[] = "app_tests";
    char* argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> own(QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv));
    QtLoopWaiter waiter;
    QObject receiver;
    std::atomic<bool> handled{false};
    struct Case {
        const char* what;
        std::function<void()> meanwhile;  // another thread's act once the waiter sleeps
        bool handled;
    } cases[] = {
        {"an event posted from another thread",
         [&] { QMetaObject::invokeMethod(&receiver, [&] { handled = true; }, Qt::QueuedConnection); }, true},
        {"a wakeup", [&] { waiter.wakeup(); }, false},
    };
    constexpr int kDeadlineMs = 10000;
    for (const Case& c : cases) {
        // Whatever the toolkit queued before (its own start-up events) must not be what wakes the waiter.
        QCoreApplication::processEvents();
        handled = false;
        std::thread other;
        QMetaObject::Connection asleep = QObject::connect(
            QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &receiver,
            [&] {
                if (!other.joinable())
                    other = std::thread(c.meanwhile);
            },
            Qt::DirectConnection);
        const auto start = std::chrono::steady_clock::now();
        waiter.wait(kDeadlineMs);
        const auto slept = std::chrono::steady_clock::now() - start;
        QObject::disconnect(asleep);
        if (other.joinable())
            other.join();
        EXPECT_LT(slept, std::chrono::milliseconds(kDeadlineMs / 2)) << c.what;
        EXPECT_EQ(handled, c.handled) << c.what;
    }
    // Nothing comes: without its deadline this wait would not return.
    const auto start = std::chrono::steady_clock::now();
    waiter.wait(30);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kDeadlineMs / 2));
}

TEST(QtLoopManager, AManagerStartsEachLoopOnce) {
    CefRefPtr<QtLoopManager> manager = new QtLoopManager;
    EXPECT_TRUE(manager->startBrowserLoop());
    EXPECT_FALSE(manager->startBrowserLoop());
    EXPECT_TRUE(manager->startRendererLoop());
    EXPECT_FALSE(manager->startRendererLoop());
    CefRefPtr<QtLoopManager> another = new QtLoopManager;
    EXPECT_TRUE(another->startBrowserLoop());
}

}  // namespace
