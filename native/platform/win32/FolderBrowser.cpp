/*
 * Stands in for the shell's folder dialog without showing one. Each call to SHBrowseForFolderW is
 * recorded and takes the oldest queued answer, and SHGetPathFromIDListW reads the path back out of
 * the returned item. One mutex guards both the records and the answers.
 */
#include "win32/FolderBrowser.h"

#include <cwchar>
#include <deque>
#include <mutex>
#include <utility>

#include "win32/AudioEndpoint.h"

namespace Win32 {
namespace {

std::mutex g_browserMutex;
std::vector<ShownFolderBrowser> g_shown;
// Used in the order queued; an entry without a value means the dialog was cancelled.
std::deque<std::optional<std::wstring>> g_answers;

}  // namespace

std::vector<ShownFolderBrowser> takeShownFolderBrowsers() {
    std::lock_guard<std::mutex> lock(g_browserMutex);
    // Leaves the list empty, so each record is handed out once.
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
    std::optional<std::wstring> answer;
    {
        std::lock_guard<std::mutex> lock(Win32::g_browserMutex);
        Win32::g_shown.push_back({info->hwndOwner, info->lpszTitle ? info->lpszTitle : L"", info->ulFlags});
        if (!Win32::g_answers.empty()) {
            answer = std::move(Win32::g_answers.front());
            Win32::g_answers.pop_front();
        }
    }
    // An empty queue ends here too, just like a queued cancel.
    if (!answer)
        return nullptr;
    if (info->pszDisplayName) {
        // "/home/Music" gives "Music". Without a slash, npos + 1 wraps to 0 and the whole text is
        // the name.
        const std::wstring name = answer->substr(answer->find_last_of(L'/') + 1);
        std::wcsncpy(info->pszDisplayName, name.c_str(), MAX_PATH - 1);
        // wcsncpy writes no terminator when the name fills the space.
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
    // Valid only for items made by SHBrowseForFolderW above, which are plain terminated strings.
    const auto* text = reinterpret_cast<const wchar_t*>(item);
    const size_t length = std::wcslen(text);
    // The terminator must fit in MAX_PATH as well, so a longer path fails rather than being cut.
    if (length >= MAX_PATH) {
        path[0] = L'\0';
        return FALSE;
    }
    std::wmemcpy(path, text, length + 1);
    return TRUE;
}
