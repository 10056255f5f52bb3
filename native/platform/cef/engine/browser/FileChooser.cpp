/*
 * Runs a GTK file dialog without blocking: showFileChooser builds it, presents it and returns, and
 * onResponse later hands the chosen paths to the caller. One heap-allocated Chooser travels as the
 * data of the dialog's signals and of the timeout, and onResponse frees it, so nothing may use it
 * after a response. A scripted choice goes through the same response: the files are selected,
 * selection-changed is watched until they show, and then the accept button is clicked; the cancel
 * button is clicked if the timeout comes first.
 */
#include "cef/engine/browser/FileChooser.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <string>

#include "cef/engine/runtime/EngineLog.h"

namespace cef_engine {
namespace {

// How long the scripted user waits for the dialog to show its files selected before cancelling.
constexpr guint kScriptedChoiceMs = 10000;

struct Chooser {
    GtkWidget* dialog = nullptr;
    std::function<void(std::vector<CefString>)> done;
    // The scripted user's files, sorted, until the dialog shows them selected.
    std::vector<std::string> wanted;
    guint giveUp = 0;
};

// GTK hands over both the list and its strings, so each name is copied before g_slist_free_full
// releases them.
std::vector<std::string> chosenFiles(GtkFileChooser* chooser) {
    std::vector<std::string> files;
    GSList* names = gtk_file_chooser_get_filenames(chooser);
    for (GSList* at = names; at; at = at->next)
        files.push_back(static_cast<const char*>(at->data));
    g_slist_free_full(names, g_free);
    return files;
}

// Emits the button's own click, so the dialog goes through its usual response handling; onResponse
// may have deleted the Chooser by the time this returns.
void click(GtkWidget* dialog, gint response) {
    gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response)));
}

void onResponse(GtkDialog* dialog, gint response, gpointer data) {
    Chooser* chooser = static_cast<Chooser*>(data);
    // Stays empty for any response but accept, closing the window included, which the caller
    // receives as a cancellation.
    std::vector<CefString> paths;
    if (response == GTK_RESPONSE_ACCEPT)
        for (const std::string& file : chosenFiles(GTK_FILE_CHOOSER(dialog)))
            paths.push_back(file);
    if (chooser->giveUp)
        g_source_remove(chooser->giveUp);
    // Takes off both onResponse and onSelectionChanged, which share this data: the dialog outlives
    // the Chooser deleted below.
    g_signal_handlers_disconnect_by_data(dialog, data);
    // Destroyed later: the response may come while the chooser is still at work on itself.
    gtk_widget_hide(GTK_WIDGET(dialog));
    g_idle_add(
        [](gpointer dialog) -> gboolean {
            gtk_widget_destroy(GTK_WIDGET(dialog));
            return G_SOURCE_REMOVE;
        },
        dialog);
    // Called before the delete, since the function lives in the Chooser.
    chooser->done(paths);
    delete chooser;
}

// Both lists are sorted, so the order GTK reports does not matter; an extra or missing file makes
// them differ.
bool showsWanted(Chooser* chooser) {
    std::vector<std::string> selected = chosenFiles(GTK_FILE_CHOOSER(chooser->dialog));
    std::sort(selected.begin(), selected.end());
    return selected == chooser->wanted;
}

void selectWanted(Chooser* chooser) {
    for (const std::string& file : chooser->wanted)
        gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(chooser->dialog), file.c_str());
}

// The scripted user clicks the accept button as soon as the files asked for show selected (their
// folder has loaded): the chooser may move its cursor later, which selects one file alone.
void onSelectionChanged(GtkFileChooser*, gpointer data) {
    Chooser* chooser = static_cast<Chooser*>(data);
    if (chooser->wanted.empty() || !showsWanted(chooser)) return;
    // Emptied before the click, so a further selection change returns early instead of clicking
    // twice.
    chooser->wanted.clear();
    click(chooser->dialog, GTK_RESPONSE_ACCEPT);
}

gboolean giveUpScriptedChoice(gpointer data) {
    Chooser* chooser = static_cast<Chooser*>(data);
    // Cleared first: the click leads to onResponse, which must not remove the source now running;
    // G_SOURCE_REMOVE ends it.
    chooser->giveUp = 0;
    log(LOGSEVERITY_WARNING, "file dialog: the scripted files never showed selected; cancelled");
    click(chooser->dialog, GTK_RESPONSE_CANCEL);
    return G_SOURCE_REMOVE;
}

// "mp3" as "[mM][pP]3": GTK's patterns match case exactly, extensions on disk come in any case.
std::string anyCasePattern(const std::string& extension) {
    std::string pattern = "*.";
    for (char c : extension) {
        const char lower = g_ascii_tolower(c), upper = g_ascii_toupper(c);
        pattern += lower == upper ? std::string(1, c) : std::string{'[', lower, upper, ']'};
    }
    return pattern;
}

void addFilter(GtkFileChooser* chooser, const std::vector<CefString>& acceptTypes) {
    GtkFileFilter* filter = gtk_file_filter_new();
    std::string name;
    for (const CefString& type : acceptTypes) {
        const std::string text = type.ToString();
        if (text.size() > 1 && text[0] == '.')
            gtk_file_filter_add_pattern(filter, anyCasePattern(text.substr(1)).c_str());
        else if (text.find('/') != std::string::npos)
            gtk_file_filter_add_mime_type(filter, text.c_str());
        else
            continue;
        name += (name.empty() ? "" : ", ") + text;
    }
    if (name.empty()) {
        // The new filter's reference is floating: it is sunk, then dropped, to free it. Without a
        // filter the dialog restricts nothing.
        g_object_ref_sink(filter);
        g_object_unref(filter);
        return;
    }
    gtk_file_filter_set_name(filter, name.c_str());
    gtk_file_chooser_add_filter(chooser, filter);
}

void startAt(GtkFileChooser* chooser, FileDialogMode mode, const std::string& path) {
    if (path.empty()) return;
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
        gtk_file_chooser_set_current_folder(chooser, path.c_str());
        return;
    }
    // For "/music/a.mp3" the folder is "/music" and the name "a.mp3": saving proposes the name
    // even if no such file exists, opening selects the file only if it does.
    gchar* folder = g_path_get_dirname(path.c_str());
    gchar* name = g_path_get_basename(path.c_str());
    if (g_file_test(folder, G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(chooser, folder);
    if (mode == FILE_DIALOG_SAVE)
        gtk_file_chooser_set_current_name(chooser, name);
    else if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS))
        gtk_file_chooser_select_filename(chooser, path.c_str());
    g_free(folder);
    g_free(name);
}

void answerAsScripted(Chooser* chooser, const std::vector<CefString>& files) {
    if (files.empty()) {
        // Once the dialog is up, as a person would.
        g_idle_add(
            [](gpointer dialog) -> gboolean {
                click(GTK_WIDGET(dialog), GTK_RESPONSE_CANCEL);
                return G_SOURCE_REMOVE;
            },
            chooser->dialog);
        return;
    }
    for (const CefString& file : files) chooser->wanted.push_back(file.ToString());
    std::sort(chooser->wanted.begin(), chooser->wanted.end());
    g_signal_connect(chooser->dialog, "selection-changed", G_CALLBACK(onSelectionChanged), chooser);
    chooser->giveUp = g_timeout_add(kScriptedChoiceMs, giveUpScriptedChoice, chooser);
    selectWanted(chooser);
}

}  // namespace

void showFileChooser(GtkWidget* over, const FileChooserRequest& request,
                     std::function<void(std::vector<CefString>)> done) {
    const bool saving = request.mode == FILE_DIALOG_SAVE;
    std::string title = request.title.ToString();
    if (title.empty())
        title = saving ? "Save File" : request.mode == FILE_DIALOG_OPEN_MULTIPLE ? "Open Files" : "Open File";
    // The topmost ancestor of a widget not yet in a window is no window itself, hence the
    // gtk_widget_is_toplevel test before the cast.
    GtkWidget* top = over ? gtk_widget_get_toplevel(over) : nullptr;
    Chooser* chooser = new Chooser;
    chooser->done = std::move(done);
    chooser->dialog = gtk_file_chooser_dialog_new(
        title.c_str(), top && gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr,
        saving ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel", GTK_RESPONSE_CANCEL,
        saving ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* files = GTK_FILE_CHOOSER(chooser->dialog);
    gtk_window_set_modal(GTK_WINDOW(chooser->dialog), TRUE);
    gtk_file_chooser_set_select_multiple(files, request.mode == FILE_DIALOG_OPEN_MULTIPLE);
    gtk_file_chooser_set_do_overwrite_confirmation(files, saving);
    addFilter(files, request.acceptTypes);
    startAt(files, request.mode, request.defaultPath.ToString());
    g_signal_connect(chooser->dialog, "response", G_CALLBACK(onResponse), chooser);
    gtk_window_present(GTK_WINDOW(chooser->dialog));
    if (request.scripted) answerAsScripted(chooser, *request.scripted);
}

}  // namespace cef_engine
