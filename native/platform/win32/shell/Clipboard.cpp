/*
 * Keeps one process-wide clipboard block behind a mutex and sends its text out on close. An open
 * call starts a session and clears the changed flag, emptying or setting data raises the flag, and
 * closing copies the text out and publishes it if the flag is up. The text goes to a live recorder
 * if there is one, otherwise to a desktop tool. The clipboard state and the recorder pointer have
 * separate mutexes, which are never held together.
 */
#include "win32/shell/Clipboard.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include "win32/base/LastError.h"

namespace Win32 {
namespace {

struct ClipboardState {
    std::mutex mutex;
    bool open = false;
    // Set by emptying or setting during the current session. A session that changes nothing
    // publishes nothing, although the block from an earlier one is still held.
    bool changed = false;
    HGLOBAL block = nullptr;  // owned: the text set last
};

ClipboardState& state() {
    static ClipboardState clipboard;
    return clipboard;
}

std::mutex g_clipboardRecorderMutex;
ScopedClipboardRecorder* g_clipboardRecorder = nullptr;

// The caller must hold the clipboard's mutex. The pointer is cleared so that the freed block
// cannot be read or freed again.
void dropBlock(ClipboardState& clipboard) {
    GlobalFree(clipboard.block);
    clipboard.block = nullptr;
}

// The text goes as an argument, never through a shell's parsing.
void publishToDesktop(const std::wstring& text) {
    const QString value = QString::fromStdWString(text);
    // Wayland is tried first, so a session that sets both variables uses wl-copy. The "--" keeps a
    // text that begins with a dash from being read as an option.
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        QProcess::startDetached(QStringLiteral("wl-copy"), {QStringLiteral("--"), value});
    else if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        QProcess::startDetached(QStringLiteral("sh"), {QStringLiteral("-c"),
                                                       QStringLiteral("printf %s \"$1\" | xclip -selection clipboard"),
                                                       QStringLiteral("sh"), value});
}

}  // namespace

ScopedClipboardRecorder::ScopedClipboardRecorder() {
    std::lock_guard<std::mutex> lock(g_clipboardRecorderMutex);
    g_clipboardRecorder = this;
}

ScopedClipboardRecorder::~ScopedClipboardRecorder() {
    std::lock_guard<std::mutex> lock(g_clipboardRecorderMutex);
    g_clipboardRecorder = nullptr;
}

std::vector<std::wstring> ScopedClipboardRecorder::texts() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_texts;
}

void ScopedClipboardRecorder::record(const std::wstring& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_texts.push_back(text);
}

}  // namespace Win32

BOOL OpenClipboard(HWND) {
    Win32::ClipboardState& clipboard = Win32::state();
    std::lock_guard<std::mutex> lock(clipboard.mutex);
    if (clipboard.open) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    clipboard.open = true;
    clipboard.changed = false;
    return TRUE;
}

BOOL EmptyClipboard() {
    Win32::ClipboardState& clipboard = Win32::state();
    std::lock_guard<std::mutex> lock(clipboard.mutex);
    if (!clipboard.open) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return FALSE;
    }
    Win32::dropBlock(clipboard);
    clipboard.changed = true;
    return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
    Win32::ClipboardState& clipboard = Win32::state();
    std::lock_guard<std::mutex> lock(clipboard.mutex);
    if (!clipboard.open) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    if (format != CF_UNICODETEXT || !data) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    // Setting the block that is already held must not free it, as the same pointer is stored again
    // just below.
    if (data != clipboard.block)
        Win32::dropBlock(clipboard);
    clipboard.block = data;
    clipboard.changed = true;
    return data;
}

BOOL CloseClipboard() {
    std::wstring text;
    {
        Win32::ClipboardState& clipboard = Win32::state();
        std::lock_guard<std::mutex> lock(clipboard.mutex);
        if (!clipboard.open) {
            SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
            return FALSE;
        }
        clipboard.open = false;
        if (!clipboard.changed)
            return TRUE;
        // Copied while the lock is held, because another thread may open the clipboard and free
        // the block once it is released. With no block, after an emptying, the text stays empty
        // and is still published.
        if (clipboard.block)
            text = static_cast<const WCHAR*>(clipboard.block);
    }
    {
        // Held through the call to record, so the recorder's destructor has to wait and the object
        // cannot go away in the middle of it.
        std::lock_guard<std::mutex> lock(Win32::g_clipboardRecorderMutex);
        if (Win32::g_clipboardRecorder) {
            Win32::g_clipboardRecorder->record(text);
            return TRUE;
        }
    }
    Win32::publishToDesktop(text);
    return TRUE;
}
