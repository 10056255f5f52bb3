// The window manager with the window model and engine frames faked: which loads show the window,
// which show the load-error page and which are only logged; the two built-in pages; the page's
// four mini-player messages; popups.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "support/FakeBrowser.h"
#include "support/HostFixture.h"
#include "app/BrowserProcess.h"
#include "ipc/ProcessMessageRouter.h"
#include "ipc/ProcessMessageUtil.h"
#include "ipc/TranslationParser.h"
#include "app/WindowManagerWin.h"
#include "desktop/DesktopHost.h"
#include "desktop/NativeWindowWin.h"
#include "platform/win32/shell/Shell.h"
#include "platform/win32/windows/Window.h"
#include "platform/win32/windows/WindowModel.h"
#include "support/BuildPaths.h"

using namespace Vorlyn;
using Fixture::FakeFrame;
using Fixture::HostedBrowser;

namespace {

const std::string kWebApp = "https://www.tarsek.com/gp/tonvik/cloud/mp3/webapp";
// The load-error page's address is the start URL with this query added, so it differs from the web
// application's own URL and can be told apart when it loads.
const std::string kSadCloud = kWebApp + "?sadCloud=true";

// Gives the edges as left, top, right, bottom in a vector, which the test macros can compare and
// print where a RECT has no equality operator. A handle with no rectangle gives an empty vector,
// so a comparison with four numbers fails instead of reading an unfilled RECT.
std::vector<LONG> windowRect(HWND window) {
    RECT r;
    if (!GetWindowRect(window, &r))
        return {};
    return {r.left, r.top, r.right, r.bottom};
}

// The full player in the middle of the 1920 x 1040 work area.
const std::vector<LONG> kFullRect{320, 120, 1600, 920};

class WindowManagerTest : public Fixture::HostTest {
protected:
    // The second argument is the host program. It is null here, so these managers have no browser
    // window to hide or show; tests that watch the browser's view build theirs through
    // BrowserWindowHost instead.
    CefRefPtr<WindowManagerWin> makeManager(const std::string& startUrl = kWebApp) {
        return new WindowManagerWin(CefString(startUrl), nullptr);
    }
};

TEST_F(WindowManagerTest, TheMainWindowIsMadeHiddenInTheMiddleOfTheWorkArea) {
    // Set before the manager is made, because its constructor already creates the window and
    // places it by the work area.
    Win32::WindowModel::instance().setWorkArea(RECT{0, 40, 1366, 768});
    CefRefPtr<WindowManagerWin> manager = makeManager();
    HWND window = manager->getNativeWindowHandle();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(IsWindowVisible(window));
    // The full size is 1280 x 800. Across, 1366 - 1280 leaves 86, half of it on each side, so the
    // left edge is 43 and the right 1323. The work area is only 768 - 40 = 728 high, so the height
    // is cut from 800 to 728.
    EXPECT_EQ(windowRect(window), (std::vector<LONG>{43, 0, 1323, 728}))
        << "centred in the work area's width, cut to its height from the top";
    // Code that holds only the handle gets back to the native window object through this slot, so
    // it must hold exactly the object the manager owns.
    EXPECT_EQ(GetWindowLongPtrW(window, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(manager->getNativeWindow()));
    EXPECT_TRUE(log.any(" : I NativeWindowWin : createWindowCoords : ")) << logText();

    const CefWindowInfo& info = manager->getWindowInfo();
    EXPECT_EQ(info.parent_window, window);
    // The window is 1280 x 728; the frame takes 16 of the width and the frame with the caption 39
    // of the height, which leaves 1264 x 689. The position is 0, 0 because a child window is
    // placed relative to its parent's client area.
    EXPECT_EQ((std::vector<int>{info.x, info.y, info.width, info.height}), (std::vector<int>{0, 0, 1264, 689}))
        << "the client area inside the frame and under the caption";
    EXPECT_EQ(info.style, 0x56010000u);
    EXPECT_EQ(info.ex_style, 0u);
}

TEST_F(WindowManagerTest, AWindowThatCannotBeMadeIsLoggedWithTheSystemsError) {
    // Asked for before the manager exists, since the window is created inside the constructor. The
    // failure must not throw or leave a half-made handle: the manager is still usable, with a null
    // window, and the log carries the system's code, 8 for ERROR_NOT_ENOUGH_MEMORY.
    Win32::WindowModel::instance().failNextCreation(ERROR_NOT_ENOUGH_MEMORY);
    CefRefPtr<WindowManagerWin> manager = makeManager();
    EXPECT_EQ(manager->getNativeWindowHandle(), nullptr);
    EXPECT_TRUE(log.any(" : E NativeWindowWin : failureCreatingNativeWindow : error = 8 ")) << logText();
    EXPECT_EQ(manager->getWindowInfo().parent_window, nullptr);
    manager->restoreGeometry();  // nothing to show, nothing breaks
    manager->bringToForeground();
}

// ErrorPage means the main frame is told to load the error page while the window stays hidden;
// Shown means the window appears in front at full size with nothing loaded; RecordsOnly means
// neither happens and only the log changes.
enum class Outcome { ErrorPage, Shown, RecordsOnly };

// The query's percent escapes read data:text/html,moved, but the address itself is an ordinary
// https one. It is the URL the failed load reports, and it never equals the start URL.
const std::string kRedirectedToData = "https://www.tarsek.com/standin/redirect?to=data%3Atext%2Fhtml%2Cmoved";

// The rule behind the rows: only the main frame counts, and the whole URL, query and fragment
// included, must equal the start URL, letter case aside. Then 200 shows the window, as does 0 for
// a file URL, and 404, 500 or a load error brings the error page. An error for another URL brings
// it only when the main frame now shows that failed URL.
TEST_F(WindowManagerTest, LoadDecisions) {
    // The marker has to be a value that no row uses as a real status. Zero would not do, because
    // the file URL row ends its load with status 0.
    constexpr int kError = INT_MIN;  // the row is an OnLoadError, not an OnLoadEnd
    const struct {
        const char* name;
        std::string startUrl;
        // The address the load event reports, which may differ from both the start URL and what
        // the main frame shows.
        std::string url;
        bool main;
        int status;
        // Read only in rows whose status is kError; the other rows leave it 0.
        int errorCode;
        Outcome outcome;
        // What the main frame shows afterwards: a failed load may have put its document there.
        std::string shown = kWebApp;
    } cases[] = {
        {"200", kWebApp, kWebApp, true, 200, 0, Outcome::Shown},
        {"another letter case", kWebApp, "HTTPS://WWW.TARSEK.COM/gp/tonvik/cloud/MP3/WebApp", true, 200, 0, Outcome::Shown},
        {"404", kWebApp, kWebApp, true, 404, 0, Outcome::ErrorPage},
        {"500", kWebApp, kWebApp, true, 500, 0, Outcome::ErrorPage},
        {"another letter case, 500", kWebApp, "https://www.Tarsek.com/gp/tonvik/cloud/mp3/webapp", true, 500, 0,
         Outcome::ErrorPage},
        {"with a query", kWebApp, kWebApp + "?from=mail", true, 500, 0, Outcome::RecordsOnly},
        {"with a fragment", kWebApp, kWebApp + "#library", true, 200, 0, Outcome::RecordsOnly},
        {"the error page itself", kWebApp, kSadCloud, true, 200, 0, Outcome::RecordsOnly},
        {"the error page failing", kWebApp, kSadCloud, true, 500, 0, Outcome::RecordsOnly},
        {"a sub-frame", kWebApp, kWebApp, false, 500, 0, Outcome::RecordsOnly},
        {"a data URL", kWebApp, "data:text/html;charset=utf-16;base64,PAA+AA==", true, 200, 0, Outcome::RecordsOnly},
        {"a file URL web application", "file:///opt/tarsek/webapp.html", "FILE:///opt/tarsek/webapp.html", true, 0, 0,
         Outcome::Shown},
        {"aborted", kWebApp, kWebApp, true, kError, -3, Outcome::ErrorPage},
        {"name not resolved", kWebApp, kWebApp, true, kError, -105, Outcome::ErrorPage},
        {"timed out, another letter case", kWebApp, "https://WWW.TARSEK.COM/gp/tonvik/cloud/mp3/webapp", true,
         kError, -7, Outcome::ErrorPage},
        {"a sub-frame's error", kWebApp, kWebApp, false, kError, -102, Outcome::RecordsOnly},
        {"another URL's error", kWebApp, "https://www.tarsek.com/gp/tonvik/cloud/mp3/demo.js", true, kError, -2,
         Outcome::RecordsOnly},
        {"the error page's own error", kWebApp, kSadCloud, true, kError, -3, Outcome::RecordsOnly},
        // An empty document in the page's place, once the redirect to a data: URL was refused.
        {"another URL's error, its document shown", kWebApp, kRedirectedToData, true, kError, -311,
         Outcome::ErrorPage, kRedirectedToData},
        {"another URL's error, another letter case shown", kWebApp, kRedirectedToData, true, kError, -311,
         Outcome::ErrorPage, "HTTPS://WWW.TARSEK.COM/standin/redirect?to=data%3Atext%2Fhtml%2Cmoved"},
        {"another URL's error, the page left as it was", kWebApp, kRedirectedToData, true, kError, -311,
         Outcome::RecordsOnly},
        {"a sub-frame's error, its document shown", kWebApp, kRedirectedToData, false, kError, -311,
         Outcome::RecordsOnly, kRedirectedToData},
    };
    // Each row gets its own manager and browser, so a page put up in one row cannot change the
    // decision in the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.lines.clear();
        // Another program holds the foreground first, so a window found in front at the end was
        // brought there by the manager during this row.
        Win32::ScriptedUser::switchToAnotherProgram();
        CefRefPtr<WindowManagerWin> manager = makeManager(c.startUrl);
        CefRefPtr<HostedBrowser> browser = new HostedBrowser(1, c.shown);
        // For a main-frame error this is the browser's own frame, whose URL is the row's shown
        // value and may differ from the failed URL passed beside it. A sub-frame is a separate
        // object that carries the failed URL.
        CefRefPtr<FakeFrame> frame = c.main ? browser->mainFrame : CefRefPtr<FakeFrame>(new FakeFrame(c.url, false));
        if (c.status == kError) {
            manager->OnLoadError(browser, frame, ErrorCode(c.errorCode), "net::failure", c.url);
            // The error text goes in as net::failure and is expected as net>failure: the double
            // colon comes out as one > in the record, whose own fields are divided by colons.
            EXPECT_TRUE(log.any(" : E WindowManager : ResourceLoadError : errorCode = " + QString::number(c.errorCode) +
                                " , errorText = net>failure , ")) << logText();
        } else {
            // The finished load is reported by a frame of its own carrying the row's URL. The
            // error page is still expected in browser->mainFrame, so the manager must load it
            // through the browser's main frame and not through the frame the event named.
            CefRefPtr<FakeFrame> loaded = new FakeFrame(c.url, c.main);
            manager->OnLoadStart(browser, loaded);
            manager->OnLoadEnd(browser, loaded, c.status);
            // These three records are written for each finished load, whatever its status and also
            // for sub-frames, so even a RecordsOnly row must have them.
            for (const char* record : {" : startLoadingWebAppTimestamp : ", " : loadWebAppStatusCode : ",
                                          " : finishedLoadingWebAppTimestamp : "})
                EXPECT_TRUE(log.any(record)) << record;
            EXPECT_TRUE(log.any("OnLoadEnd URL: " + QString::fromStdString(c.url)));
            EXPECT_TRUE(log.any(QStringLiteral("OnLoadEnd is main frame: %1").arg(c.main ? 1 : 0)));
        }
        HWND window = manager->getNativeWindowHandle();
        // The fake frame tags what it was asked to load: "string " for a document handed over as
        // text, "url " for an address to fetch. The error page goes in as text under the start URL
        // with the query added.
        const std::vector<std::string> errorPage{"string " + c.startUrl + "?sadCloud=true"};
        EXPECT_EQ(browser->mainFrame->loads, c.outcome == Outcome::ErrorPage ? errorPage : std::vector<std::string>{});
        // A Win32 BOOL may be any nonzero value, so it is turned into a real bool before the
        // comparison. In ErrorPage rows the window must still be hidden, because the page has been
        // asked for but has not loaded.
        EXPECT_EQ(IsWindowVisible(window) != FALSE, c.outcome == Outcome::Shown);
        EXPECT_EQ(GetForegroundWindow() == window, c.outcome == Outcome::Shown);
        if (c.outcome == Outcome::Shown) {
            EXPECT_EQ(windowRect(window), kFullRect);
        }
    }
}

// Whatever keeps the web application from showing, a person sees the page that says so: once the
// load-error page or the crash page the manager put there has loaded, the window shows at its full
// size and in front, as the application's own load shows it; not before, while it would show what
// failed.
TEST_F(WindowManagerTest, TheWindowShowsOnceTheBuiltInPageHasLoaded) {
    // Three routes to a built-in page: the first two end in the load-error page, the last in the
    // crash page. All must behave alike once that page has loaded.
    const struct {
        const char* name;
        std::function<void(WindowManager&, CefRefPtr<HostedBrowser>)> failure;
    } cases[] = {
        {"a failed load", [](WindowManager& m, CefRefPtr<HostedBrowser> b) {
             m.OnLoadError(b, b->mainFrame, ErrorCode(-105), "net::ERR_NAME_NOT_RESOLVED", kWebApp);
         }},
        {"a status other than 200", [](WindowManager& m, CefRefPtr<HostedBrowser> b) { m.OnLoadEnd(b, b->mainFrame, 503); }},
        {"an ended renderer", [](WindowManager& m, CefRefPtr<HostedBrowser> b) { m.showRendererCrashPage(b); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Win32::ScriptedUser::switchToAnotherProgram();
        CefRefPtr<WindowManagerWin> manager = makeManager();
        CefRefPtr<HostedBrowser> browser = new HostedBrowser(1, kWebApp);
        HWND window = manager->getNativeWindowHandle();
        c.failure(*manager, browser);
        // An ASSERT, because the code below reads the first element.
        ASSERT_EQ(browser->mainFrame->loads.size(), 1u);
        EXPECT_FALSE(IsWindowVisible(window)) << "the page is still on its way";
        // "string <url>" or "url <url>": where the page stands once it loaded.
        const std::string& load = browser->mainFrame->loads[0];
        CefRefPtr<FakeFrame> page = new FakeFrame(load.substr(load.find(' ') + 1), true);
        manager->OnLoadStart(browser, page);
        // In LoadDecisions a load of the error page's URL or of a data URL with status 200 only
        // writes records. Here the same kind of load shows the window, because this manager itself
        // put the page there first.
        manager->OnLoadEnd(browser, page, 200);
        EXPECT_TRUE(IsWindowVisible(window));
        EXPECT_EQ(GetForegroundWindow(), window);
        EXPECT_EQ(windowRect(window), kFullRect);
        // Loading the built-in page must not start another load, or a failure could loop.
        EXPECT_EQ(browser->mainFrame->loads.size(), 1u) << "the page stands";
    }
}

// The program around the window: its browser's window is a child of the main window, as the
// engine makes it.
class BrowserWindowHost : public DesktopHost {
public:
    // The host offers no browser, so what the manager knows of it comes from the browser the tests
    // pass into its callbacks.
    CefRefPtr<CefBrowser> mainBrowser() override { return nullptr; }
    // Despite its name, this gives out the browser's child window and not the manager's top-level
    // window. It is null until makeBrowserWindow has run, which is later than the manager's
    // constructor, so the handle has to be asked for when it is needed.
    CefWindowHandle mainWindowHandle() override { return browserWindow; }
    MenuManager* getMenuManager() override { return nullptr; }
    // Stays false throughout, so a window that stays hidden on closing does so because of
    // closeBrowser and not because the host reports a shutdown.
    bool isShuttingDown() const override { return false; }
    void startShutdown() override {}

    // Made as the engine makes it: visible, over the main window's client area.
    void makeBrowserWindow(HWND mainWindow) {
        WNDCLASSEXW windowClass;
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.lpszClassName = L"TestBrowserWindow";
        RegisterClassExW(&windowClass);
        // On Win32 a child counts as visible only if its parents are visible too. A check that the
        // view is hidden therefore says something about the view itself only while the main window
        // is shown, which is why the tests check that window as well.
        browserWindow = CreateWindowExW(0, L"TestBrowserWindow", L"", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, mainWindow,
                                        nullptr, nullptr, nullptr);
    }
    // The window manager of the web application in this program, its main window holding the
    // browser's window.
    CefRefPtr<WindowManagerWin> makeManager() {
        // The manager comes first because the child window needs its handle as parent. The manager
        // is given a plain pointer to this host, so a test declares the host before the manager:
        // locals are destroyed in reverse order and the host then outlives it.
        CefRefPtr<WindowManagerWin> manager = new WindowManagerWin(CefString(kWebApp), this);
        makeBrowserWindow(manager->getNativeWindowHandle());
        return manager;
    }
    HWND browserWindow = nullptr;
};

// Until what the window is to show has loaded, a person sees at most the loading sign: the window
// comes with it (after the delay, or brought forward), the browser's view hidden, also once the
// page has committed and draws itself; the view shows when the page has loaded, whichever page
// that is. A close asked for meanwhile keeps the window hidden.
TEST_F(WindowManagerTest, TheBrowsersViewStaysHiddenBehindTheLoadingSignUntilThePageHasLoaded) {
    const struct {
        const char* name;
        std::function<void(WindowManager&, CefRefPtr<HostedBrowser>)> failure;  // null: the page loads
    } cases[] = {
        {"the web application loads", nullptr},
        {"a failed load", [](WindowManager& m, CefRefPtr<HostedBrowser> b) {
             m.OnLoadError(b, b->mainFrame, ErrorCode(-7), "net::ERR_TIMED_OUT", kWebApp);
         }},
        {"an ended renderer", [](WindowManager& m, CefRefPtr<HostedBrowser> b) { m.showRendererCrashPage(b); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.lines.clear();
        Win32::ScriptedUser::switchToAnotherProgram();
        BrowserWindowHost host;
        CefRefPtr<WindowManagerWin> manager = host.makeManager();
        HWND window = manager->getNativeWindowHandle();
        CefRefPtr<HostedBrowser> browser = new HostedBrowser(1, kWebApp);
        // Hands the manager its browser before the sign is asked for, the order the engine
        // follows, since it reports the new browser before any of its loads end.
        manager->OnAfterCreated(browser);
        // Called directly in place of the expired delay, so the test needs no waiting.
        manager->showLoadingSignIfStillLoading();
        EXPECT_TRUE(log.any(" : I WindowManager : loadingSignShown : ")) << logText();
        // Also gives the later checks their meaning: with the window itself visible, an invisible
        // browser window has been hidden on its own account.
        EXPECT_TRUE(IsWindowVisible(window));
        EXPECT_EQ(GetForegroundWindow(), window);
        EXPECT_EQ(windowRect(window), kFullRect);
        EXPECT_TRUE(manager->getNativeWindow()->isShowingLoadingSign());
        EXPECT_FALSE(IsWindowVisible(host.browserWindow)) << "the view is hidden behind the sign";

        // With no failure the page that loads is the web application in the browser's own frame;
        // after a failure it is replaced below by a frame at the built-in page's address.
        CefRefPtr<FakeFrame> page = browser->mainFrame;
        // An empty std::function tests as false, which is how the first row skips the failure.
        if (c.failure) {
            c.failure(*manager, browser);
            ASSERT_EQ(browser->mainFrame->loads.size(), 1u);
            // "string <url>" or "url <url>": where the page stands once it loaded.
            const std::string& load = browser->mainFrame->loads[0];
            page = new FakeFrame(load.substr(load.find(' ') + 1), true);
        }
        // From here the order matters: commit, bring forward, then finish. Neither of the first
        // two may uncover the view; only the end of the load does.
        manager->OnLoadStart(browser, page);
        EXPECT_FALSE(IsWindowVisible(host.browserWindow)) << "a page that committed is not drawn yet";
        // Takes the foreground away so that bringToForeground has real work to do, which the
        // foreground check after the load confirms.
        Win32::ScriptedUser::switchToAnotherProgram();
        manager->bringToForeground();
        EXPECT_FALSE(IsWindowVisible(host.browserWindow)) << "brought forward, still with the sign";
        manager->OnLoadEnd(browser, page, 200);
        EXPECT_TRUE(IsWindowVisible(host.browserWindow)) << "the page has loaded";
        EXPECT_FALSE(manager->getNativeWindow()->isShowingLoadingSign());
        EXPECT_EQ(GetForegroundWindow(), window);
        // The delay can run out after the page has loaded. The call must then see that nothing is
        // loading any more, or it would cover a finished page with the sign.
        manager->showLoadingSignIfStillLoading();
        EXPECT_TRUE(IsWindowVisible(host.browserWindow)) << "a late delay changes nothing";
    }

    BrowserWindowHost host;
    // Made directly and not through host.makeManager, so there is no browser window at all: this
    // part is only about the top-level window, which has not been shown yet.
    CefRefPtr<WindowManagerWin> manager = new WindowManagerWin(CefString(kWebApp), &host);
    // Asked before the delay runs out; showing the sign afterwards would bring up a window that is
    // already on its way to being closed.
    manager->closeBrowser();
    manager->showLoadingSignIfStillLoading();
    EXPECT_FALSE(IsWindowVisible(manager->getNativeWindowHandle())) << "closing, the window stays hidden";
}

// When the page's process ends, the person sees it at once: the sign takes the place of the view,
// which shows a page that no longer answers (or nothing), until the crash page has loaded, also
// while that page commits and draws itself; a window brought forward meanwhile keeps the sign.
TEST_F(WindowManagerTest, TheSignCoversTheViewFromThePagesProcessEndUntilTheCrashPageHasLoaded) {
    BrowserWindowHost host;
    CefRefPtr<WindowManagerWin> manager = host.makeManager();
    HWND window = manager->getNativeWindowHandle();
    CefRefPtr<HostedBrowser> browser = new HostedBrowser(1, kWebApp);
    manager->OnAfterCreated(browser);
    manager->OnLoadEnd(browser, browser->mainFrame, 200);
    // An ASSERT on the starting point: if the view were not visible here, the checks below that it
    // is hidden would pass without proving anything.
    ASSERT_TRUE(IsWindowVisible(host.browserWindow));

    // Both calls run before the first check, as they follow each other when a page's process ends:
    // the first reports the end, the second asks for the page that explains it.
    manager->rendererEnded();
    manager->showRendererCrashPage(browser);
    EXPECT_TRUE(manager->getNativeWindow()->isShowingLoadingSign());
    EXPECT_FALSE(IsWindowVisible(host.browserWindow)) << "the ended page's view is hidden at once";
    EXPECT_TRUE(IsWindowVisible(window)) << "the window stays, with the sign";
    // The web application's own load was only reported through OnLoadEnd and never asked of the
    // frame, so the crash page is the single entry.
    ASSERT_EQ(browser->mainFrame->loads.size(), 1u);
    const std::string& load = browser->mainFrame->loads[0];
    CefRefPtr<FakeFrame> crashPage = new FakeFrame(load.substr(load.find(' ') + 1), true);
    manager->OnLoadStart(browser, crashPage);
    // Bringing the window forward may show the window but must not show the view again, since the
    // crash page has committed without having loaded.
    manager->bringToForeground();
    EXPECT_FALSE(IsWindowVisible(host.browserWindow)) << "the crash page draws itself behind the sign";
    manager->OnLoadEnd(browser, crashPage, 200);
    EXPECT_TRUE(IsWindowVisible(host.browserWindow)) << "the crash page has loaded";
    EXPECT_FALSE(manager->getNativeWindow()->isShowingLoadingSign());
}

// The crash page asks the person to start the program again, and so does the stop message after a
// second crash; after the load-error page that is all they can try: a later start loads the web
// application again, behind the sign, while either page stands or is on its way, or the page's
// process has ended, and leaves any other page alone.
TEST_F(WindowManagerTest, ALaterStartLoadsTheWebApplicationAgainOnlyOverABuiltInPageOrAnEndedOne) {
    // Names what stands in the browser when the program is started again. CrashPageOnItsWay has
    // been asked for without a finished load; EndedWebApp has loaded and then lost its process,
    // with no crash page asked for yet.
    enum class Shown { ErrorPage, CrashPageOnItsWay, WebApp, EndedWebApp, Nothing };
    const struct {
        const char* name;
        Shown shown;
        bool loadedAgain;
    } cases[] = {
        {"the load-error page", Shown::ErrorPage, true},
        {"the crash page on its way", Shown::CrashPageOnItsWay, true},
        {"the web application", Shown::WebApp, false},
        {"the web application whose process ended", Shown::EndedWebApp, true},
        {"nothing loaded yet", Shown::Nothing, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BrowserWindowHost host;
        CefRefPtr<WindowManagerWin> manager = host.makeManager();
        // For the load-error row the browser's frame already carries the error page's URL, so the
        // OnLoadEnd below counts as that page having loaded. The failure before it still names the
        // web application's URL.
        CefRefPtr<HostedBrowser> browser = new HostedBrowser(1, c.shown == Shown::ErrorPage ? kSadCloud : kWebApp);
        manager->OnAfterCreated(browser);
        if (c.shown == Shown::ErrorPage) {
            // The failure must be reported before the load ends: it is what makes the manager put
            // the error page up and treat the load that follows as its own.
            manager->OnLoadError(browser, browser->mainFrame, ErrorCode(-105), "", kWebApp);
            manager->OnLoadEnd(browser, browser->mainFrame, 200);
        } else if (c.shown == Shown::CrashPageOnItsWay) {
            manager->OnLoadEnd(browser, browser->mainFrame, 200);
            manager->showRendererCrashPage(browser);
        } else if (c.shown == Shown::WebApp || c.shown == Shown::EndedWebApp) {
            manager->OnLoadEnd(browser, browser->mainFrame, 200);
        }
        if (c.shown == Shown::EndedWebApp)
            manager->rendererEnded();
        // Putting up a built-in page has already added a load in two of the rows, so the retry is
        // judged by the difference and not by an absolute count.
        const size_t loadsBefore = browser->mainFrame->loads.size();
        // The return value says whether a new load was started; false tells the caller that the
        // page was left as it stands.
        EXPECT_EQ(manager->retryWebApp(), c.loadedAgain);
        const std::vector<std::string>& loads = browser->mainFrame->loads;
        if (!c.loadedAgain) {
            EXPECT_EQ(loads.size(), loadsBefore);
            continue;
        }
        ASSERT_EQ(loads.size(), loadsBefore + 1);
        // The retry goes out as "url ", an address to be fetched again, unlike the load-error
        // page, which is handed over as text.
        EXPECT_EQ(loads.back(), "url " + kWebApp);
        EXPECT_TRUE(manager->getNativeWindow()->isShowingLoadingSign());
        EXPECT_FALSE(IsWindowVisible(host.browserWindow));
        // A new frame is needed because in the load-error row the browser's own frame still
        // reports the error page's URL, and the manager tells the pages apart by URL.
        manager->OnLoadEnd(browser, new FakeFrame(kWebApp, true), 200);
        EXPECT_FALSE(manager->getNativeWindow()->isShowingLoadingSign()) << "the web application is back";
        // A successful load must clear the state that allowed the retry, otherwise each later
        // start would throw away the person's running page.
        EXPECT_FALSE(manager->retryWebApp()) << "once it is back, a later start leaves it be";
    }
}

TEST_F(WindowManagerTest, TheLoadErrorPageIsTheFixtureUnderTheSadCloudUrl) {
    CefRefPtr<WindowManagerWin> manager = makeManager();
    CefRefPtr<HostedBrowser> browser = new HostedBrowser(1, kWebApp);
    // Any status but 200 for the start URL leads here; the page's content does not depend on which
    // one it was.
    manager->OnLoadEnd(browser, browser->mainFrame, 503);
    ASSERT_EQ(browser->mainFrame->strings.size(), 1u);
    EXPECT_EQ(browser->mainFrame->loads, std::vector<std::string>{"string " + kSadCloud});
    // The page is compared with the fixture as a whole, so a change to the template or the English
    // texts must be made in the fixture too. No locale is set here, so the test relies on the one
    // it starts with.
    QFile fixture(Vorlyn::Fixture::qSourcePath(TARSEK_APP_FIXTURES_IN_SOURCE "/load-error-en_US.html"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    EXPECT_EQ(browser->mainFrame->strings[0].ToString(), fixture.readAll().toStdString());
}

// The shared head of both pages, as the fixture holds it.
QString pageHead() {
    // Cuts the page just after the headline's opening tag, the point where the translated texts
    // begin, so one English fixture serves every locale. If the fixture cannot be opened the head
    // is empty, and the full-page comparisons built on it fail.
    QFile fixture(Vorlyn::Fixture::qSourcePath(TARSEK_APP_FIXTURES_IN_SOURCE "/load-error-en_US.html"));
    if (!fixture.open(QIODevice::ReadOnly))
        return QString();
    const QString page = QString::fromUtf8(fixture.readAll());
    const QString end = QStringLiteral("<p class='headline'>");
    return page.left(page.indexOf(end) + end.size());
}

// Adds the common prefix, so "Renderer_Crash_Text" is looked up as
// tonvik_vorlyn_native_Renderer_Crash_Text. The lookup uses the locale in force at the time of the
// call, so expected texts must be built after the locale is changed.
QString text(const char* name) { return TranslationParser::translate(QStringLiteral("tonvik_vorlyn_native_") + name); }

// The crash page, and its variant for a page ended past its memory limit, which says so.
TEST_F(WindowManagerTest, TheCrashPagesDataUrlDecodesToTheFilledTemplateInGerman) {
    const struct {
        const char* headline;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*show)(WindowManager&, CefRefPtr<CefBrowser>);
    } pages[] = {
        {"Renderer_Crash_Text", [](WindowManager& m, CefRefPtr<CefBrowser> b) { m.showRendererCrashPage(b); }},
        {"Renderer_Memory_Text", [](WindowManager& m, CefRefPtr<CefBrowser> b) { m.showRendererMemoryPage(b); }},
    };
    Internationalization::instance().changeLocale(L"de_DE");
    EXPECT_TRUE(text("Renderer_Memory_Text").contains(QStringLiteral("Speicher"))) << "what happened, in German";
    for (const auto& p : pages) {
        SCOPED_TRACE(p.headline);
        CefRefPtr<WindowManagerWin> manager = makeManager();
        CefRefPtr<HostedBrowser> browser = new HostedBrowser(1, kWebApp);
        p.show(*manager, browser);
        ASSERT_EQ(browser->mainFrame->loads.size(), 1u);
        const std::string prefix = "url data:text/html;charset=utf-16;base64,";
        const std::string& load = browser->mainFrame->loads[0];
        // Searching backwards from position 0 can match only at the start, so this is a
        // starts-with test that does not scan the long payload.
        ASSERT_EQ(load.rfind(prefix, 0), 0u) << load.substr(0, 80);
        const QByteArray base64 = QByteArray::fromStdString(load.substr(prefix.size()));
        // Some base64 encoders wrap their lines; inside a data URL the payload must be one
        // unbroken run.
        EXPECT_FALSE(base64.contains('\n'));
        // With this option Qt gives back an empty array on any invalid character, where it would
        // otherwise skip it. Empty passes the even-size check, so the check for at least two bytes
        // is what catches it.
        const QByteArray bytes = QByteArray::fromBase64(base64, QByteArray::AbortOnBase64DecodingErrors);
        ASSERT_EQ(bytes.size() % 2, 0);
        ASSERT_GE(bytes.size(), 2);
        // The first character "<" must be the bytes 3C 00; big-endian text would start 00 3C and a
        // byte-order mark would come before either. The length is given explicitly because a C
        // string would end at the zero byte.
        EXPECT_EQ(bytes.left(2), QByteArray("<\0", 2)) << "little-endian, no byte-order mark";
        // fromUtf16 counts 16-bit units, not bytes, hence the halved size.
        const QString page = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
        // Only the headline differs between the two pages; the sub-text, link and contact line use
        // the same Renderer_Crash texts for both.
        const QString expected = pageHead() + text(p.headline) + "</p><p class='subText'>" +
                                 text("Renderer_Crash_Subtext") + "<a href='" + text("Renderer_Crash_Link") +
                                 "' target='_blank'>&nbsp" + text("Renderer_Crash_ContactUs") +
                                 "</a></p></div></div></body></html>";
        // The expected page comes from the same lookup as the page itself, so both could fall back
        // to English and still agree. C3 B6 is the letter ö in UTF-8, which shows that the German
        // text was really found.
        EXPECT_TRUE(text("Renderer_Crash_ContactUs").contains(QString::fromUtf8("\xC3\xB6"))) << "a German text";
        EXPECT_EQ(page.toStdString(), expected.toStdString());
    }
}

TEST_F(WindowManagerTest, TheLoadErrorPageFollowsALocaleChange) {
    // One manager serves both locales, so the page has to be put together each time it is shown
    // and not once in the constructor.
    CefRefPtr<WindowManagerWin> manager = makeManager();
    for (const wchar_t* locale : {L"de_DE", L"en_GB"}) {
        Internationalization::instance().changeLocale(locale);
        // A new browser for each locale, so that the only recorded text is the page in that
        // locale.
        CefRefPtr<HostedBrowser> browser = new HostedBrowser(1, kWebApp);
        manager->OnLoadError(browser, browser->mainFrame, ErrorCode(-105), "", kWebApp);
        ASSERT_EQ(browser->mainFrame->strings.size(), 1u);
        const QString page = QString::fromStdString(browser->mainFrame->strings[0].ToString());
        const QString body = text("OnLoadError_Text") + "</p><p class='subText'>" + text("OnLoadError_SubText") +
                             "<a href='" + text("OnLoadError_Link") + "' target='_blank'>" +
                             text("OnLoadError_ContactUs") + "</a></p></div></div></body></html>";
        EXPECT_EQ(page.toStdString(), (pageHead() + body).toStdString());
    }
    // The loop leaves the locale at en_GB, so this reads the British link.
    EXPECT_TRUE(text("OnLoadError_Link").startsWith("https://www.tarsek.co.uk/"));
}

// Texts holding markers of their own: each page must show them exactly as written.
TEST_F(WindowManagerTest, MarkersInTranslatedTextsAreInsertedAsWritten) {
    // The values contain markers such as %1 and escapes such as %20. Filling a template with one
    // QString::arg call after another would take a marker inside an inserted text for one of the
    // template's own and put the next text there, for example into "100%1 certainty".
    const struct {
        const char* name;
        const char* value;
    } texts[] = {
        {"OnLoadError_Text", "Offline at 100%1 certainty"},
        {"OnLoadError_SubText", "Retry in %2 minutes; "},
        {"OnLoadError_Link", "https://www.tarsek.com/gp/help?topic=no%20network%3F%4"},
        {"OnLoadError_ContactUs", "write to us%3"},
        {"Renderer_Crash_Text", "Stopped %4 times"},
        {"Renderer_Crash_Subtext", "50%2 done"},
        {"Renderer_Crash_Link", "https://www.tarsek.com/gp/help?topic=crash%20report%2F%1"},
        {"Renderer_Crash_ContactUs", "ask %3 us"},
    };
    QString strings;
    // Here both values go into a single arg call, which fills %1 and %2 in one pass and leaves
    // markers inside the values alone. The values hold no & or <, so they can go into the XML
    // unescaped.
    for (const auto& t : texts)
        strings += QStringLiteral("<string id=\"tonvik_vorlyn_native_%1\">%2</string>\r\n")
                       .arg(QLatin1String(t.name), QLatin1String(t.value));
    const QString xml = "<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n<translations><strings>\r\n" + strings +
                        "</strings></translations>\r\n";
    QTemporaryDir dir;
    QFile file(dir.filePath("markers.xml"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The bytes must agree with the utf-16 declaration in the XML: first the little-endian
    // byte-order mark FF FE, then two bytes for each unit.
    file.write(QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char*>(xml.utf16()), xml.size() * 2));
    // Closing flushes the buffered text, so the parser, which opens the file by name, finds all of
    // it.
    file.close();
    TranslationParser::parseTranslations(file.fileName());

    CefRefPtr<WindowManagerWin> manager = makeManager();
    CefRefPtr<HostedBrowser> browser = new HostedBrowser(1, kWebApp);
    manager->showLoadErrorPage(browser);
    manager->showRendererCrashPage(browser);
    // The texts are static state shared with the other tests. The parser is run again without this
    // file as soon as both pages are made, before the first ASSERT, which could end the test early
    // and leave the marker texts behind.
    TranslationParser::parseTranslations();
    ASSERT_EQ(browser->mainFrame->strings.size(), 1u);
    // Skips the shared head and compares the rest literally; text() cannot be used here because
    // the marker texts are gone from the parser.
    EXPECT_EQ(QString::fromStdString(browser->mainFrame->strings[0].ToString()).mid(pageHead().size()).toStdString(),
              "Offline at 100%1 certainty</p><p class='subText'>Retry in %2 minutes; <a "
              "href='https://www.tarsek.com/gp/help?topic=no%20network%3F%4' target='_blank'>write to "
              "us%3</a></p></div></div></body></html>");
    // The load-error page adds to both strings and loads, the crash page to loads only, so the
    // crash page is the second load.
    ASSERT_EQ(browser->mainFrame->loads.size(), 2u);
    const std::string& crash = browser->mainFrame->loads[1];
    // The first comma ends the data URL's header, and base64 itself contains none, so everything
    // after it is the payload.
    const QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(crash.substr(crash.find(',') + 1)));
    const QString page = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    EXPECT_EQ(page.mid(pageHead().size()).toStdString(),
              "Stopped %4 times</p><p class='subText'>50%2 done<a "
              "href='https://www.tarsek.com/gp/help?topic=crash%20report%2F%1' target='_blank'>&nbspask %3 "
              "us</a></p></div></div></body></html>");
}

// The page's four messages, in the order a page may send them, against the window model. Each
// step names the message, its payload ("-" for none), what the page hears back, and the window
// afterwards.
TEST_F(WindowManagerTest, TheMiniPlayerMessages) {
    CefRefPtr<WindowManagerWin> manager = makeManager();
    CefRefPtr<HostedBrowser> browser = new HostedBrowser(7, kWebApp);
    ProcessMessageRouter& router = ProcessMessageRouter::instance();
    // The router takes messages for the browser it has been given, so this comes before the first
    // message. It is a single shared instance, and the test takes its browser out again at the
    // end.
    router.setBrowser(browser);
    HWND window = manager->getNativeWindowHandle();
    const int miniW = manager->getNativeWindow()->geometry().miniWidth();
    const int miniH = manager->getNativeWindow()->geometry().miniHeight();
    // The table uses both names and literal sizes, so the two are pinned together here before any
    // step runs.
    ASSERT_EQ(miniW, 226);
    ASSERT_EQ(miniH, 249);
    const std::vector<LONG> miniRect{0, 0, 226, 249};
    enum Shape { Hidden, Full, Mini };
    // One manager runs through all the rows, so each starts from the state the one before it left
    // and their order cannot be changed. The first row, for example, is refused because the mini
    // player starts out disabled, and the same message succeeds once the second row has allowed
    // it.
    const struct {
        const char* message;
        const char* key;  // null: no payload; the value is true unless `value` says otherwise
        // "true" and "false" are sent as booleans, anything else as a string. The string row shows
        // that a value of the wrong type counts as false: the always-on-top setting is switched
        // off.
        const char* value;
        std::vector<std::string> heard;
        Shape shape;
        // The setting is remembered but applied only to the mini shape: switched on in mini, it is
        // gone in the full player and back at the next switch to mini.
        bool topmost;
        // The minimum depends on whether the mini player is allowed and not on the shape shown:
        // 791 while it is forbidden, and the mini width of 226 while it is allowed, even with the
        // full player on screen.
        int minimumWidth;
        const char* record;
    } steps[] = {
        {"SwitchToMiniPlayer_WindowManager", nullptr, nullptr, {}, Hidden, false, 791,
         " : I WindowManager : gotToMiniBlockedDueToMiniDisabled : "},
        {"DisableMiniPlayer_WindowManager", "disabled", "false", {"MiniWindowEnabled_WindowProxy isEnabled=1"}, Hidden,
         false, miniW, " : disableMiniPlayerCmd : disableFlag = false , "},
        {"SwitchToMiniPlayer_WindowManager", nullptr, nullptr, {"MiniWindowModeChanged_WindowProxy isMiniMode=1"}, Mini,
         false, miniW, " : goToMiniPlayerCmd : "},
        {"EnabledAlwaysOnTop_WindowManager", "enabled", "true", {}, Mini, true, miniW,
         " : enableAlwaysOnTopMiniPlayerCmd : enabled = true , "},
        {"SwitchToFullPlayer_WindowManager", nullptr, nullptr, {"MiniWindowModeChanged_WindowProxy isMiniMode=0"}, Full,
         false, miniW, " : goToFullPlayerCmd : "},
        {"SwitchToMiniPlayer_WindowManager", nullptr, nullptr, {"MiniWindowModeChanged_WindowProxy isMiniMode=1"}, Mini,
         true, miniW, " : goToMiniPlayerCmd : "},
        {"EnabledAlwaysOnTop_WindowManager", "enabled", "\"yes\"", {}, Mini, false, miniW,
         " : enableAlwaysOnTopMiniPlayerCmd : enabled = false , "},
        {"DisableMiniPlayer_WindowManager", "disabled", "true",
         {"MiniWindowEnabled_WindowProxy isEnabled=0", "MiniWindowModeChanged_WindowProxy isMiniMode=0"}, Full, false,
         791, " : disableMiniPlayerCmd : disableFlag = true , "},
        {"DisableMiniPlayer_WindowManager", nullptr, nullptr, {"MiniWindowEnabled_WindowProxy isEnabled=1"}, Full, false,
         miniW, " : disableMiniPlayerCmd : disableFlag = false , "},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.message) + " " + (step.key ? step.key : "-"));
        log.lines.clear();
        browser->sent.clear();
        CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(step.message);
        // Without a key the argument list stays empty. A missing payload is a case of its own: the
        // last row shows DisableMiniPlayer without one being read as disabled = false, which
        // allows the mini player.
        if (step.key) {
            CefRefPtr<CefDictionaryValue> payload = CefDictionaryValue::Create();
            // The value is a C string, so it is wrapped to compare characters and not pointers. It
            // is null in rows without a key, which the test around this block keeps away from
            // std::string.
            if (std::string(step.value) == "true" || std::string(step.value) == "false")
                payload->SetBool(step.key, std::string(step.value) == "true");
            else
                payload->SetString(step.key, step.value);
            message->GetArgumentList()->SetDictionary(0, payload);
        }
        // True means the message was handled, which also holds for a switch that is refused.
        EXPECT_TRUE(router.OnProcessMessageReceived(browser, PID_RENDERER, message));
        EXPECT_TRUE(log.any(step.record)) << logText();

        std::vector<std::string> heard;
        for (const auto& sent : browser->sent) {
            EXPECT_EQ(sent.first, PID_RENDERER);
            CefRefPtr<CefDictionaryValue> payload = getMessagePayload(sent.second->GetArgumentList());
            ASSERT_NE(payload, nullptr);
            CefDictionaryValue::KeyList keys;
            payload->GetKeys(keys);
            ASSERT_EQ(keys.size(), 1u);
            // Turns each answer into one line, such as "MiniWindowEnabled_WindowProxy
            // isEnabled=1", so a row can list what it expects as plain strings.
            heard.push_back(sent.second->GetName().ToString() + " " + keys[0].ToString() + "=" +
                            (payload->GetBool(keys[0]) ? "1" : "0"));
        }
        // Order counts as well: when the mini player is forbidden while it is showing, the page
        // first hears that it is disabled and then that the mode changed back to full.
        EXPECT_EQ(heard, step.heard);
        EXPECT_EQ(IsWindowVisible(window) != FALSE, step.shape != Hidden);
        if (step.shape != Hidden) {
            EXPECT_EQ(windowRect(window), step.shape == Mini ? miniRect : kFullRect);
        }
        EXPECT_EQ((GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0, step.topmost);
        MINMAXINFO limits;
        // Asks the window the same question the system asks when the user drags its border, so the
        // limits checked are those that really apply. The window answers while hidden too.
        SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
        EXPECT_EQ(limits.ptMinTrackSize.x, step.minimumWidth);
        // The height goes with the width: 500 while the mini player is forbidden, 249 once it is
        // allowed.
        EXPECT_EQ(limits.ptMinTrackSize.y, step.minimumWidth == 791 ? 500 : miniH);
    }
    router.clearBrowser(browser);
}

// A configure of the shape the page switched away from, reaching the window after the switch (the
// window system's late echo of a geometry asked before it), is no drag of the user's: the window
// keeps the shape and the size of the page's last switch, in either direction.
TEST_F(WindowManagerTest, ALateConfigureOfTheShapeLeftKeepsThePagesLastSwitch) {
    for (const bool backToFull : {true, false}) {
        SCOPED_TRACE(backToFull ? "mini, then full" : "full, then mini");
        CefRefPtr<WindowManagerWin> manager = makeManager();
        CefRefPtr<HostedBrowser> browser = new HostedBrowser(7, kWebApp);
        HWND window = manager->getNativeWindowHandle();
        manager->restoreGeometry();
        CefRefPtr<CefProcessMessage> allow = CefProcessMessage::Create("DisableMiniPlayer_WindowManager");
        CefRefPtr<CefDictionaryValue> payload = CefDictionaryValue::Create();
        payload->SetBool("disabled", false);
        allow->GetArgumentList()->SetDictionary(0, payload);
        // The handler is called directly here, so the router does not have to know this browser.
        manager->disableMiniPlayer(browser, PID_RENDERER, allow);
        // Neither switch carries a payload, so the handlers are called with a null message.
        const auto toMini = [&] { manager->switchToMiniPlayer(browser, PID_RENDERER, nullptr); };
        const auto toFull = [&] { manager->switchToFullPlayer(browser, PID_RENDERER, nullptr); };
        if (backToFull)
            toMini();
        // The client area the window leaves: what the late echo names.
        Win32::WindowModel::ViewState left;
        // Taken before the switch, because afterwards the model only knows the new shape.
        ASSERT_TRUE(Win32::WindowModel::instance().viewState(window, &left));
        const std::vector<LONG> before = windowRect(window);
        backToFull ? toFull() : toMini();
        const std::vector<LONG> switched = windowRect(window);
        // If the switch had not changed the rectangle, the last comparison could not tell a kept
        // size from a restored one.
        ASSERT_NE(switched, before);
        // Delivers the old shape's client area as if the window system were reporting it only now.
        // Taken for a resize by the user, it would pull the window back to the shape it had just
        // left.
        Win32::WindowModel::instance().realConfigured(window, left.client);
        EXPECT_EQ(manager->getNativeWindow()->isMiniMode(), !backToFull);
        EXPECT_EQ(windowRect(window), switched);
    }
}

TEST_F(WindowManagerTest, EitherPageForbidsTheMiniPlayerUntilThePageAllowsItAgain) {
    for (const bool crash : {false, true}) {
        SCOPED_TRACE(crash ? "crash page" : "load-error page");
        CefRefPtr<WindowManagerWin> manager = makeManager();
        CefRefPtr<HostedBrowser> browser = new HostedBrowser(1, kWebApp);
        // Sent without a payload, which counts as allowing the mini player.
        CefRefPtr<CefProcessMessage> allow = CefProcessMessage::Create("DisableMiniPlayer_WindowManager");
        manager->disableMiniPlayer(browser, PID_RENDERER, allow);
        // The starting point must be allowed, or the refusal below would say nothing about the
        // built-in page.
        ASSERT_TRUE(manager->getNativeWindow()->isMiniSizeEnabled());
        if (crash)
            manager->showRendererCrashPage(browser);
        else
            manager->showLoadErrorPage(browser);
        // Drops the earlier records, so the refusal found below belongs to this switch.
        log.lines.clear();
        manager->switchToMiniPlayer(browser, PID_RENDERER, CefProcessMessage::Create("SwitchToMiniPlayer_WindowManager"));
        EXPECT_TRUE(log.any(" : I WindowManager : gotToMiniBlockedDueToMiniDisabled : ")) << logText();
        EXPECT_FALSE(manager->getNativeWindow()->isMiniMode());
        // The window has not been shown in this test, and a refused switch must not show it
        // either.
        EXPECT_FALSE(IsWindowVisible(manager->getNativeWindowHandle()));
    }
}

TEST_F(WindowManagerTest, PopupsOpenInTheDesktopsBrowserAndNeverAsBrowsers) {
    App& app = Fixture::hostApplication();
    // The engine makes this call before any browser-process callback, and the test keeps that
    // order.
    app.OnBeforeCommandLineProcessing("", CefCommandLine::CreateCommandLine());
    auto* handler = static_cast<BrowserProcess*>(app.GetBrowserProcessHandler().get());
    ASSERT_NE(handler, nullptr);
    // Never gets OnContextInitialized, the call that makes the window manager, so it stands for a
    // popup asked for too early.
    CefRefPtr<BrowserProcess> withoutWindowManager = new BrowserProcess;

    Win32::ScopedShellRecorder shell;
    CefRefPtr<HostedBrowser> browser = new HostedBrowser(1, kWebApp);
    // In CEF, returning true from OnBeforePopup cancels the popup, so the result must be true
    // whether or not anything is opened elsewhere.
    const auto popup = [&](BrowserProcess* process, const std::string& url) {
        CefPopupFeatures features;
        CefWindowInfo windowInfo;
        CefRefPtr<CefClient> client;
        CefBrowserSettings settings;
        bool noJavascriptAccess = false;
        return process->OnBeforePopup(browser, browser->mainFrame, url, "_blank", features, windowInfo, client,
                                      settings, &noJavascriptAccess);
    };
    EXPECT_TRUE(popup(withoutWindowManager.get(), "https://www.tarsek.com/gp/help"));
    EXPECT_TRUE(shell.actions().empty()) << "cancelled before a window manager exists";

    // Creates the handler's window manager, which passes popup addresses on to the shell.
    handler->OnContextInitialized();
    ASSERT_NE(handler->getWindowManager(), nullptr);
    // The & and the %20 are there to show that the address reaches the shell unchanged, neither
    // cut, decoded nor escaped a second time.
    const std::string help = "https://www.tarsek.com/gp/help/customer/display.html?nodeId=201910530&q=a%20b";
    EXPECT_TRUE(popup(handler, help));
    EXPECT_TRUE(popup(handler, ""));
    const std::vector<Win32::ShellAction> actions = shell.actions();
    ASSERT_EQ(actions.size(), 1u) << "an empty target opens nothing";
    EXPECT_EQ(actions[0].operation, L"open");
    // Widening character by character is correct only because the address is pure ASCII.
    EXPECT_EQ(actions[0].file, std::wstring(help.begin(), help.end()));
    EXPECT_TRUE(log.any("Popup window requested to open url: " + QString::fromStdString(help))) << logText();
}

}  // namespace
