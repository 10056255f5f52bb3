// The real pop-up menu, folder browser and message box, under a display: what a person sees of them
// (a mapped GtkMenu with the model's items and states, a folder chooser with the caller's title, a
// message dialog with the caption, the text and the error icon, each of the owner's real window),
// and that the scripted user's clicks on them answer as the system does: the picked id returned or
// posted, nothing for a dismissal, a grayed or a missing item, the chosen folder or a cancel, OK for
// whatever ends a message box, also for a browser or a box opened from another thread; that a menu
// lies above the owner brought to the front for it; and that a browser nobody answers goes,
// cancelled, with its owner's window. Without a display nothing waits for an answer.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

// The layer's names first: GLib's and Xlib's macros (TRUE, FALSE, None, ...) come after them.
#include "text/Utf.h"
#include "win32/base/Memory.h"
#include "win32/testing/ScriptedUser.h"
#include "win32/windows/FolderBrowser.h"
#include "win32/windows/GtkSession.h"
#include "win32/windows/Menu.h"
#include "win32/windows/MenuModel.h"
#include "win32/windows/MessageBox.h"
#include "win32/windows/WindowView.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xlib.h>

namespace {

LRESULT ownerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

// The top-level window that is mapped and holds a widget of `type`, or null.
GtkWidget* mappedToplevelHolding(GType type) {
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* at = windows; at && !found; at = at->next) {
        GtkWidget* window = GTK_WIDGET(at->data);
        GtkWidget* child = G_TYPE_CHECK_INSTANCE_TYPE(window, type) ? window : gtk_bin_get_child(GTK_BIN(window));
        if (child && G_TYPE_CHECK_INSTANCE_TYPE(child, type) && gtk_widget_get_mapped(window))
            found = child;
    }
    g_list_free(windows);
    return found;
}

// A menu as a person reads it: one item a line, the labels of an item joined by " | ", then
// " [checked]", " [radio]", " [grayed]"; "---" for a separator; a nested menu's items indented.
void describe(GtkWidget* menu, const std::string& indent, std::string& out) {
    GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* at = items; at; at = at->next) {
        GtkWidget* item = GTK_WIDGET(at->data);
        if (GTK_IS_SEPARATOR_MENU_ITEM(item)) {
            out += indent + "---\n";
            continue;
        }
        std::string line;
        GList* labels = gtk_container_get_children(GTK_CONTAINER(gtk_bin_get_child(GTK_BIN(item))));
        for (GList* label = labels; label; label = label->next)
            line += std::string(line.empty() ? "" : " | ") + gtk_label_get_text(GTK_LABEL(label->data));
        g_list_free(labels);
        if (GTK_IS_CHECK_MENU_ITEM(item) && gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)))
            line += gtk_check_menu_item_get_draw_as_radio(GTK_CHECK_MENU_ITEM(item)) ? " [radio]" : " [checked]";
        if (!gtk_widget_get_sensitive(item))
            line += " [grayed]";
        out += indent + line + "\n";
        if (GtkWidget* nested = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item)))
            describe(nested, indent + "  ", out);
    }
    g_list_free(items);
}

// Looks once at what is shown, as soon as a widget of `type` is mapped, before any scripted click.
template <typename Look>
void lookWhenShown(GType type, Look look) {
    struct Looking {
        GType type;
        Look look;
    };
    g_signal_add_emission_hook(
        g_signal_lookup("map", GTK_TYPE_WIDGET), 0,
        [](GSignalInvocationHint*, guint, const GValue* values, gpointer data) -> gboolean {
            auto* looking = static_cast<Looking*>(data);
            if (!G_TYPE_CHECK_INSTANCE_TYPE(g_value_get_object(&values[0]), looking->type))
                return TRUE;
            looking->look();
            return FALSE;
        },
        new Looking{type, std::move(look)}, [](gpointer data) { delete static_cast<Looking*>(data); });
}

// Acts once, as soon as the next modal loop runs.
template <typename Act>
void actWhenShown(Act act) {
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            (*static_cast<Act*>(data))();
            return G_SOURCE_REMOVE;
        },
        new Act(std::move(act)), [](gpointer data) { delete static_cast<Act*>(data); });
}

// For a modal call that should end by itself: whatever of `type` is still shown 10 s later is
// closed by hand, and `stayed` says so.
struct HandsOff {
    explicit HandsOff(GType shownType) : type(shownType) {
        source = g_timeout_add_seconds(
            10,
            [](gpointer data) -> gboolean {
                auto* self = static_cast<HandsOff*>(data);
                self->source = 0;
                GtkWidget* shown = mappedToplevelHolding(self->type);
                self->stayed = shown != nullptr;
                if (GTK_IS_MENU_SHELL(shown))
                    gtk_menu_shell_cancel(GTK_MENU_SHELL(shown));
                else if (GTK_IS_DIALOG(shown))
                    gtk_dialog_response(GTK_DIALOG(shown), GTK_RESPONSE_CANCEL);
                return G_SOURCE_REMOVE;
            },
            this);
    }
    ~HandsOff() {
        if (source)
            g_source_remove(source);
    }
    HandsOff(const HandsOff&) = delete;
    HandsOff& operator=(const HandsOff&) = delete;

    GType type;
    guint source = 0;
    bool stayed = false;
};

// Runs `work` on a thread of its own while this thread, GTK's, runs the default context's loop,
// which shows what the work opens; false when the work had not ended after 20 s (its thread is then
// left to the process's end).
bool endsOnAnotherThread(const std::function<void()>& work) {
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::thread other([work, ended] {
        work();
        ended->store(true);
        g_main_context_wakeup(nullptr);
    });
    bool late = false;
    const guint deadline = g_timeout_add_seconds(
        20,
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &late);
    while (!ended->load() && !late)
        g_main_context_iteration(nullptr, TRUE);
    if (late) {
        other.detach();
        return false;
    }
    g_source_remove(deadline);
    other.join();
    return true;
}

// Where the X server stacks `window` among the root's children, counted from the bottom (under a
// window manager, its frame's place); -1 when it is not there.
int stackingPlace(GtkWidget* window) {
    GdkWindow* gdk = gtk_widget_get_window(window);
    Display* display = GDK_WINDOW_XDISPLAY(gdk);
    ::Window root = 0, parent = 0, at = GDK_WINDOW_XID(gdk);
    ::Window* children = nullptr;
    unsigned count = 0;
    // Up to the root's child holding the window.
    while (XQueryTree(display, at, &root, &parent, &children, &count)) {
        XFree(children);
        if (parent == root)
            break;
        at = parent;
    }
    int place = -1;
    if (XQueryTree(display, root, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i)
            if (children[i] == at)
                place = int(i);
        XFree(children);
    }
    return place;
}

// Without a display nothing is shown and nobody answers: the menu picks nothing and the browser is
// cancelled, at once, whatever the scripted user meant to do.
TEST(RealMenusWithoutADisplay, PickNothingAndCancelAtOnce) {
    if (gdk_display_get_default())
        GTEST_SKIP() << "GTK already runs on a display in this process";
    g_unsetenv("DISPLAY");
    g_unsetenv("WAYLAND_DISPLAY");
    WNDCLASSEXW windowClass;
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = ownerProcedure;
    windowClass.lpszClassName = L"HeadlessOwner";
    RegisterClassExW(&windowClass);
    HWND owner = CreateWindowExW(0, L"HeadlessOwner", L"owner", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                                 nullptr, nullptr);
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 10, L"Play");
    Win32::ScriptedUser::pickNextMenuItem(L"Play");
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 30, 40, 0, owner, nullptr), 0);
    EXPECT_EQ(Win32::MenuModel::instance().takeShownPopups().size(), 1u);

    Win32::ScriptedUser::chooseFolderInNextBrowser(L"/tmp");
    BROWSEINFOW info;
    info.hwndOwner = owner;
    EXPECT_EQ(SHBrowseForFolderW(&info), nullptr);
    EXPECT_EQ(Win32::takeShownFolderBrowsers().size(), 1u);

    // Nobody can be told: the box is not shown and the caller goes on, knowing it (0).
    Win32::ScriptedUser::answerNextMessageBox();
    EXPECT_EQ(MessageBoxW(owner, L"text", L"caption", MB_OK | MB_ICONERROR), 0);
    EXPECT_EQ(Win32::takeAskedMessageBoxes().size(), 1u);
    DestroyMenu(menu);
    DestroyWindow(owner);
}

class RealMenusAndDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "these tests need a display (xvfb-run)";
        // The folders chosen here are not the user's recent files.
        g_object_set(gtk_settings_get_default(), "gtk-recent-files-enabled", FALSE, nullptr);
        WNDCLASSEXW windowClass;
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = ownerProcedure;
        windowClass.lpszClassName = L"RealMenusOwner";
        RegisterClassExW(&windowClass);
        owner = CreateWindowExW(0, L"RealMenusOwner", L"owner", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                                nullptr, nullptr);
        ASSERT_TRUE(owner);
        // The owner's real window, carrying its handle as the layer's windows do.
        ownerWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        g_object_set_data(G_OBJECT(ownerWindow), "win32-window", owner);
        gtk_widget_show(ownerWindow);
    }
    void TearDown() override {
        if (ownerWindow)
            gtk_widget_destroy(ownerWindow);
        DestroyWindow(owner);
    }

    HWND owner = nullptr;
    GtkWidget* ownerWindow = nullptr;
};

TEST_F(RealMenusAndDialogs, APopUpIsARealMenuOfTheModelAndAClickOnItAnswersAsTheSystemDoes) {
    HMENU menu = CreatePopupMenu();
    HMENU more = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 10, L"&Play\tCtrl+P");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | MF_CHECKED, 11, L"Shuffle");
    AppendMenuW(menu, MF_STRING, 14, L"Save && Quit");
    AppendMenuW(more, MF_STRING, 12, L"Deep");
    AppendMenuW(more, MF_STRING, 15, L"Deeper");
    AppendMenuW(more, MF_STRING | MF_GRAYED, 13, L"Gray");
    CheckMenuRadioItem(more, 12, 15, 15, MF_BYCOMMAND);
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(more), L"More");
    Win32::MenuModel::instance().takeShownPopups();

    struct Case {
        const char* what;
        std::optional<std::wstring> pick;
        BOOL result;
    };
    const Case cases[] = {
        {"an item", L"Play", 10},
        {"a doubled ampersand reads as one", L"Save & Quit", 14},
        {"an item of a nested menu", L"Deep", 12},
        {"a grayed item", L"Gray", 0},
        {"no such item", L"Pause", 0},
        {"a click elsewhere", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        if (c.pick)
            Win32::ScriptedUser::pickNextMenuItem(*c.pick);
        else
            Win32::ScriptedUser::dismissNextMenu();
        std::string seen = "nothing shown";
        bool owned = false;
        lookWhenShown(GTK_TYPE_MENU, [&] {
            if (GtkWidget* shown = mappedToplevelHolding(GTK_TYPE_MENU)) {
                seen.clear();
                describe(shown, "", seen);
                owned = gtk_window_get_transient_for(GTK_WINDOW(gtk_widget_get_toplevel(shown))) ==
                        GTK_WINDOW(ownerWindow);
            }
        });
        EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 30, 40, 0, owner, nullptr), c.result) << c.what;
        EXPECT_EQ(seen, "Play | Ctrl+P\n---\nShuffle [checked]\nSave & Quit\nMore\n"
                        "  Deep\n  Deeper [radio]\n  Gray [grayed]\n")
            << c.what;
        EXPECT_TRUE(owned) << c.what << ": the menu belongs to the owner's window";
        EXPECT_EQ(mappedToplevelHolding(GTK_TYPE_MENU), nullptr) << c.what << ": the menu is gone";
    }
    EXPECT_EQ(Win32::MenuModel::instance().takeShownPopups().size(), std::size(cases));

    // Nobody answers, and the owner window is destroyed: the menu closes with it, unchosen.
    actWhenShown([&] { DestroyWindow(owner); });
    {
        HandsOff handsOff(GTK_TYPE_MENU);
        EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 30, 40, 0, owner, nullptr), 0);
        EXPECT_FALSE(handsOff.stayed) << "the menu outlived its owner window";
    }
    owner = CreateWindowExW(0, L"RealMenusOwner", L"owner", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                            nullptr, nullptr);

    // Without TPM_RETURNCMD the pick reaches the owner as a command.
    Win32::ScriptedUser::pickNextMenuItem(L"Deep");
    EXPECT_EQ(TrackPopupMenu(menu, 0, 30, 40, 0, owner, nullptr), TRUE);
    MSG message;
    ASSERT_TRUE(PeekMessageW(&message, owner, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, UINT(WM_COMMAND));
    EXPECT_EQ(message.wParam, WPARAM(12));
    DestroyMenu(menu);
}

// The client brings its window to the front and then pops up the page's menu: the menu must lie
// above the window, also where no window manager keeps menus on top, or a person sees nothing of
// it. It is looked at once every change the loop has to make is made, then closed.
TEST_F(RealMenusAndDialogs, APopUpLiesAboveTheOwnerBroughtToTheFrontForIt) {
    HWND front = CreateWindowExW(0, L"RealMenusOwner", L"front", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr,
                                 nullptr, nullptr, nullptr);
    ShowWindow(front, SW_SHOW);
    GtkWidget* real = Win32::WindowView::gtkWindowOf(front);
    ASSERT_NE(real, nullptr);
    ASSERT_TRUE(Win32::GtkSession::iterateUntil([&] { return gtk_widget_get_mapped(real); }, 5000));
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 10, L"Play");
    int ownerPlace = -1;
    int menuPlace = -1;
    lookWhenShown(GTK_TYPE_MENU, [&] {
        g_idle_add_full(
            G_PRIORITY_LOW,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            new std::function<void()>([&] {
                GtkWidget* shown = mappedToplevelHolding(GTK_TYPE_MENU);
                if (!shown)
                    return;
                gdk_display_sync(gtk_widget_get_display(real));
                ownerPlace = stackingPlace(real);
                menuPlace = stackingPlace(gtk_widget_get_toplevel(shown));
                gtk_menu_shell_cancel(GTK_MENU_SHELL(shown));
            }),
            [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    });
    SetForegroundWindow(front);
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 30, 40, 0, front, nullptr), 0);
    ASSERT_GE(ownerPlace, 0);
    EXPECT_GT(menuPlace, ownerPlace) << "the menu lies above its owner";
    DestroyMenu(menu);
    DestroyWindow(front);
}

TEST_F(RealMenusAndDialogs, APopUpWaitsWhileAnotherProgramHoldsThePointer) {
    // Another program: a connection of its own to the display, holding the pointer for a moment.
    GdkDisplay* other = gdk_display_open(gdk_display_get_name(gdk_display_get_default()));
    ASSERT_TRUE(other);
    GtkWidget* holder = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_set_screen(GTK_WINDOW(holder), gdk_display_get_default_screen(other));
    gtk_widget_show(holder);
    GdkSeat* seat = gdk_display_get_default_seat(other);
    // Tests running beside this one on the same display show menus too: wait for the pointer as a
    // program would, rather than take a menu of theirs for a fault.
    GdkGrabStatus grab = GDK_GRAB_ALREADY_GRABBED;
    for (int tries = 0; tries < 200 && grab != GDK_GRAB_SUCCESS; ++tries) {
        if (tries)
            g_usleep(50 * 1000);
        grab = gdk_seat_grab(seat, gtk_widget_get_window(holder), GDK_SEAT_CAPABILITY_ALL_POINTING, TRUE, nullptr,
                             nullptr, nullptr, nullptr);
    }
    ASSERT_EQ(grab, GDK_GRAB_SUCCESS);
    gdk_display_flush(other);
    g_timeout_add(
        300,
        [](gpointer seat) -> gboolean {
            gdk_seat_ungrab(GDK_SEAT(seat));
            gdk_display_flush(gdk_seat_get_display(GDK_SEAT(seat)));
            return G_SOURCE_REMOVE;
        },
        seat);

    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 10, L"Play");
    Win32::ScriptedUser::pickNextMenuItem(L"Play");
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 30, 40, 0, owner, nullptr), 10);
    DestroyMenu(menu);
    gtk_widget_destroy(holder);
    gdk_display_close(other);
}

TEST_F(RealMenusAndDialogs, TheFolderBrowserIsARealChooserThatAnswersTheFolderChosenInIt) {
    char folder[] = "/tmp/folder-browser-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // Removed however the test ends.
    const std::unique_ptr<char, void (*)(char*)> removal(folder, [](char* made) { std::filesystem::remove_all(made); });
    const std::string albums = std::string(folder) + "/Albums";
    std::filesystem::create_directories(albums + "/Inside");
    std::filesystem::create_directories(std::string(folder) + "/Before");
    const std::wstring albumsWide = *Text::utf8ToUtf32(albums, Text::IllFormed::Replace);

    auto browse = [&](const wchar_t* title) {
        wchar_t name[MAX_PATH] = {};
        BROWSEINFOW info;
        info.hwndOwner = owner;
        info.pszDisplayName = name;
        info.lpszTitle = title;
        info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
        PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&info);
        wchar_t path[MAX_PATH] = {};
        const bool chosen = item && SHGetPathFromIDListW(item, path);
        CoTaskMemFree(item);
        return chosen ? std::wstring(path) + L" named " + name : std::wstring(L"cancelled");
    };

    std::string title = "nothing shown";
    int action = -1;
    bool owned = false;
    lookWhenShown(GTK_TYPE_FILE_CHOOSER_DIALOG, [&] {
        if (GtkWidget* shown = mappedToplevelHolding(GTK_TYPE_FILE_CHOOSER_DIALOG)) {
            title = gtk_window_get_title(GTK_WINDOW(shown));
            action = gtk_file_chooser_get_action(GTK_FILE_CHOOSER(shown));
            owned = gtk_window_get_transient_for(GTK_WINDOW(shown)) == GTK_WINDOW(ownerWindow);
        }
    });
    Win32::ScriptedUser::chooseFolderInNextBrowser(albumsWide);
    EXPECT_EQ(browse(L"Where is your music?"), albumsWide + L" named Albums");
    EXPECT_EQ(title, "Where is your music?");
    EXPECT_EQ(action, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
    EXPECT_TRUE(owned);
    EXPECT_EQ(mappedToplevelHolding(GTK_TYPE_FILE_CHOOSER_DIALOG), nullptr);

    Win32::ScriptedUser::cancelNextFolderBrowser();
    EXPECT_EQ(browse(L"Pick"), L"cancelled");

    // From another thread the browser is shown by the loop of the GTK thread, which goes on.
    Win32::ScriptedUser::chooseFolderInNextBrowser(albumsWide);
    std::wstring answer;
    ASSERT_TRUE(endsOnAnotherThread([&] { answer = browse(L"From a pool thread"); }))
        << "the browser of the other thread was not answered within 20 s";
    EXPECT_EQ(answer, albumsWide + L" named Albums");

    // Nobody answers, and the owner's window closes: the browser goes with it, cancelled.
    actWhenShown([&] { gtk_widget_destroy(std::exchange(ownerWindow, nullptr)); });
    HandsOff handsOff(GTK_TYPE_FILE_CHOOSER_DIALOG);
    EXPECT_EQ(browse(L"Left open"), L"cancelled");
    EXPECT_FALSE(handsOff.stayed) << "the browser outlived its owner's window";
    EXPECT_EQ(Win32::takeShownFolderBrowsers().size(), 4u);
}

// Whatever a person does to end a message box answers OK, as a box without a Cancel button does:
// its button, Escape, its window's close button, or its owner's window going.
TEST_F(RealMenusAndDialogs, AMessageBoxIsARealDialogThatEveryAnswerEnds) {
    std::string title = "nothing shown";
    std::string text;
    GtkMessageType type = GTK_MESSAGE_OTHER;
    bool owned = false;
    lookWhenShown(GTK_TYPE_MESSAGE_DIALOG, [&] {
        if (GtkWidget* shown = mappedToplevelHolding(GTK_TYPE_MESSAGE_DIALOG)) {
            title = gtk_window_get_title(GTK_WINDOW(shown));
            gchar* shownText = nullptr;
            g_object_get(shown, "text", &shownText, "message-type", &type, nullptr);
            text = shownText ? shownText : "";
            g_free(shownText);
            owned = gtk_window_get_transient_for(GTK_WINDOW(shown)) == GTK_WINDOW(ownerWindow);
        }
    });
    Win32::ScriptedUser::answerNextMessageBox();
    EXPECT_EQ(MessageBoxW(owner, L"The folder \u00BBData\u00AB cannot be made.", L"Player", MB_OK | MB_ICONERROR), IDOK);
    EXPECT_EQ(title, "Player");
    EXPECT_EQ(text, "The folder \u00BBData\u00AB cannot be made.");
    EXPECT_EQ(type, GTK_MESSAGE_ERROR);
    EXPECT_TRUE(owned);
    EXPECT_EQ(mappedToplevelHolding(GTK_TYPE_MESSAGE_DIALOG), nullptr);

    const struct {
        const char* name;
        std::function<void(GtkWidget*)> answer;
    } answers[] = {
        {"its OK button",
         [](GtkWidget* box) {
             gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(box), GTK_RESPONSE_OK)));
         }},
        {"Escape", [](GtkWidget* box) { g_signal_emit_by_name(box, "close"); }},
        {"its window's close button",
         [](GtkWidget* box) {
             GdkEvent* event = gdk_event_new(GDK_DELETE);
             event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(box)));
             event->any.send_event = TRUE;
             gtk_main_do_event(event);
             gdk_event_free(event);
         }},
        {"its owner's window going", [this](GtkWidget*) { gtk_widget_destroy(std::exchange(ownerWindow, nullptr)); }},
    };
    for (const auto& a : answers) {
        SCOPED_TRACE(a.name);
        actWhenShown([&a] {
            if (GtkWidget* shown = mappedToplevelHolding(GTK_TYPE_MESSAGE_DIALOG))
                a.answer(shown);
        });
        HandsOff handsOff(GTK_TYPE_MESSAGE_DIALOG);
        EXPECT_EQ(MessageBoxW(owner, L"text", L"caption", MB_OK), IDOK);
        EXPECT_FALSE(handsOff.stayed) << "the box stayed until it was closed by hand";
    }

    // From another thread the box is shown by the loop of the GTK thread, which goes on.
    Win32::ScriptedUser::answerNextMessageBox();
    INT answer = -1;
    ASSERT_TRUE(endsOnAnotherThread([&] { answer = MessageBoxW(nullptr, L"From a pool thread", L"caption", MB_OK); }))
        << "the box of the other thread was not answered within 20 s";
    EXPECT_EQ(answer, IDOK);

    const std::vector<Win32::AskedMessageBox> asked = Win32::takeAskedMessageBoxes();
    ASSERT_EQ(asked.size(), 6u);
    EXPECT_EQ(asked[0].owner, owner);
    EXPECT_EQ(asked[0].caption, L"Player");
    EXPECT_EQ(asked[0].type, MB_OK | MB_ICONERROR);
    EXPECT_EQ(asked[5].text, L"From a pool thread");
}

// A box without an owner (the program has no window yet, or none any more) shows in the middle of
// the screen, as Windows shows it, not where the window system puts what it is told nothing about:
// without a window manager, the screen's corner.
TEST_F(RealMenusAndDialogs, AMessageBoxWithoutOwnerShowsInTheMiddleOfTheScreen) {
    GdkRectangle screen;
    gdk_monitor_get_geometry(gdk_display_get_primary_monitor(gdk_display_get_default())
                                 ? gdk_display_get_primary_monitor(gdk_display_get_default())
                                 : gdk_display_get_monitor(gdk_display_get_default(), 0),
                             &screen);
    GdkRectangle box = {0, 0, 0, 0};
    const guint looking = g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
            GtkWidget* shown = mappedToplevelHolding(GTK_TYPE_MESSAGE_DIALOG);
            if (!shown)
                return G_SOURCE_CONTINUE;
            gdk_window_get_frame_extents(gtk_widget_get_window(shown), static_cast<GdkRectangle*>(data));
            gtk_dialog_response(GTK_DIALOG(shown), GTK_RESPONSE_OK);
            return G_SOURCE_REMOVE;
        },
        &box);
    HandsOff handsOff(GTK_TYPE_MESSAGE_DIALOG);
    EXPECT_EQ(MessageBoxW(nullptr, L"Tarsek Music cannot start.", L"Tarsek Music", MB_OK | MB_ICONERROR), IDOK);
    EXPECT_FALSE(handsOff.stayed);
    if (box.width == 0)
        g_source_remove(looking);
    ASSERT_GT(box.width, 0) << "the box was not seen";
    EXPECT_LE(std::abs(box.x + box.width / 2 - (screen.x + screen.width / 2)), 2)
        << box.x << "," << box.y << " " << box.width << "x" << box.height;
    EXPECT_LE(std::abs(box.y + box.height / 2 - (screen.y + screen.height / 2)), 2)
        << box.x << "," << box.y << " " << box.width << "x" << box.height;
}

// A quit closes whatever modal thing stands unanswered, as its Escape key would, also a menu that
// still waits for the pointer: its nested loop would hold back the tasks that carry the quit out.
TEST_F(RealMenusAndDialogs, WhatStandsModalClosesUnansweredForAQuit) {
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 10, L"Play");
    const struct {
        const char* what;
        GType type;
        std::function<std::string()> show;
        const char* unanswered;
    } cases[] = {
        {"a pop-up menu", GTK_TYPE_MENU,
         [&] { return std::to_string(TrackPopupMenu(menu, TPM_RETURNCMD, 30, 40, 0, owner, nullptr)); }, "0"},
        {"a folder browser", GTK_TYPE_FILE_CHOOSER_DIALOG,
         [&] {
             BROWSEINFOW info;
             info.hwndOwner = owner;
             PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&info);
             CoTaskMemFree(item);
             return std::string(item ? "chosen" : "cancelled");
         },
         "cancelled"},
        {"a message box", GTK_TYPE_MESSAGE_DIALOG,
         [&] { return std::to_string(MessageBoxW(owner, L"text", L"caption", MB_OK)); }, "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bool seen = false;
        lookWhenShown(c.type, [&] { seen = true; });
        // Closed once it is up, from the GTK thread, as the quit's own asking runs there.
        struct CloseWhenUp {
            bool* seen;
            guint source = 0;
        } closing{&seen};
        closing.source = g_timeout_add(
            20,
            [](gpointer data) -> gboolean {
                auto* closing = static_cast<CloseWhenUp*>(data);
                if (!*closing->seen)
                    return G_SOURCE_CONTINUE;
                closing->source = 0;
                Win32::GtkSession::closeModals();
                return G_SOURCE_REMOVE;
            },
            &closing);
        HandsOff handsOff(c.type);
        EXPECT_EQ(c.show(), c.unanswered);
        EXPECT_TRUE(seen);
        EXPECT_FALSE(handsOff.stayed) << "it stood until it was closed by hand";
        EXPECT_EQ(mappedToplevelHolding(c.type), nullptr);
        if (closing.source)
            g_source_remove(closing.source);
    }
    // Closing with nothing shown does nothing, and a menu that is still waiting for the pointer
    // closes too.
    Win32::GtkSession::closeModals();
    actWhenShown([] { Win32::GtkSession::closeModals(); });
    HandsOff handsOff(GTK_TYPE_MENU);
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 30, 40, 0, owner, nullptr), 0);
    EXPECT_FALSE(handsOff.stayed);
    Win32::MenuModel::instance().takeShownPopups();
    Win32::takeShownFolderBrowsers();
    Win32::takeAskedMessageBoxes();
    DestroyMenu(menu);
}

}  // namespace
