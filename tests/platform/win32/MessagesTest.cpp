/*
 * Checks the layer's error reporting and its global memory calls: the last error kept for each
 * thread, the texts FormatMessageW gives for codes, and GlobalAlloc with GlobalFree. messageText
 * fetches a system text for the tests that compare wording, while the tests of failures call
 * FormatMessageW directly and then read GetLastError. That value is shared by all calls on a
 * thread, so it has to be read right after the call under test.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "win32/Windows.h"

namespace {

// A failed call returns length 0 and so gives an empty string. Inserts are ignored because no
// arguments are passed to fill them.
std::wstring messageText(DWORD code) {
    wchar_t buffer[512] = {};
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                        MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer, 512, nullptr);
    return std::wstring(buffer, length);
}

TEST(LastError, IsKeptPerThread) {
    SetLastError(ERROR_ACCESS_DENIED);
    // Starts at 1 so that the expected ERROR_SUCCESS, which is 0, can only come from the other
    // thread's read.
    DWORD seenByOtherThread = 1;
    std::thread other([&] {
        seenByOtherThread = GetLastError();
        SetLastError(ERROR_INVALID_HANDLE);
    });
    // Joining first makes the other thread's write to seenByOtherThread visible here, and ensures
    // its SetLastError has already run when this thread's value is checked.
    other.join();
    EXPECT_EQ(seenByOtherThread, DWORD(ERROR_SUCCESS));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
}

// Every code the layer hands out must have a text, or callers log an empty error.
class MessageForCode : public testing::TestWithParam<DWORD> {};

TEST_P(MessageForCode, HasTextEndingInLineBreak) {
    const std::wstring text = messageText(GetParam());
    // More than two characters means there is text besides the line break. It also stops the test
    // before size() - 2 could wrap around on an empty string.
    ASSERT_GT(text.size(), 2u) << "code " << GetParam();
    EXPECT_EQ(text.substr(text.size() - 2), L"\r\n");
    // The first line break must be the closing one: in a text of 20 characters it is found at 18,
    // and an earlier break would give a smaller index.
    EXPECT_EQ(text.find(L"\r\n"), text.size() - 2) << "one line only";
}

// The casts give the list one type, since the COM and WMI results are signed and the system errors
// are not. A code newly handed out by the layer belongs in this list.
INSTANTIATE_TEST_SUITE_P(
    LayerCodes, MessageForCode,
    testing::Values(DWORD(ERROR_SUCCESS), DWORD(ERROR_FILE_NOT_FOUND), DWORD(ERROR_PATH_NOT_FOUND),
                    DWORD(ERROR_ACCESS_DENIED), DWORD(ERROR_INVALID_HANDLE), DWORD(ERROR_NOT_ENOUGH_MEMORY),
                    DWORD(ERROR_WRITE_FAULT), DWORD(ERROR_READ_FAULT), DWORD(ERROR_NOT_SUPPORTED),
                    DWORD(ERROR_INVALID_PARAMETER), DWORD(ERROR_BUFFER_OVERFLOW), DWORD(ERROR_DISK_FULL),
                    DWORD(ERROR_INSUFFICIENT_BUFFER), DWORD(ERROR_BAD_PATHNAME), DWORD(ERROR_MORE_DATA),
                    DWORD(ERROR_MR_MID_NOT_FOUND), DWORD(ERROR_REGISTRY_CORRUPT), DWORD(ERROR_KEY_DELETED),
                    DWORD(ERROR_OLD_WIN_VERSION), DWORD(ERROR_NONE_MAPPED), DWORD(ERROR_INVALID_SID),
                    DWORD(RPC_S_SERVER_UNAVAILABLE), DWORD(WSAEFAULT), DWORD(WSAENETDOWN), DWORD(WSANOTINITIALISED),
                    DWORD(WSAVERNOTSUPPORTED), DWORD(S_FALSE), DWORD(E_NOINTERFACE), DWORD(E_POINTER),
                    DWORD(E_FAIL), DWORD(E_OUTOFMEMORY), DWORD(E_INVALIDARG), DWORD(RPC_E_CHANGED_MODE),
                    DWORD(RPC_E_TOO_LATE), DWORD(CLASS_E_NOAGGREGATION), DWORD(REGDB_E_CLASSNOTREG),
                    DWORD(CO_E_NOTINITIALIZED), DWORD(WBEM_E_FAILED), DWORD(WBEM_E_NOT_FOUND),
                    DWORD(WBEM_E_INVALID_PARAMETER), DWORD(WBEM_E_NOT_SUPPORTED), DWORD(WBEM_E_INVALID_NAMESPACE),
                    DWORD(WBEM_E_INVALID_CLASS), DWORD(WBEM_E_INVALID_QUERY), DWORD(WBEM_E_INVALID_QUERY_TYPE)));

// E_INVALIDARG is 0x80070057: the facility 7 marks a wrapped system error, and the low 16 bits,
// 0x57 or 87, are ERROR_INVALID_PARAMETER. Two empty texts would match too, but the list above
// rules that out.
TEST(FormatMessage, SystemErrorWrappedInResultCodeHasTheErrorsText) {
    EXPECT_EQ(messageText(DWORD(E_INVALIDARG)), messageText(ERROR_INVALID_PARAMETER));
}

TEST(FormatMessage, UnknownCodeFailsWithMessageNotFound) {
    // Cleared so that the code checked below must have been set by the failing call.
    SetLastError(ERROR_SUCCESS);
    wchar_t buffer[64];
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0x1234567, 0, buffer, 64, nullptr), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MR_MID_NOT_FOUND));
}

TEST(FormatMessage, ShortBufferFailsWithoutWritingPastIt) {
    wchar_t buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), L'#');
    // The call is told of 4 characters while the array has 8, so buffer[4] is the first one it
    // must leave alone, and the "#" there shows a write past the limit.
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, buffer, 4, nullptr), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(buffer[4], L'#');
}

TEST(FormatMessage, AllocatedBufferHoldsTheTextAndIsFreedWithLocalFree) {
    LPWSTR text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is really the address of the pointer
    // to fill, hence the cast, and the size of 0 is only a minimum.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, DWORD(RPC_E_TOO_LATE), 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::wstring(text), messageText(DWORD(RPC_E_TOO_LATE)));
    EXPECT_EQ(length, std::wcslen(text));
    // LocalFree returns null when it succeeds and the handle when it fails.
    EXPECT_EQ(LocalFree(text), nullptr);
}

TEST(FormatMessage, SourcesOtherThanTheSystemAreRefused) {
    wchar_t buffer[64];
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_STRING, L"text", 0, 0, buffer, 64, nullptr), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST(GlobalAlloc, ZeroInitialisedBlockIsZeroAndFixedBlockIsUsable) {
    // GPTR combines GMEM_FIXED and GMEM_ZEROINIT. The handle of a fixed block is its address, so
    // it can be used as a pointer without GlobalLock.
    auto* zeroed = static_cast<unsigned char*>(GlobalAlloc(GPTR, 64));
    ASSERT_NE(zeroed, nullptr);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(zeroed[i], 0) << i;
    EXPECT_EQ(GlobalFree(zeroed), nullptr);

    // A request for zero bytes still yields a handle that is not null and has to be freed.
    HGLOBAL empty = GlobalAlloc(GMEM_FIXED, 0);
    EXPECT_NE(empty, nullptr);
    EXPECT_EQ(GlobalFree(empty), nullptr);
}

TEST(GlobalAlloc, MovableBlocksAreRefused) {
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 16), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

}  // namespace
