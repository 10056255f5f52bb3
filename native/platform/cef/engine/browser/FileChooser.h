// The engine's own file dialog, for a RunFileDialog the client's dialog handler did not take: a
// GtkFileChooserDialog that opens one file or several, or saves one, with the title (the mode's
// usual one when empty), starting at the default path (a folder, or a file whose folder is shown
// and which is selected, or named for saving), offering one filter of the accepted types (lower-
// cased MIME types such as "audio/*", or extensions such as ".mp3", matched in any case),
// transient for the window that holds the browser's view. Not modal for the process: the answer
// comes later, from the dialog's response.
// A scripted answer (the engine's test hook) acts on the real dialog: its files are selected and
// the accept button clicked, or, for none, the cancel button.
// Thread: TID_UI.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "cef/cef_string.h"
#include "cef/cef_types.h"

typedef struct _GtkWidget GtkWidget;

namespace cef_engine {

struct FileChooserRequest {
    FileDialogMode mode = FILE_DIALOG_OPEN;
    CefString title;
    CefString defaultPath;
    std::vector<CefString> acceptTypes;
    // The files the scripted user chooses (none: cancels); unset for a person.
    std::optional<std::vector<CefString>> scripted;
};

// `done` runs once, on TID_UI, with the chosen paths, or none when cancelled. `over` is any widget
// of the window the dialog belongs to, or null.
void showFileChooser(GtkWidget* over, const FileChooserRequest& request,
                     std::function<void(std::vector<CefString>)> done);

}  // namespace cef_engine
