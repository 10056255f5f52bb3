// The window model: classes, creation and destruction with their messages, geometry with frames,
// show state and placement, topmost and foreground, user data, the message queue across threads,
// the taskbar's announcement of a button, the monitor, and the scripted user's close.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "win32/base/LastError.h"
#include "win32/testing/ScriptedUser.h"
#include "win32/windows/Window.h"
#include "win32/windows/WindowModel.h"

namespace {

// What the test windows' procedure saw, as "<message name> <wParam>" lines.
std::vector<std::string> g_journal;
// What the procedure answers to WM_NCCREATE and WM_CREATE; WM_CLOSE goes to the default handling.
LRESULT g_ncCreateAnswer = TRUE;
// Zero lets a creation go on and -1 ends it. Both answers outlive a test, so SetUp puts them back.
LRESULT g_createAnswer = 0;

// A message without a name here comes out as its decimal number. The taskbar test relies on that
// to find a registered message whose number is known only at run time.
std::string nameOf(UINT message) {
    switch (message) {
    case WM_NCCREATE: return "NCCREATE";
    case WM_CREATE: return "CREATE";
    case WM_SIZE: return "SIZE";
    case WM_MOVE: return "MOVE";
    case WM_SHOWWINDOW: return "SHOWWINDOW";
    case WM_DESTROY: return "DESTROY";
    case WM_NCDESTROY: return "NCDESTROY";
    case WM_CLOSE: return "CLOSE";
    default: return std::to_string(message);
    }
}

// Stands in for an application's window procedure. It journals first and acts afterwards, so
// messages that the default handling sends in turn land below the one that caused them: a WM_CLOSE
// reads CLOSE, DESTROY, NCDESTROY.
LRESULT recordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::string entry = nameOf(message);
    // WM_SIZE carries the client width in the low word and the height in the high word, so a 1280
    // x 800 overlapped window is journalled as "SIZE 0 1264x761".
    if (message == WM_SIZE)
        entry += " " + std::to_string(wParam) + " " + std::to_string(LOWORD(lParam)) + "x" +
                 std::to_string(HIWORD(lParam));
    else if (message == WM_SHOWWINDOW)
        entry += " " + std::to_string(wParam);
    else if (message == WM_USER)
        entry = "USER " + std::to_string(wParam);
    g_journal.push_back(entry);
    if (message == WM_NCCREATE) {
        // lParam points at the creation data here, and lpCreateParams is the last argument of
        // CreateWindowExW. Keeping it as user data in this first message makes it available to
        // each later one.
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return g_ncCreateAnswer;
    }
    if (message == WM_CREATE)
        return g_createAnswer;
    // WM_CLOSE must get here, because it is the default handling that destroys the window.
    return DefWindowProcW(window, message, wParam, lParam);
}

class WindowTest : public ::testing::Test {
protected:
    // The class is registered once for the whole suite, since a second registration under the same
    // name is refused.
    static void SetUpTestSuite() {
        WNDCLASSEXW windowClass;
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = recordingProcedure;
        windowClass.lpszClassName = L"Test Window";
        ASSERT_NE(RegisterClassExW(&windowClass), 0);
    }
    // The journal and the answers are globals and the model is a single instance, so what one test
    // leaves in them would reach the next. The work area is among them because the monitor test
    // sets another one.
    void SetUp() override {
        g_journal.clear();
        g_ncCreateAnswer = TRUE;
        g_createAnswer = 0;
        Win32::WindowModel::instance().setWorkArea(RECT{0, 0, 1920, 1040});
    }
    // A test may have destroyed its windows itself, and destroying a parent takes its children
    // along, so each handle is checked first. The hook goes as well, since the queue test's one
    // refers to a counter on that test's stack.
    void TearDown() override {
        for (HWND window : m_made)
            if (IsWindow(window))
                DestroyWindow(window);
        Win32::WindowModel::instance().setPostedHook(nullptr);
    }
    // Creates a window of the suite's class and notes it for TearDown. The class name is spelt in
    // lower case on purpose: it has to match "Test Window" all the same.
    HWND make(DWORD style, INT x, INT y, INT width, INT height, HWND parent = nullptr, LPVOID param = nullptr) {
        HWND window = CreateWindowExW(0, L"test window", L"T", style, x, y, width, height, parent, nullptr, nullptr,
                                      param);
        m_made.push_back(window);
        return window;
    }
    // Stands for the program's message loop. PeekMessageW returns at once when the queue is empty,
    // where GetMessageW would block. Messages posted during a dispatch are taken in the same run.
    static void drain() {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
    }

    // Handles stay in this list after their windows are gone.
    std::vector<HWND> m_made;
};

TEST_F(WindowTest, RegistrationRefusesRepeatsAndIncompleteClasses) {
    // The procedure differs from the one of the registered class, so the refusal rests on the name
    // alone.
    WNDCLASSEXW repeat;
    repeat.cbSize = sizeof(repeat);
    repeat.lpfnWndProc = DefWindowProcW;
    repeat.lpszClassName = L"TEST WINDOW";  // class names ignore case
    EXPECT_EQ(RegisterClassExW(&repeat), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CLASS_ALREADY_EXISTS));

    // Both bad classes are copies under a name that is still free, so the refusal can come only
    // from the one field spoilt in each, and the error is the parameter one instead of "already
    // exists".
    WNDCLASSEXW noProcedure = repeat;
    noProcedure.lpszClassName = L"Other";
    noProcedure.lpfnWndProc = nullptr;
    WNDCLASSEXW wrongSize = repeat;
    wrongSize.lpszClassName = L"Other";
    wrongSize.cbSize = 48;
    // Neither attempt may leave "Other" registered, or the second would fail as a repeat, with
    // another error.
    for (const WNDCLASSEXW* bad : {&noProcedure, &wrongSize}) {
        EXPECT_EQ(RegisterClassExW(bad), 0);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    }

    WNDCLASSEXW once = repeat;
    once.lpszClassName = L"Once";
    ASSERT_NE(RegisterClassExW(&once), 0);
    // The name is found in another case here too. The second call then fails because the first has
    // removed the class.
    EXPECT_TRUE(UnregisterClassW(L"once", nullptr));
    EXPECT_FALSE(UnregisterClassW(L"once", nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CLASS_DOES_NOT_EXIST));
}

// Each row breaks one creation in its own way: before the procedure is asked, by an injected
// error, or by the procedure's own refusal.
TEST_F(WindowTest, CreationFailsAsTheSystemDoes) {
    // Made while the answers still accept windows. The last row needs a living parent so that its
    // WS_CHILD creation gets as far as WM_CREATE.
    HWND parent = make(WS_OVERLAPPEDWINDOW, 0, 0, 100, 100);
    ASSERT_NE(parent, nullptr);
    const struct {
        const char* name;
        LPCWSTR className;
        DWORD style;
        HWND parent;
        LRESULT ncCreate;
        LRESULT create;
        // The error handed to failNextCreation, or 0 to inject none.
        DWORD injected;
        DWORD error;  // 0: the last error is not checked
    } cases[] = {
        {"unknown class", L"No Such Class", WS_OVERLAPPEDWINDOW, nullptr, TRUE, 0, 0, ERROR_CANNOT_FIND_WND_CLASS},
        {"child without parent", L"Test Window", WS_CHILD, nullptr, TRUE, 0, 0, ERROR_TLW_WITH_WSCHILD},
        {"parent gone", L"Test Window", WS_CHILD, reinterpret_cast<HWND>(0x7), TRUE, 0, 0,
         ERROR_INVALID_WINDOW_HANDLE},
        {"injected failure", L"Test Window", WS_OVERLAPPEDWINDOW, nullptr, TRUE, 0, ERROR_NOT_ENOUGH_MEMORY,
         ERROR_NOT_ENOUGH_MEMORY},
        {"NCCREATE refuses", L"Test Window", WS_OVERLAPPEDWINDOW, nullptr, FALSE, 0, 0, 0},
        {"CREATE refuses", L"Test Window", WS_CHILD, parent, TRUE, -1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_ncCreateAnswer = c.ncCreate;
        g_createAnswer = c.create;
        // Armed directly before the creation that has to use it up. Left armed, it would fail a
        // later row for the wrong reason.
        if (c.injected)
            Win32::WindowModel::instance().failNextCreation(c.injected);
        // Cleared so that an error left by the previous row cannot pass for this row's.
        SetLastError(0);
        HWND window = CreateWindowExW(0, c.className, L"", c.style, 0, 0, 10, 10, c.parent, nullptr, nullptr, nullptr);
        EXPECT_EQ(window, nullptr);
        if (c.error) {
            EXPECT_EQ(GetLastError(), c.error);
        }
    }
    // The last row leaves -1 as the answer to WM_CREATE, which would refuse the next window
    // whatever became of the injected failure.
    g_ncCreateAnswer = TRUE;
    g_createAnswer = 0;
    EXPECT_NE(make(WS_OVERLAPPEDWINDOW, 0, 0, 10, 10), nullptr) << "an injected failure happens once";
}

TEST_F(WindowTest, CreationTellsTheProcedureAndShowsOnlyVisibleStyles) {
    // Only the address matters: it has to come back unchanged through the user data.
    int creationData = 0;
    // The frame takes 8 pixels on each side and the caption 23 above, so 816 - 16 = 800 and 639 -
    // 39 = 600 remain for the client area.
    HWND hidden = make(WS_OVERLAPPEDWINDOW, 100, 50, 816, 639, nullptr, &creationData);
    ASSERT_NE(hidden, nullptr);
    // No SHOWWINDOW line, since the style lacks WS_VISIBLE. MOVE and SIZE are sent all the same.
    EXPECT_EQ(g_journal, (std::vector<std::string>{"NCCREATE", "CREATE", "MOVE", "SIZE 0 800x600"}));
    EXPECT_EQ(GetWindowLongPtrW(hidden, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&creationData));
    EXPECT_FALSE(IsWindowVisible(hidden));

    g_journal.clear();
    // This child style has no frame, so the client area is the full 800 x 600. WS_VISIBLE adds the
    // SHOWWINDOW line at the end.
    HWND child = make(WS_CHILD | WS_VISIBLE, 0, 0, 800, 600, hidden);
    EXPECT_EQ(g_journal, (std::vector<std::string>{"NCCREATE", "CREATE", "MOVE", "SIZE 0 800x600", "SHOWWINDOW 1"}));
    EXPECT_EQ(GetParent(child), hidden);
    EXPECT_FALSE(IsWindowVisible(child)) << "a child shows only when its parent does";
    // The style bit is the child's own wish, while IsWindowVisible also asks its parents. The two
    // differ until the parent is shown.
    EXPECT_EQ(GetWindowLongPtrW(child, GWL_STYLE) & WS_VISIBLE, LONG_PTR(WS_VISIBLE));
    // Showing the parent is enough: the child is not touched and becomes visible.
    ShowWindow(hidden, SW_SHOW);
    EXPECT_TRUE(IsWindowVisible(child));
}

TEST_F(WindowTest, RectanglesCountFrameAndCaption) {
    HWND top = make(WS_OVERLAPPEDWINDOW, 100, 50, 1280, 800);
    HWND bare = make(WS_POPUP, 10, 20, 300, 200);
    HWND child = make(WS_CHILD, 5, 6, 100, 50, top);
    // Window rectangles are in screen coordinates; client rectangles start at 0,0. For the first
    // window 1280 - 16 = 1264 and 800 - 39 = 761. A child counts from its parent's client origin:
    // 100 + 8 + 5 = 113 across and 50 + 8 + 23 + 6 = 87 down.
    const struct {
        HWND window;
        RECT windowRect;
        RECT clientRect;
    } cases[] = {
        {top, {100, 50, 1380, 850}, {0, 0, 1264, 761}},
        {bare, {10, 20, 310, 220}, {0, 0, 300, 200}},
        {child, {113, 87, 213, 137}, {0, 0, 100, 50}},  // inside the parent's frame and caption
    };
    for (const auto& c : cases) {
        RECT w, client;
        ASSERT_TRUE(GetWindowRect(c.window, &w));
        ASSERT_TRUE(GetClientRect(c.window, &client));
        // RECT has no comparison of its own; vectors have one, and gtest prints their numbers when
        // they differ.
        EXPECT_EQ((std::vector<LONG>{w.left, w.top, w.right, w.bottom}),
                  (std::vector<LONG>{c.windowRect.left, c.windowRect.top, c.windowRect.right, c.windowRect.bottom}));
        EXPECT_EQ((std::vector<LONG>{client.left, client.top, client.right, client.bottom}),
                  (std::vector<LONG>{c.clientRect.left, c.clientRect.top, c.clientRect.right, c.clientRect.bottom}));
    }
    EXPECT_EQ(GetSystemMetrics(SM_CXFRAME), 8);
    EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 23);
}

TEST_F(WindowTest, ShowStatesPlacementAndTopmost) {
    HWND window = make(WS_OVERLAPPEDWINDOW, 0, 0, 400, 300);
    // Reads the window again at each call, so the same name gives the rectangle after each step.
    const auto rect = [&] {
        RECT r;
        GetWindowRect(window, &r);
        return std::vector<LONG>{r.left, r.top, r.right, r.bottom};
    };
    const auto topmost = [&] { return (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; };
    // The length has to be filled in before the call, as a placement of another length is refused.
    const auto showCommand = [&] {
        WINDOWPLACEMENT placement;
        placement.length = sizeof(placement);
        EXPECT_TRUE(GetWindowPlacement(window, &placement));
        return placement.showCmd;
    };

    // Drops the creation's messages, so that the journal below holds just what the placement
    // causes.
    g_journal.clear();
    WINDOWPLACEMENT placement;
    placement.length = sizeof(placement);
    placement.showCmd = SW_RESTORE;
    placement.rcNormalPosition = RECT{320, 120, 1600, 920};
    ASSERT_TRUE(SetWindowPlacement(window, &placement));
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(rect(), (std::vector<LONG>{320, 120, 1600, 920}));
    // The window was hidden, so it is told of being shown before it is moved and sized. The
    // rectangle is 1280 x 800, which leaves a client area of 1264 x 761.
    EXPECT_EQ(g_journal, (std::vector<std::string>{"SHOWWINDOW 1", "MOVE", "SIZE 0 1264x761"}));

    ShowWindow(window, SW_MAXIMIZE);
    EXPECT_EQ(rect(), (std::vector<LONG>{0, 0, 1920, 1040})) << "the work area";
    EXPECT_EQ(showCommand(), UINT(SW_SHOWMAXIMIZED));
    ShowWindow(window, SW_MINIMIZE);
    EXPECT_EQ(showCommand(), UINT(SW_SHOWMINIMIZED));
    // Restoring goes back one state at a time: from minimised to maximised here, and with the next
    // call from maximised to the normal rectangle set above.
    ShowWindow(window, SW_RESTORE);
    EXPECT_EQ(showCommand(), UINT(SW_SHOWMAXIMIZED)) << "minimised while maximised, it comes back maximised";
    ShowWindow(window, SW_RESTORE);
    EXPECT_EQ(rect(), (std::vector<LONG>{320, 120, 1600, 920})) << "back to the normal position";
    EXPECT_EQ(showCommand(), UINT(SW_SHOWNORMAL));

    // With SWP_NOMOVE and SWP_NOSIZE the four zeros are ignored and only the topmost state
    // changes.
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_TRUE(topmost());
    EXPECT_EQ(rect(), (std::vector<LONG>{320, 120, 1600, 920}));
    // Without flags, position and size apply together with the end of topmost: 10 + 226 = 236 and
    // 10 + 249 = 259. Less 16 and 39 for frame and caption, the client area is square.
    SetWindowPos(window, HWND_NOTOPMOST, 10, 10, 226, 249, 0);
    EXPECT_FALSE(topmost());
    EXPECT_EQ(rect(), (std::vector<LONG>{10, 10, 236, 259}));
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, client.bottom) << "a 210 x 210 client area";
    // ShowWindow returns whether the window was visible before the call, not whether the call
    // succeeded.
    EXPECT_TRUE(ShowWindow(window, SW_HIDE)) << "it was visible";
    EXPECT_FALSE(IsWindowVisible(window));

    // The other fields are still valid, so the refusal is due to the length alone.
    placement.length = 40;
    EXPECT_FALSE(SetWindowPlacement(window, &placement));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

// Each shape of a window (normal, maximised, a small topmost one as the mini player) is minimised
// by the program or by the window system, and brought back by the program's restore or by the
// window system's (which reports the state it shows): it is again where, as large and in the state
// it was, and its procedure hears the state it came back to. A maximised window stayed minimised
// when the window system brought it back, and came back unmaximised from the program's restore.
TEST_F(WindowTest, EveryShapeComesBackFromMinimisedAsItWas) {
    // The same area that SetUp gives the model; a maximised window has to fill it exactly.
    const RECT work{0, 0, 1920, 1040};
    const struct {
        const char* name;
        RECT normal;
        bool maximized;
        bool topmost;
    } shapes[] = {{"normal", RECT{320, 120, 1600, 920}, false, false},
                  {"maximised", RECT{320, 120, 1600, 920}, true, false},
                  {"small and topmost", RECT{10, 10, 236, 259}, false, true}};
    enum class By { Program, WindowSystem };
    const By ways[] = {By::Program, By::WindowSystem};
    // Three shapes, two ways down and two ways back make twelve runs, each on a new window so that
    // no state carries over.
    for (const auto& shape : shapes) {
        for (By minimizing : ways) {
            for (By restoring : ways) {
                SCOPED_TRACE(testing::Message() << shape.name << ", minimised by the "
                                                << (minimizing == By::Program ? "program" : "window system")
                                                << ", restored by the "
                                                << (restoring == By::Program ? "program" : "window system"));
                HWND window = make(WS_OVERLAPPEDWINDOW, 0, 0, 400, 300);
                WINDOWPLACEMENT placement;
                placement.length = sizeof(placement);
                // Even when the window is to be maximised, the normal rectangle is stored with it,
                // as the place for a later restore.
                placement.showCmd = shape.maximized ? SW_MAXIMIZE : SW_RESTORE;
                placement.rcNormalPosition = shape.normal;
                ASSERT_TRUE(SetWindowPlacement(window, &placement));
                if (shape.topmost)
                    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
                const RECT expected = shape.maximized ? work : shape.normal;
                Win32::WindowModel& model = Win32::WindowModel::instance();

                // Both ways must leave the same state. In the window system's report the first
                // flag says minimised and the second maximised; for a maximised window the second
                // stays true while it is minimised.
                if (minimizing == By::Program)
                    ShowWindow(window, SW_MINIMIZE);
                else
                    model.realStateChanged(window, true, shape.maximized);
                ASSERT_TRUE(GetWindowPlacement(window, &placement));
                EXPECT_EQ(placement.showCmd, UINT(SW_SHOWMINIMIZED));
                // The flag remembers, for as long as the window is minimised, that it has to come
                // back maximised.
                EXPECT_EQ(placement.flags, shape.maximized ? WPF_RESTORETOMAXIMIZED : 0u);

                // Minimising sends a SIZE line of its own. With the journal emptied, a match below
                // can come only from the way back.
                g_journal.clear();
                if (restoring == By::Program)
                    ShowWindow(window, SW_RESTORE);
                else
                    model.realStateChanged(window, false, shape.maximized);
                ASSERT_TRUE(GetWindowPlacement(window, &placement));
                EXPECT_EQ(placement.showCmd, UINT(shape.maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL));
                // Once the window is back there is nothing left to remember, so the flag is gone
                // even for a maximised one.
                EXPECT_EQ(placement.flags, 0u);
                RECT r;
                GetWindowRect(window, &r);
                EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}),
                          (std::vector<LONG>{expected.left, expected.top, expected.right, expected.bottom}));
                EXPECT_EQ((GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0, shape.topmost);
                EXPECT_TRUE(IsWindowVisible(window));
                // The trailing space ends the state number, giving "SIZE 2 " for maximised and
                // "SIZE 0 " for restored. The client size after it is left open.
                const std::string size = "SIZE " + std::to_string(shape.maximized ? SIZE_MAXIMIZED : SIZE_RESTORED) + " ";
                // rfind from position 0 can match only at the very start of an entry, so this is a
                // test for the prefix.
                EXPECT_TRUE(std::any_of(g_journal.begin(), g_journal.end(),
                                        [&](const std::string& entry) { return entry.rfind(size, 0) == 0; }))
                    << testing::PrintToString(g_journal);
                DestroyWindow(window);
            }
        }
    }
}

// The window system restores a maximised window to its normal place, or maximises a minimised
// one that was not: the model takes the state it is shown in, not the one Windows would restore.
TEST_F(WindowTest, TheWindowSystemsStateIsTakenAsItShowsIt) {
    const struct {
        const char* name;
        bool maximizedBefore;
        bool minimizedBefore;
        bool maximizedAfter;
        UINT showCmd;
    } cases[] = {{"unmaximised", true, false, false, SW_SHOWNORMAL},
                 {"brought back normal though minimised while maximised", true, true, false, SW_SHOWNORMAL},
                 {"brought back maximised though minimised while normal", false, true, true, SW_SHOWMAXIMIZED}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HWND window = make(WS_OVERLAPPEDWINDOW, 0, 0, 400, 300);
        WINDOWPLACEMENT placement;
        placement.length = sizeof(placement);
        placement.showCmd = c.maximizedBefore ? SW_MAXIMIZE : SW_RESTORE;
        placement.rcNormalPosition = RECT{320, 120, 1600, 920};
        ASSERT_TRUE(SetWindowPlacement(window, &placement));
        if (c.minimizedBefore)
            ShowWindow(window, SW_MINIMIZE);
        // The window is reported as not minimised in each row, and the last flag alone decides the
        // outcome. In the second row the program's own restore would have given a maximised
        // window.
        Win32::WindowModel::instance().realStateChanged(window, false, c.maximizedAfter);
        ASSERT_TRUE(GetWindowPlacement(window, &placement));
        EXPECT_EQ(placement.showCmd, c.showCmd);
        RECT r;
        GetWindowRect(window, &r);
        // The normal rectangle has to survive both states, since the window returns to it without
        // being given it again.
        EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}),
                  c.maximizedAfter ? (std::vector<LONG>{0, 0, 1920, 1040}) : (std::vector<LONG>{320, 120, 1600, 920}));
        DestroyWindow(window);
    }
}

TEST_F(WindowTest, OnlyTheForegroundCallOrAnotherProgramMovesTheForeground) {
    HWND window = make(WS_OVERLAPPEDWINDOW, 0, 0, 400, 300);
    HWND child = make(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, window);
    // Starts from a state where no window of this program is in front, whatever the creation above
    // did.
    Win32::ScriptedUser::switchToAnotherProgram();
    ShowWindow(window, SW_SHOWNORMAL);
    EXPECT_EQ(GetForegroundWindow(), nullptr) << "showing does not take the foreground";
    EXPECT_TRUE(SetForegroundWindow(child));
    EXPECT_EQ(GetForegroundWindow(), window) << "a child brings its top-level window";
    Win32::ScriptedUser::switchToAnotherProgram();
    EXPECT_EQ(GetForegroundWindow(), nullptr);
    SetForegroundWindow(window);
    // The window was in front until now, so hiding it is what takes the foreground away.
    ShowWindow(window, SW_HIDE);
    EXPECT_EQ(GetForegroundWindow(), nullptr) << "a hidden window is not in front";
    // The value names no window, so the call has to refuse it.
    EXPECT_FALSE(SetForegroundWindow(reinterpret_cast<HWND>(0x3)));
}

TEST_F(WindowTest, DestroyingReachesChildrenAfterTheParentAndInvalidatesHandles) {
    HWND parent = make(WS_OVERLAPPEDWINDOW, 0, 0, 400, 300);
    HWND child = make(WS_CHILD, 0, 0, 10, 10, parent);
    // The parent is put in front and the child gets a waiting message, so that the destruction has
    // both to clear away.
    SetForegroundWindow(parent);
    PostMessageW(child, WM_USER, 1, 0);
    g_journal.clear();
    ASSERT_TRUE(DestroyWindow(parent));
    // Both windows hear DESTROY before either hears NCDESTROY, so the children still exist while
    // the parent handles its WM_DESTROY.
    EXPECT_EQ(g_journal, (std::vector<std::string>{"DESTROY", "DESTROY", "NCDESTROY", "NCDESTROY"}));
    EXPECT_FALSE(IsWindow(parent));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_EQ(GetForegroundWindow(), nullptr);
    // The child went with its parent, so its handle is refused like an unknown one.
    EXPECT_FALSE(DestroyWindow(child));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
    MSG message;
    // With no window given, the peek covers the thread's whole queue.
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) << "its queued message went with it";
    HWND next = make(WS_OVERLAPPEDWINDOW, 0, 0, 1, 1);
    EXPECT_NE(next, parent) << "handles are not reused";
}

TEST_F(WindowTest, PostedMessagesWaitInTheOwnersQueueAndWakeItsLoop) {
    HWND window = make(WS_OVERLAPPEDWINDOW, 0, 0, 400, 300);
    int wakes = 0;
    // The hook runs at each post, from whichever thread posts, and is how a sleeping loop learns
    // that there is work.
    Win32::WindowModel::instance().setPostedHook([&wakes] { ++wakes; });
    g_journal.clear();
    // A message goes to the queue of the thread that created the window, not of the one that
    // posts. The posting thread therefore finds nothing in its own.
    std::thread other([window] {
        EXPECT_TRUE(PostMessageW(window, WM_USER, 1, 0));
        MSG message;
        EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) << "another thread's queue is empty";
    });
    // Joining before the second post fixes the order "USER 1", "USER 2" and keeps the two threads
    // from changing the counter at the same time.
    other.join();
    EXPECT_TRUE(PostMessageW(window, WM_USER, 2, 0));
    EXPECT_EQ(wakes, 2);
    EXPECT_TRUE(g_journal.empty()) << "nothing runs before the owner takes its messages";
    MSG peeked;
    // PM_NOREMOVE leaves the message in place, so the drain below still delivers it first.
    ASSERT_TRUE(PeekMessageW(&peeked, nullptr, WM_USER, WM_USER, PM_NOREMOVE));
    EXPECT_EQ(peeked.wParam, 1u);
    drain();
    EXPECT_EQ(g_journal, (std::vector<std::string>{"USER 1", "USER 2"}));
    EXPECT_FALSE(PostMessageW(reinterpret_cast<HWND>(0x5), WM_USER, 0, 0));
}

// As the shell does, the taskbar announces a top-level window's button when the window first shows,
// through the queue; a child has none, and the button stays while the window is hidden.
TEST_F(WindowTest, ATopLevelWindowsFirstShowingAnnouncesItsTaskbarButtonOnce) {
    // Registering a name again returns the same number, so this is the message the model posts. It
    // is turned to text because the journal holds unnamed messages as decimals.
    const std::string announced = std::to_string(RegisterWindowMessageW(L"TaskbarButtonCreated"));
    HWND hidden = make(WS_OVERLAPPEDWINDOW, 0, 0, 400, 300);
    HWND child = make(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, hidden);
    HWND shown = make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300);
    ASSERT_TRUE(hidden && child && shown);
    const auto announcements = [&] { return std::count(g_journal.begin(), g_journal.end(), announced); };
    EXPECT_EQ(announcements(), 0) << "not before the owner takes its messages";
    drain();
    EXPECT_EQ(announcements(), 1) << "the window made visible";
    // The one announcement so far belongs to the window created visible. Without clearing, it
    // would be counted again below.
    g_journal.clear();
    ShowWindow(child, SW_SHOW);
    // This shows the window by a route other than ShowWindow, and the button has to be announced
    // there too. Hiding and showing it again afterwards must not add a second announcement.
    SetWindowPos(hidden, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    ShowWindow(hidden, SW_HIDE);
    ShowWindow(hidden, SW_SHOWNORMAL);
    drain();
    EXPECT_EQ(announcements(), 1) << "the hidden window once it showed, its child never";
}

TEST_F(WindowTest, TheScriptedUsersCloseReachesTheProcedureThroughTheQueue) {
    HWND window = make(WS_OVERLAPPEDWINDOW, 0, 0, 400, 300);
    g_journal.clear();
    ASSERT_TRUE(Win32::ScriptedUser::closeWindow(window));
    // The close is only queued so far, so the window lives until its owner takes the message.
    EXPECT_TRUE(IsWindow(window));
    drain();
    EXPECT_EQ(g_journal, (std::vector<std::string>{"CLOSE", "DESTROY", "NCDESTROY"})) << "the default destroys it";
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(Win32::ScriptedUser::closeWindow(window));
}

TEST_F(WindowTest, TheMonitorReportsTheWorkAreaTestsSet) {
    // Differs from the area SetUp gives and does not start at the origin, so a default value
    // cannot pass for it.
    Win32::WindowModel::instance().setWorkArea(RECT{0, 30, 1366, 768});
    HWND window = make(WS_OVERLAPPEDWINDOW, 100, 100, 400, 300);
    HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info;
    info.cbSize = sizeof(info);
    ASSERT_TRUE(GetMonitorInfoW(monitor, &info));
    EXPECT_EQ((std::vector<LONG>{info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom}),
              (std::vector<LONG>{0, 30, 1366, 768}));
    EXPECT_EQ(info.dwFlags, MONITORINFOF_PRIMARY);
    // Lies wholly outside the 1920 x 1080 monitor: asked for none, the call returns null, and
    // asked for the nearest, the one monitor there is.
    const RECT far{5000, 5000, 5100, 5100};
    EXPECT_EQ(MonitorFromRect(&far, MONITOR_DEFAULTTONULL), nullptr);
    EXPECT_EQ(MonitorFromRect(&far, MONITOR_DEFAULTTONEAREST), monitor);
    // A size that is not the structure's is refused, though the monitor is valid.
    info.cbSize = 20;
    EXPECT_FALSE(GetMonitorInfoW(monitor, &info));
    // The screen width is the monitor's and stays 1920, though the work area is now only 1366
    // wide.
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
}

}  // namespace
