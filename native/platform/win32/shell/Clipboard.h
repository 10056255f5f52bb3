#pragma once
// The desktop substitute of the clipboard, for plain text: open it, empty it, hand it a
// CF_UNICODETEXT block from GlobalAlloc (the clipboard owns the block from then on and frees it),
// close it. What the clipboard holds when it is closed after a change reaches the desktop then:
// in normal use through the desktop's own tool (wl-copy under Wayland, else xclip under X11,
// started detached; without either session, or when the tool does not start, nowhere); while a
// ScopedClipboardRecorder lives it is recorded instead, and nothing is started.
// Thread: any; one thread has the clipboard open at a time, as with the real one.

#include <mutex>
#include <string>
#include <vector>

#include "win32/base/Memory.h"
#include "win32/base/Types.h"

constexpr UINT CF_UNICODETEXT = 13;
constexpr LONG ERROR_CLIPBOARD_NOT_OPEN = 1418;

// FALSE with ERROR_ACCESS_DENIED while it is open already. `owner` is not used.
BOOL OpenClipboard(HWND owner);
// Drops the held text. FALSE with ERROR_CLIPBOARD_NOT_OPEN when not open.
BOOL EmptyClipboard();
// Takes a block of NUL-terminated wide text (WCHAR units); the text is what the block holds up to
// its first NUL. Returns the block; null with ERROR_CLIPBOARD_NOT_OPEN when not open (the caller keeps the
// block), or ERROR_NOT_SUPPORTED for any other format or a null block.
HANDLE SetClipboardData(UINT format, HANDLE data);
// Publishes a changed text (see above). FALSE with ERROR_CLIPBOARD_NOT_OPEN when not open.
BOOL CloseClipboard();

namespace Win32 {

// Records the texts the clipboard publishes instead of handing them to the desktop, for its
// lifetime. One at a time.
class ScopedClipboardRecorder {
public:
    ScopedClipboardRecorder();
    ~ScopedClipboardRecorder();
    ScopedClipboardRecorder(const ScopedClipboardRecorder&) = delete;
    ScopedClipboardRecorder& operator=(const ScopedClipboardRecorder&) = delete;

    // In publication order.
    std::vector<std::wstring> texts() const;

private:
    friend BOOL(::CloseClipboard)();
    void record(const std::wstring& text);

    mutable std::mutex m_mutex;
    std::vector<std::wstring> m_texts;
};

}  // namespace Win32
