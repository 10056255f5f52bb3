// The page's menus from the page object's calls to the menu tree the user sees, through the same
// messages the two processes exchange: the indexes handed out, the tree each table of calls
// builds, where the pop-up opens, what a pick and a dismissal tell the page, and the indexes that
// a reset or the counter's wrap leave behind.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/FakeBrowser.h"
#include "ipc/ProcessMessageRouter.h"
#include "desktop/MenuManagerWin.h"
#include "desktop/MenuProxy.h"
#include "platform/win32/windows/MenuModel.h"
#include "platform/win32/testing/ScriptedUser.h"
#include "platform/win32/windows/Window.h"

using namespace Vorlyn;

namespace {

// Drives the page's menu object and the Windows menu manager in one process and compares the
// resulting menu, as text, with the expected tree. An append on the proxy returns its index at
// once and leaves a message in the fake browser's sent list; the tree changes only when deliver()
// hands that message to the router. A pick goes the other way: WM_COMMAND reaches the owner
// window, the manager sends a message, and the proxy's signal fills selected. This pointer lets
// the plain window procedure reach the manager, so SetUp sets it and TearDown clears it.
MenuManager* g_manager = nullptr;

// The owner window: it hands every command to the menu manager, as the main window does.
LRESULT ownerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // A menu command has zero in the high word of wParam, so the whole value is the index. The
    // null check covers the time before SetUp sets the pointer and after TearDown clears it.
    if (message == WM_COMMAND && g_manager)
        g_manager->menuItemSelected(int(wParam));
    return DefWindowProcW(window, message, wParam, lParam);
}

class Menus : public ::testing::Test {
protected:
    void SetUp() override {
        ProcessMessageRouter::instance().setBrowser(browser);
        WNDCLASSEXW windowClass;
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = &ownerProcedure;
        windowClass.lpszClassName = L"MenusTestOwner";
        RegisterClassExW(&windowClass);
        owner = CreateWindowExW(0, L"MenusTestOwner", L"owner", WS_OVERLAPPEDWINDOW, 100, 200, 900, 600, nullptr,
                                nullptr, nullptr, nullptr);
        ASSERT_TRUE(owner);
        g_manager = manager.get();
        manager->setWindowHandle(owner);
        QObject::connect(&proxy, &Api::MenuProxy::signalMenuItemSelected,
                         [this](int index) { selected.push_back(index); });
        // The menu model is shared by the whole process; pop-ups left by an earlier test would
        // upset the count of four below.
        Win32::MenuModel::instance().takeShownPopups();
    }
    void TearDown() override {
        // Cleared first, so that nothing the window receives while it is destroyed reaches the
        // manager.
        g_manager = nullptr;
        DestroyWindow(owner);
        ProcessMessageRouter::instance().clearBrowser(browser);
    }

    // Delivers every message sent so far, in order, as the other process receives it; then lets
    // the owner window take what was posted to it; until nothing is left.
    void deliver() {
        // The two queues feed each other: a delivered message can post a command to the owner, and
        // a dispatched command can send a message to the page. So the loop ends only when both are
        // empty.
        for (;;) {
            while (m_delivered < browser->sent.size()) {
                // Taken by value, because a handler may append to sent during the call and move
                // its elements.
                const auto [target, message] = browser->sent[m_delivered++];
                ProcessMessageRouter::instance().OnProcessMessageReceived(
                    browser, target == PID_BROWSER ? PID_RENDERER : PID_BROWSER, message);
            }
            MSG message;
            if (!PeekMessageW(&message, owner, 0, 0, PM_REMOVE))
                return;
            DispatchMessageW(&message);
        }
    }
    // Calls the page object made but never delivered, as when no browser could take them.
    void drop() {
        browser->sent.clear();
        // The position counts into the list just emptied; left as it was, that many later messages
        // would be skipped.
        m_delivered = 0;
    }
    // An item shows as # and its index, a sub-menu as > with its entries two spaces deeper, a
    // separator as ---, and states in brackets.
    std::string tree() { return Win32::MenuModel::instance().describe(manager->rootMenu()); }

    CefRefPtr<Fixture::FakeBrowser> browser = new Fixture::FakeBrowser(3);
    CefRefPtr<MenuManagerWin> manager = new MenuManagerWin;
    Api::MenuProxy proxy{nullptr};
    HWND owner = nullptr;
    std::vector<int> selected;

private:
    size_t m_delivered = 0;
};

TEST_F(Menus, EachTableOfPageCallsBuildsItsTree) {
    using Calls = std::function<std::vector<int>(Api::MenuProxy&)>;
    struct Case {
        const char* what;
        Calls calls;
        std::vector<int> indexes;
        std::string tree;
    };
    const Case cases[] = {
        {"the first indexes",
         [](Api::MenuProxy& m) {
             // A braced list is evaluated left to right, so the indexes come in the order written;
             // plain function arguments would not promise that.
             return std::vector<int>{m.appendMenuItem("A", -1), m.appendMenuItem("B", -1), m.appendMenuItem("C", -1)};
         },
         {500, 501, 502}, "#500 A\n#501 B\n#502 C\n"},
        {"a shortcut follows a tab",
         [](Api::MenuProxy& m) {
             return std::vector<int>{m.appendMenuItem("Play", "Ctrl+P", -1), m.appendMenuItem("Stop", "", -1, "stop")};
         },
         {503, 504}, "#503 Play\\tCtrl+P\n#504 Stop\n"},
        {"a parent that is an item puts the entry in the root",
         [](Api::MenuProxy& m) {
             const int item = m.appendMenuItem("A", -1);
             return std::vector<int>{item, m.appendMenuItem("B", item)};
         },
         {505, 506}, "#505 A\n#506 B\n"},
        {"sub-menus hold their entries",
         [](Api::MenuProxy& m) {
             // The separator takes an index too: More 507, Inner 508, X 509, the separator 510, Y
             // 511. Inner stands before X because it was appended to More first.
             const int more = m.appendSubMenu("More");
             const int inner = m.appendSubMenu("Inner", "inner", more);
             return std::vector<int>{more, inner, m.appendMenuItem("X", more), m.appendMenuSeparator(more),
                                     m.appendMenuItem("Y", inner, "y")};
         },
         {507, 508, 509, 510, 511}, "> More\n  > Inner\n    #511 Y\n  #509 X\n  ---\n"},
        {"states, and a radio check with an unknown index does nothing",
         [](Api::MenuProxy& m) {
             const int a = m.appendMenuItem("A", -1), b = m.appendMenuItem("B", -1), c = m.appendMenuItem("C", -1);
             const int d = m.appendMenuItem("D", -1);
             // The arguments are the first and last item of the group, then the one to mark. With
             // the chosen or the last index unknown, no item is marked.
             m.setMenuItemRadioCheckedState(a, c, 99999);
             m.setMenuItemRadioCheckedState(a, 99999, b);
             m.setMenuItemCheckedState(d, true);
             m.disableMenuItem(c);
             m.disableMenuItem(a);
             m.enableMenuItem(a);
             return std::vector<int>{};
         },
         {}, "#512 A\n#513 B\n#514 C [grayed]\n#515 D [checked]\n"},
        {"a radio check of known indexes",
         [](Api::MenuProxy& m) {
             const int a = m.appendMenuItem("A", -1), b = m.appendMenuItem("B", -1), c = m.appendMenuItem("C", -1);
             m.setMenuItemCheckedState(a, true);
             // Marks 517 within 516 to 518, and takes away the check A was given just before.
             m.setMenuItemRadioCheckedState(a, c, b);
             return std::vector<int>{};
         },
         {}, "#516 A\n#517 B [radio]\n#518 C\n"},
        {"removing a separator forgets its index only",
         [](Api::MenuProxy& m) {
             const int separator = m.appendMenuSeparator(-1);
             const int a = m.appendMenuItem("A", -1);
             m.removeMenuItem(separator);
             m.removeMenuItem(separator);
             m.removeMenuItem(77777);
             return std::vector<int>{separator, a};
         },
         {519, 520}, "---\n#520 A\n"},
        {"removing a sub-menu forgets its items",
         [](Api::MenuProxy& m) {
             const int more = m.appendSubMenu("More");
             const int x = m.appendMenuItem("X", more);
             m.removeMenuItem(more);
             const int other = m.appendSubMenu("Other");
             m.appendMenuItem("Z", other);
             // X was 522 and went with More; these two calls must find nothing and leave Z, 524,
             // as it is.
             m.disableMenuItem(x);
             m.renameMenuItem("Gone", x);
             return std::vector<int>{};
         },
         {}, "> Other\n  #524 Z\n"},
        {"renaming a sub-menu does nothing, an item takes the new text",
         [](Api::MenuProxy& m) {
             const int more = m.appendSubMenu("More");
             const int a = m.appendMenuItem("A", -1);
             m.renameMenuItem("Less", more);
             m.renameMenuItem("Pause", "Space", a);
             return std::vector<int>{};
         },
         {}, "> More\n#526 Pause\\tSpace\n"},
        {"after a reset the old indexes are dead and the counter runs on",
         [](Api::MenuProxy& m) {
             const int more = m.appendSubMenu("More");
             const int x = m.appendMenuItem("X", more);
             const int root = m.appendMenuItem("R", -1);
             m.resetMenus();
             // The destroyed menus' handles are handed out again, the new root's among them.
             const int lost = m.appendMenuItem("Lost", more);
             const int kept = m.appendMenuItem("Kept", -1);
             m.setMenuItemCheckedState(x, true);
             m.setMenuItemCheckedState(root, true);
             m.removeMenuItem(more);
             // Lost got 530 though its parent was gone, since the proxy hands out indexes without
             // asking the manager. An entry whose parent died in the reset is dropped, unlike one
             // whose parent is an item, which goes to the root.
             m.appendMenuSeparator(more);
             return std::vector<int>{lost, kept};
         },
         {530, 531}, "#531 Kept\n"},
    };
    for (const Case& c : cases) {
        // Clears the tree but not the counter, so the indexes run on from case to case, 500 to
        // 532. Adding or moving a case or an append shifts the numbers after it.
        proxy.resetMenus();
        const std::vector<int> indexes = c.calls(proxy);
        deliver();
        EXPECT_EQ(indexes, c.indexes) << c.what;
        EXPECT_EQ(tree(), c.tree) << c.what;
    }
}

TEST_F(Menus, ThePopUpOpensAtThePagesPointOfTheClientAreaAndAPickReachesThePage) {
    const int play = proxy.appendMenuItem("Play", "Ctrl+P", -1);
    const int more = proxy.appendSubMenu("More");
    const int deep = proxy.appendMenuItem("Deep", more);
    const int gray = proxy.appendMenuItem("Gray", -1);
    proxy.disableMenuItem(gray);

    Win32::ScriptedUser::pickNextMenuItem(L"Play");
    Win32::ScriptedUser::dismissNextMenu();
    Win32::ScriptedUser::pickNextMenuItem(L"Deep");
    Win32::ScriptedUser::pickNextMenuItem(L"Gray");
    for (int i = 0; i < 4; ++i)
        proxy.showMenuPopup(10, 20);
    deliver();
    EXPECT_EQ(selected, (std::vector<int>{play, deep})) << "a dismissal and a grayed item tell the page nothing";

    const std::vector<Win32::MenuModel::ShownPopup> shown = Win32::MenuModel::instance().takeShownPopups();
    ASSERT_EQ(shown.size(), 4u);
    // The owner lies at (100, 200); its client area inside the frame and below the caption.
    EXPECT_EQ(shown[0].x, 100 + GetSystemMetrics(SM_CXFRAME) + 10);
    // The page's point is relative to the client area. The caption lies above that area, not
    // beside it, so only y includes its height.
    EXPECT_EQ(shown[0].y, 200 + GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION) + 20);
    EXPECT_EQ(shown[0].flags, 0x1400u);
    EXPECT_EQ(shown[0].owner, owner);
    // Windows closes a pop-up menu on a click elsewhere only if its owner is the foreground
    // window.
    EXPECT_EQ(GetForegroundWindow(), owner);
}

// WM_COMMAND carries a menu index in 16 bits, so one above 65535 would come back as a different
// number.
TEST_F(Menus, IndexesWrapAfter65535SoEveryPickComesBackAsItWent) {
    const int first = proxy.appendMenuItem("First", -1);
    proxy.resetMenus();
    deliver();
    // Appends nobody receives, up to the last index of 16 bits.
    int last = first;
    // From 500 this takes 65035 appends. It relies on the counter reaching 65535; one that wrapped
    // earlier would keep the loop running.
    while (last < 65535)
        last = proxy.appendMenuSeparator(-1);
    drop();
    // A reset does not restart the counter, as the table test shows, so the 500 below comes from
    // the wrap. The manager already dropped a 500 at the first reset, and the new append must
    // bring that index back into use.
    proxy.resetMenus();
    const int again = proxy.appendMenuItem("Again", -1);
    const int highest = proxy.appendMenuItem("Highest", -1);
    proxy.setMenuItemCheckedState(again, true);
    EXPECT_EQ(first, 500);
    EXPECT_EQ(again, 500) << "the counter starts again at 500";
    EXPECT_EQ(highest, 501);

    Win32::ScriptedUser::pickNextMenuItem(L"Again");
    proxy.showMenuPopup(0, 0);
    deliver();
    EXPECT_EQ(tree(), "#500 Again [checked]\n#501 Highest\n") << "an index appended again is alive again";
    EXPECT_EQ(selected, std::vector<int>{500});
}

}  // namespace
