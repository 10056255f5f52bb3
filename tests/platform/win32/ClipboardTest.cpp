// The clipboard's plain text as the client uses it: opened once at a time, emptied, given a block,
// closed; what a close publishes is recorded here instead of reaching the desktop.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "win32/Windows.h"

namespace {

HGLOBAL textBlock(const std::wstring& text) {
    const SIZE_T bytes = (text.size() + 1) * sizeof(WCHAR);
    HGLOBAL block = GlobalAlloc(GMEM_FIXED, bytes);
    std::memcpy(block, text.c_str(), bytes);
    return block;
}

TEST(Clipboard, PublishesTheTextOfEachChangeWhenClosed) {
    Win32::ScopedClipboardRecorder recorder;

    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_FALSE(OpenClipboard(nullptr)) << "one at a time";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(EmptyClipboard());
    HGLOBAL first = textBlock(L"first");
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, first), first);
    // A later block replaces the first, which the clipboard owned and frees.
    HGLOBAL second = textBlock(std::wstring(L"tune \u266a\0hidden", 12));
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, second), second);
    HGLOBAL other = textBlock(L"x");
    EXPECT_EQ(SetClipboardData(1, other), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    GlobalFree(other);
    EXPECT_TRUE(CloseClipboard());

    // Opened and closed without a change: nothing is published.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_TRUE(CloseClipboard());
    // Emptied only: the empty text is.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_TRUE(EmptyClipboard());
    EXPECT_TRUE(CloseClipboard());
    EXPECT_EQ(recorder.texts(), (std::vector<std::wstring>{L"tune \u266a", L""}));
}

TEST(Clipboard, RefusesEveryChangeWhileNotOpen) {
    Win32::ScopedClipboardRecorder recorder;
    HGLOBAL block = textBlock(L"kept by the caller");
    EXPECT_FALSE(EmptyClipboard());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLIPBOARD_NOT_OPEN));
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, block), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLIPBOARD_NOT_OPEN));
    EXPECT_FALSE(CloseClipboard());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLIPBOARD_NOT_OPEN));
    GlobalFree(block);
    EXPECT_TRUE(recorder.texts().empty());
}

}  // namespace
