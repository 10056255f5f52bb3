#include "win32/windows/FolderBrowser.h"

#include <gtk/gtk.h>

#include <cwchar>
#include <deque>
#include <mutex>
#include <utility>

#include "text/Utf.h"
#include "win32/base/Memory.h"
#include "win32/windows/GtkSession.h"

namespace Win32 {
namespace {

std::mutex g_browserMutex;
std::vector<ShownFolderBrowser> g_shown;
std::deque<std::optional<std::wstring>> g_answers;

// How long the scripted user waits for the dialog to show the folder asked for before giving up.
constexpr guint kScriptedChoiceMs = 10000;

struct Browser {
    GtkWidget* dialog = nullptr;
    std::optional<std::string> chosen;
    std::function<void()> finished;
    // The scripted user's folder, until the dialog shows it selected.
    std::string wanted;
    guint giveUp = 0;
    guint select = 0;
};

// The scripted user, if any, does nothing more.
void stopScript(Browser& browser) {
    for (guint* source : {&browser.giveUp, &browser.select})
        if (*source)
            g_source_remove(std::exchange(*source, 0));
}

void click(GtkWidget* dialog, gint response) {
    gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response)));
}

void onResponse(GtkDialog* dialog, gint response, gpointer data) {
    Browser& browser = *static_cast<Browser*>(data);
    if (response == GTK_RESPONSE_ACCEPT) {
        gchar* folder = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        if (folder)
            browser.chosen = folder;
        g_free(folder);
    }
    stopScript(browser);
    g_signal_handlers_disconnect_by_data(dialog, data);
    gtk_widget_destroy(GTK_WIDGET(dialog));
    std::exchange(browser.finished, nullptr)();
}

// The scripted user clicks the select button once the folder asked for is the one selected.
void onSelectionChanged(GtkFileChooser* chooser, gpointer data) {
    Browser& browser = *static_cast<Browser*>(data);
    gchar* folder = gtk_file_chooser_get_filename(chooser);
    const bool shown = folder && browser.wanted == folder;
    g_free(folder);
    if (!shown || browser.wanted.empty())
        return;
    browser.wanted.clear();
    // Clicked once the chooser is done selecting: it still works on itself after telling us.
    browser.select = g_idle_add(
        [](gpointer data) -> gboolean {
            Browser& browser = *static_cast<Browser*>(data);
            browser.select = 0;
            click(browser.dialog, GTK_RESPONSE_ACCEPT);
            return G_SOURCE_REMOVE;
        },
        &browser);
}

// A browser taken along by its owner's window is cancelled.
void onDestroy(GtkWidget*, gpointer data) {
    Browser& browser = *static_cast<Browser*>(data);
    stopScript(browser);
    std::exchange(browser.finished, nullptr)();
}

gboolean giveUpScriptedChoice(gpointer data) {
    Browser& browser = *static_cast<Browser*>(data);
    browser.giveUp = 0;
    g_warning("win32: the folder browser never showed the scripted folder %s; cancelled", browser.wanted.c_str());
    click(browser.dialog, GTK_RESPONSE_CANCEL);
    return G_SOURCE_REMOVE;
}

// The scripted user's answer to a browser, when one was scripted: a folder to choose, or none to cancel.
using ScriptedAnswer = std::optional<std::optional<std::wstring>>;

void openBrowser(const BROWSEINFOW& info, const ScriptedAnswer& scripted, Browser& browser) {
    const std::string title = *Text::utf32ToUtf8(info.lpszTitle ? info.lpszTitle : L"", Text::IllFormed::Replace);
    browser.dialog = gtk_file_chooser_dialog_new(title.c_str(), GtkSession::windowOf(info.hwndOwner),
                                                 GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel", GTK_RESPONSE_CANCEL,
                                                 "_Select", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_window_set_modal(GTK_WINDOW(browser.dialog), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(browser.dialog), TRUE);
    gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(browser.dialog), (info.ulFlags & BIF_NEWDIALOGSTYLE) != 0);
    // The system's browser starts at the top of the user's folders, not at recent files.
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(browser.dialog), g_get_home_dir());
    g_signal_connect(browser.dialog, "response", G_CALLBACK(onResponse), &browser);
    g_signal_connect(browser.dialog, "destroy", G_CALLBACK(onDestroy), &browser);
    gtk_window_present(GTK_WINDOW(browser.dialog));
    if (!scripted)
        return;
    if (!*scripted) {
        click(browser.dialog, GTK_RESPONSE_CANCEL);
        return;
    }
    browser.wanted = *Text::utf32ToUtf8(**scripted, Text::IllFormed::Replace);
    g_signal_connect(browser.dialog, "selection-changed", G_CALLBACK(onSelectionChanged), &browser);
    browser.giveUp = g_timeout_add(kScriptedChoiceMs, giveUpScriptedChoice, &browser);
    gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(browser.dialog), browser.wanted.c_str());
}

// The folder the user chose in a real browser; none when they cancelled or nothing could be shown.
std::optional<std::wstring> browse(const BROWSEINFOW& info, const ScriptedAnswer& scripted) {
    Browser browser;
    GtkSession::runModal([&](std::function<void()> finished) {
        browser.finished = std::move(finished);
        openBrowser(info, scripted, browser);
        return [&browser] { click(browser.dialog, GTK_RESPONSE_CANCEL); };
    });
    if (!browser.chosen)
        return std::nullopt;
    return *Text::utf8ToUtf32(*browser.chosen, Text::IllFormed::Replace);
}

}  // namespace

std::vector<ShownFolderBrowser> takeShownFolderBrowsers() {
    std::lock_guard<std::mutex> lock(g_browserMutex);
    return std::exchange(g_shown, {});
}

void answerNextFolderBrowser(std::optional<std::wstring> folder) {
    std::lock_guard<std::mutex> lock(g_browserMutex);
    g_answers.push_back(std::move(folder));
}

}  // namespace Win32

PIDLIST_ABSOLUTE SHBrowseForFolderW(BROWSEINFOW* info) {
    if (!info)
        return nullptr;
    Win32::ScriptedAnswer scripted;
    {
        std::lock_guard<std::mutex> lock(Win32::g_browserMutex);
        Win32::g_shown.push_back({info->hwndOwner, info->lpszTitle ? info->lpszTitle : L"", info->ulFlags});
        if (!Win32::g_answers.empty()) {
            scripted = std::move(Win32::g_answers.front());
            Win32::g_answers.pop_front();
        }
    }
    const std::optional<std::wstring> answer = Win32::browse(*info, scripted);
    if (!answer)
        return nullptr;
    if (info->pszDisplayName) {
        const std::wstring name = answer->substr(answer->find_last_of(L'/') + 1);
        std::wcsncpy(info->pszDisplayName, name.c_str(), MAX_PATH - 1);
        info->pszDisplayName[MAX_PATH - 1] = L'\0';
    }
    // The item holds the folder's path, terminated.
    auto* item = static_cast<wchar_t*>(CoTaskMemAlloc((answer->size() + 1) * sizeof(wchar_t)));
    if (!item)
        return nullptr;
    std::wmemcpy(item, answer->c_str(), answer->size() + 1);
    return reinterpret_cast<PIDLIST_ABSOLUTE>(item);
}

BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE item, LPWSTR path) {
    if (!item || !path)
        return FALSE;
    const auto* text = reinterpret_cast<const wchar_t*>(item);
    const size_t length = std::wcslen(text);
    if (length >= MAX_PATH) {
        path[0] = L'\0';
        return FALSE;
    }
    std::wmemcpy(path, text, length + 1);
    return TRUE;
}
