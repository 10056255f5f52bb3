#pragma once
// The shell's folder browser: a real GtkFileChooserDialog choosing a folder, with the title, modal
// for the owner's window (and cancelled when that window goes), starting in the home folder,
// offering to make a folder with BIF_NEWDIALOGSTYLE. The scripted user of
// tests answers each browser in the order they open (testing/ScriptedUser.h): the folder is selected in the
// real dialog and its select button clicked, or its cancel button. Without a display nobody is there
// to choose and the browser closes at once, cancelled. Every browser opened is recorded (owner,
// title, flags) for tests.
// Thread: any (the dialog lives on the GTK thread, GtkSession.h); several browsers may be open at
// once on different threads.

#include <optional>
#include <string>
#include <vector>

#include "win32/windows/Window.h"

constexpr UINT BIF_RETURNONLYFSDIRS = 0x0001;
constexpr UINT BIF_NEWDIALOGSTYLE = 0x0040;
constexpr DWORD MAX_PATH = 260;

// An item of the shell's namespace; here always a folder of the file system.
struct ITEMIDLIST;
using PIDLIST_ABSOLUTE = ITEMIDLIST*;
using PCIDLIST_ABSOLUTE = const ITEMIDLIST*;

struct BROWSEINFOW {
    HWND hwndOwner = nullptr;
    PCIDLIST_ABSOLUTE pidlRoot = nullptr;
    LPWSTR pszDisplayName = nullptr;  // at least MAX_PATH characters; receives the folder's name
    LPCWSTR lpszTitle = nullptr;
    UINT ulFlags = 0;
    void* lpfn = nullptr;
    LPARAM lParam = 0;
    INT iImage = 0;
};

// The chosen folder (free it with CoTaskMemFree), or null when the user cancelled.
PIDLIST_ABSOLUTE SHBrowseForFolderW(BROWSEINFOW* info);
// The folder's path into `path` (MAX_PATH characters); FALSE for a path that does not fit.
BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE item, LPWSTR path);

namespace Win32 {

struct ShownFolderBrowser {
    HWND owner = nullptr;
    std::wstring title;
    UINT flags = 0;
};

// Every folder browser opened since the last call, oldest first.
std::vector<ShownFolderBrowser> takeShownFolderBrowsers();
// The next folder browser to open: the user chooses `folder` (an existing folder), or (without
// one) cancels.
void answerNextFolderBrowser(std::optional<std::wstring> folder);

}  // namespace Win32
