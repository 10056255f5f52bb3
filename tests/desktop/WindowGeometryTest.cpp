// The main window's geometry as tables: the mini size from the frame metrics, what a stored
// geometry loads as, the limits of each shape, and the drags of the frame that keep a shape or
// switch to the other one (with the arming that stops one drag from flipping back and forth).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QTemporaryDir>

#include "Util/src/WindowsRegistry.h"
#include "desktop/WindowSizeWin.h"
#include "platform/win32/registry/Registry.h"
#include "platform/win32/windows/WindowModel.h"

using namespace Vorlyn;

namespace {

using Rect = WindowSize::Rect;
// A sizing step names one edge per axis, and N marks an axis that is not being dragged.
constexpr int L = WindowSize::kEdgeLeft, R = WindowSize::kEdgeRight, T = WindowSize::kEdgeTop,
              B = WindowSize::kEdgeBottom, N = WindowSize::kEdgeNone;
// Rectangles are written left, right, top, bottom, so this work area is 1920 wide and 1040 high.
const Rect kWork{0, 1920, 0, 1040};

// Rectangles are compared as text so that a failure prints all four edges.
std::string text(const Rect& r) {
    return "{" + std::to_string(r.left) + ", " + std::to_string(r.right) + ", " + std::to_string(r.top) + ", " +
           std::to_string(r.bottom) + "}";
}

struct ModeLog : WindowSize::Observer {
    void miniModeEntered() override { events.push_back("entered"); }
    void miniModeLeft() override { events.push_back("left"); }
    std::vector<std::string> events;
};

// Opens the key if it already exists, so repeated calls gather values under it. A negative edge
// keeps its bit pattern: -8 is stored as 0xFFFFFFF8 and must load as -8 again.
void storeDword(const wchar_t* name, int32_t value) {
    HKEY key = nullptr;
    const std::wstring path = (kRegistryRoot + QStringLiteral("WindowPos")).toStdWString();
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD bits = static_cast<DWORD>(value);
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&bits), 4), ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST(WindowGeometry, TheMiniSizeFollowsTheFrameMetrics) {
    struct Case {
        int frame, caption, width, height;
    };
    // Both rows fit a 210 pixel square inside the frame: 210 + 2 x 4 = 218 wide and 218 + 22 = 240
    // high, then 210 + 2 x 8 = 226 wide and 226 + 23 = 249 high.
    for (const Case& c : {Case{4, 22, 218, 240}, Case{8, 23, 226, 249}}) {
        Win32::WindowModel::instance().setFrameMetrics(c.frame, c.caption);
        WindowSizeWin geometry(nullptr);
        EXPECT_EQ(geometry.miniWidth(), c.width);
        EXPECT_EQ(geometry.miniHeight(), c.height);
        EXPECT_EQ(text(geometry.defaultMiniRect()), text(Rect{0, c.width, 0, c.height}));
    }
    // The window model is shared by the whole process, and the tables below count on a default
    // mini size of 226 x 249.
    Win32::WindowModel::instance().setFrameMetrics(Win32::WindowModel::kFrame, Win32::WindowModel::kCaption);
}

TEST(WindowGeometry, AStoredGeometryLoadsWithinItsLimits) {
    struct Value {
        const wchar_t* name;
        int32_t value;
    };
    struct Case {
        const char* what;
        std::vector<Value> stored;
        bool loaded;
        Rect full;
        bool maximized;
        Rect mini;
    };
    const Rect defaultFull{0, 1280, 0, 800}, defaultMini{0, 226, 0, 249};
    // Exactly the smallest full size that loads: 783 + 8 = 791 wide and 510 - 10 = 500 high. The
    // negative left edge also shows that a window partly off the screen is kept.
    const std::vector<Value> fullOk = {{L"Left", -8}, {L"Right", 783}, {L"Top", 10}, {L"Bottom", 510}};
    // Takes its lists by value, so extending fullOk for one row leaves it unchanged for the
    // others.
    auto with = [](std::vector<Value> values, std::vector<Value> more) {
        values.insert(values.end(), more.begin(), more.end());
        return values;
    };
    // The full rectangle loads whole or not at all: one missing edge, a missing Maximized or one
    // pixel too few leaves all the defaults. The mini values do not decide the result, since a
    // good full rectangle loads without them. A mini height of 248 is one below 249, so the
    // default mini rectangle stays.
    const Case cases[] = {
        {"nothing stored", {}, false, defaultFull, false, defaultMini},
        {"791 x 500, maximised", with(fullOk, {{L"Maximized", 1}}), true, Rect{-8, 783, 10, 510}, true, defaultMini},
        {"790 wide", {{L"Left", 0}, {L"Right", 790}, {L"Top", 0}, {L"Bottom", 600}, {L"Maximized", 1}}, false,
         defaultFull, false, defaultMini},
        {"499 high", {{L"Left", 0}, {L"Right", 900}, {L"Top", 1}, {L"Bottom", 500}, {L"Maximized", 0}}, false,
         defaultFull, false, defaultMini},
        {"no Maximized", fullOk, false, defaultFull, false, defaultMini},
        {"a gap stops the read", {{L"Left", 0}, {L"Right", 900}, {L"Bottom", 600}, {L"Maximized", 0}}, false,
         defaultFull, false, defaultMini},
        {"a large mini rectangle",
         with(with(fullOk, {{L"Maximized", 0}}),
              {{L"miniPlayerLeft", 5}, {L"miniPlayerRight", 305}, {L"miniPlayerTop", 6}, {L"miniPlayerBottom", 336}}),
         true, Rect{-8, 783, 10, 510}, false, Rect{5, 305, 6, 336}},
        {"a mini rectangle one pixel low",
         {{L"miniPlayerLeft", 0}, {L"miniPlayerRight", 226}, {L"miniPlayerTop", 0}, {L"miniPlayerBottom", 248}},
         false, defaultFull, false, defaultMini},
    };
    for (const Case& c : cases) {
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        // A fresh registry file for each row keeps values stored by an earlier row from filling a
        // gap that this row is testing.
        Win32::setUserRegistryFile(folder.filePath(QStringLiteral("registry")).toStdString());
        for (const Value& v : c.stored)
            storeDword(v.name, v.value);
        WindowSizeWin geometry(nullptr);
        EXPECT_EQ(geometry.load(), c.loaded) << c.what;
        EXPECT_EQ(text(geometry.currentRect()), text(c.full)) << c.what;
        EXPECT_EQ(geometry.isMaximized(), c.maximized) << c.what;
        // currentRect answers for the shape in use, so the mini rectangle can only be read after
        // switching.
        geometry.enterMiniMode();
        EXPECT_EQ(text(geometry.currentRect()), text(c.mini)) << c.what;

        // What is saved loads again as it was.
        geometry.leaveMiniMode();
        ASSERT_TRUE(geometry.save()) << c.what;
        WindowSizeWin again(nullptr);
        // Holds even for rows whose first load failed: the defaults were saved in their place, and
        // 1280 x 800 is within the limits.
        EXPECT_TRUE(again.load()) << c.what;
        EXPECT_EQ(text(again.currentRect()), text(c.full)) << c.what;
        EXPECT_EQ(again.isMaximized(), c.maximized) << c.what;
    }
    Win32::setUserRegistryFile("");
}

TEST(WindowGeometry, EachShapeKeepsItsLimits) {
    struct Case {
        bool mini;
        Rect rect;
        bool accepted;
    };
    // A full window needs at least 791 x 500, and 3020 x 2005 shows that it may exceed the screen.
    // A mini window may reach 500 in each direction but not 501. The last row is the default mini
    // size, 226 x 249, moved by 10.
    const Case cases[] = {
        {false, Rect{0, 791, 0, 500}, true},    {false, Rect{0, 790, 0, 600}, false},
        {false, Rect{0, 1000, 0, 499}, false},  {false, Rect{-20, 3000, -5, 2000}, true},
        {true, Rect{0, 500, 0, 500}, true},     {true, Rect{0, 501, 0, 300}, false},
        {true, Rect{0, 300, 0, 501}, false},    {true, Rect{10, 236, 10, 259}, true},
    };
    for (const Case& c : cases) {
        ModeLog log;
        WindowSizeWin geometry(&log);
        if (c.mini)
            geometry.enterMiniMode();
        // A refused rectangle must leave the previous one untouched, so that one is kept for the
        // comparison.
        const Rect before = geometry.currentRect();
        EXPECT_EQ(geometry.setCurrentRect(c.rect), c.accepted) << text(c.rect);
        EXPECT_EQ(text(geometry.currentRect()), text(c.accepted ? c.rect : before)) << text(c.rect);
    }
}

// One drag as a run of sizing steps from a starting shape and rectangle.
TEST(WindowGeometry, DragsKeepTheShapeOrSwitchIt) {
    // Proposed is the rectangle the drag asks for. Expected is what the geometry makes of it,
    // which may differ in edges that were not dragged.
    struct Step {
        Rect proposed;
        int horizontal, vertical;
        Rect expected;
        bool mini;
    };
    // The events cover the whole drag, so a shape that flipped back and forth would show up as
    // extra entries.
    struct Case {
        const char* what;
        bool startMini;
        Rect start;
        std::vector<Step> steps;
        std::vector<std::string> events;
    };
    // On a switch the dragged edge stays put: a right edge at 880 gives a mini window from 880 -
    // 226 = 654, and one at 1520 a full window from 1520 - 791 = 729. With the right edge at 220
    // that would put the left at -571, so the left stays at -300 and the right moves to 491.
    // Within the mini shape both sides change by the same amount: 20 more in height turns 226 x
    // 249 into 246 x 269. A top drag puts the added width on the left, a bottom drag on the right.
    const Case cases[] = {
        {"full, right edge to 780 wide",
         false,
         Rect{100, 1380, 100, 900},
         {{Rect{100, 880, 100, 900}, R, N, Rect{654, 880, 100, 349}, true}},
         {"entered"}},
        {"full, left edge to 780 wide",
         false,
         Rect{100, 1380, 100, 900},
         {{Rect{600, 1380, 100, 900}, L, N, Rect{600, 826, 100, 349}, true}},
         {"entered"}},
        {"mini, right edge to 520 wide",
         true,
         Rect{1000, 1226, 100, 349},
         {{Rect{1000, 1520, 100, 349}, R, N, Rect{729, 1520, 100, 600}, false}},
         {"left"}},
        {"mini, right edge to 520 wide near the left of the screen",
         true,
         Rect{-300, -74, 100, 349},
         {{Rect{-300, 220, 100, 349}, R, N, Rect{-300, 491, 100, 600}, false}},
         {"left"}},
        {"mini, bottom edge 20 down widens by 20",
         true,
         Rect{100, 326, 100, 349},
         {{Rect{100, 326, 100, 369}, N, B, Rect{100, 346, 100, 369}, true}},
         {}},
        {"mini, top edge 20 up widens to the left",
         true,
         Rect{100, 326, 100, 349},
         {{Rect{100, 326, 80, 349}, N, T, Rect{80, 326, 80, 349}, true}},
         {}},
        {"mini, right edge 30 out grows the bottom by 30",
         true,
         Rect{100, 326, 100, 349},
         {{Rect{100, 356, 100, 349}, R, N, Rect{100, 356, 100, 379}, true}},
         {}},
        {"after a switch to mini the shape holds until the drag comes back",
         false,
         Rect{100, 1380, 100, 900},
         {{Rect{100, 880, 100, 900}, R, N, Rect{654, 880, 100, 349}, true},
          {Rect{100, 600, 100, 900}, R, N, Rect{654, 880, 100, 349}, true},
          {Rect{654, 870, 100, 349}, R, N, Rect{654, 870, 100, 339}, true}},
         {"entered"}},
        {"after a switch to full the shape holds until 791 x 500 again",
         true,
         Rect{1000, 1226, 100, 349},
         {{Rect{1000, 1520, 100, 349}, R, N, Rect{729, 1520, 100, 600}, false},
          {Rect{729, 1400, 100, 600}, R, N, Rect{729, 1520, 100, 600}, false},
          {Rect{729, 1530, 100, 600}, R, N, Rect{729, 1530, 100, 600}, false}},
         {"left"}},
    };
    // In the two longer drags the second step changes nothing. After the switch to full, a
    // proposal of 1400 - 729 = 671 wide is ignored, while 1530 - 729 = 801 is taken as it is.
    // After the switch to mini, a proposal 216 wide, 10 less than before, is followed and pulls
    // the bottom up by 10 to 339.
    for (const Case& c : cases) {
        ModeLog log;
        WindowSizeWin geometry(&log);
        if (c.startMini)
            geometry.enterMiniMode();
        // The start has to fit the limits of the shape just chosen, or the drag would begin from
        // another rectangle.
        ASSERT_TRUE(geometry.setCurrentRect(c.start)) << c.what;
        // Drops whatever the setup reported, so only the drag's own switches are compared.
        log.events.clear();
        // All steps go through the same geometry, because whether a switch is allowed depends on
        // the steps before it.
        for (const Step& step : c.steps) {
            geometry.onSizing(step.proposed, kWork, step.horizontal, step.vertical);
            EXPECT_EQ(text(geometry.currentRect()), text(step.expected)) << c.what << " at " << text(step.proposed);
            EXPECT_EQ(geometry.isMiniMode(), step.mini) << c.what << " at " << text(step.proposed);
        }
        EXPECT_EQ(log.events, c.events) << c.what;
    }
}

}  // namespace
