/*
 * Looks up the text for a system error or result code in a fixed table and hands it over, either
 * in the caller's buffer or in a block allocated for it. FormatMessageW checks the flags, finds
 * the entry and then copies its text; a failure at one step returns 0 before the next begins. The
 * table is constant, so lookups from several threads need no lock.
 */
#include "win32/Messages.h"

#include <algorithm>
#include <string_view>

#include "win32/base/LastError.h"
#include "win32/base/Memory.h"
#include "win32/base/WideText.h"
#include "win32/com/Com.h"
#include "win32/com/Wmi.h"
#include "win32/system/Files.h"
#include "win32/system/Winsock.h"

namespace {

// `text` views a string literal, so it stays valid for the whole run.
struct Message {
    DWORD id;
    std::wstring_view text;
};

// Keeps the bits of a negative result code, so E_FAIL is stored as 0x80004005, the form in which
// callers pass it.
constexpr DWORD id(HRESULT result) { return static_cast<DWORD>(result); }

// Ids are matched exactly and the first match wins. A code of the form 0x8007xxxx has to be listed
// by its low 16 bits, because find strips the upper half before searching and would never reach an
// entry holding the full value.
const Message messages[] = {
    {ERROR_SUCCESS, L"The operation completed successfully.\r\n"},
    {ERROR_INVALID_FUNCTION, L"The function is not valid here.\r\n"},
    {ERROR_FILE_NOT_FOUND, L"The file or registry item was not found.\r\n"},
    {ERROR_PATH_NOT_FOUND, L"The path was not found.\r\n"},
    {ERROR_ACCESS_DENIED, L"Access is denied.\r\n"},
    {ERROR_INVALID_HANDLE, L"The handle is not valid.\r\n"},
    {ERROR_NOT_ENOUGH_MEMORY, L"There is not enough memory for this operation.\r\n"},
    {ERROR_OUTOFMEMORY, L"There is not enough memory to finish the operation.\r\n"},
    {ERROR_NOT_READY, L"The device is not ready.\r\n"},
    {ERROR_WRITE_FAULT, L"The device could not be written to.\r\n"},
    {ERROR_READ_FAULT, L"The device could not be read from.\r\n"},
    {ERROR_NOT_SUPPORTED, L"This request is not supported.\r\n"},
    {ERROR_SHARING_VIOLATION, L"The file is in use by the same operation.\r\n"},
    {ERROR_FILE_EXISTS, L"The file exists.\r\n"},
    {ERROR_INVALID_PARAMETER, L"A parameter is not valid.\r\n"},
    {ERROR_BUFFER_OVERFLOW, L"The name is too long for the buffer.\r\n"},
    {ERROR_DISK_FULL, L"The disk is full.\r\n"},
    {ERROR_INSUFFICIENT_BUFFER, L"The buffer passed is too small.\r\n"},
    {ERROR_INVALID_NAME, L"The file name is not valid.\r\n"},
    {ERROR_BAD_PATHNAME, L"The path name is not valid.\r\n"},
    {ERROR_MORE_DATA, L"More data is available than the buffer holds.\r\n"},
    {ERROR_MR_MID_NOT_FOUND, L"There is no message text for this message number.\r\n"},
    {ERROR_REGISTRY_CORRUPT, L"The registry store is damaged; it was set aside.\r\n"},
    {ERROR_KEY_DELETED, L"The registry key was deleted.\r\n"},
    {ERROR_IO_DEVICE, L"The device could not carry out the request.\r\n"},
    {ERROR_OLD_WIN_VERSION, L"The system version does not meet the request.\r\n"},
    {ERROR_NONE_MAPPED, L"No account name matches a security identifier.\r\n"},
    {ERROR_INVALID_SID, L"The security identifier is not valid.\r\n"},
    {RPC_S_SERVER_UNAVAILABLE, L"The remote server is not available.\r\n"},
    {WSAEFAULT, L"A pointer or buffer passed to the socket call is not valid.\r\n"},
    {WSAEINVAL, L"An argument passed to the socket call is not valid.\r\n"},
    {WSAENETDOWN, L"The network is down.\r\n"},
    {WSAVERNOTSUPPORTED, L"The requested sockets version is not supported.\r\n"},
    {WSANOTINITIALISED, L"Sockets have not been started.\r\n"},
    {id(E_NOINTERFACE), L"The object does not support this interface.\r\n"},
    {id(E_POINTER), L"A pointer is not valid.\r\n"},
    {id(E_FAIL), L"Unspecified failure.\r\n"},
    {id(RPC_E_CHANGED_MODE), L"The thread's apartment mode cannot be changed once set.\r\n"},
    {id(RPC_E_TOO_LATE), L"Process security was already set up and cannot be changed.\r\n"},
    {id(CLASS_E_NOAGGREGATION), L"The class cannot be aggregated.\r\n"},
    {id(REGDB_E_CLASSNOTREG), L"The class is not registered.\r\n"},
    {id(CO_E_NOTINITIALIZED), L"COM has not been initialised on this thread.\r\n"},
    {id(WBEM_E_FAILED), L"The management call failed.\r\n"},
    {id(WBEM_E_NOT_FOUND), L"The management object was not found.\r\n"},
    {id(WBEM_E_INVALID_PARAMETER), L"A management parameter is not valid.\r\n"},
    {id(WBEM_E_NOT_SUPPORTED), L"The management request is not supported.\r\n"},
    {id(WBEM_E_INVALID_NAMESPACE), L"The management namespace is not valid.\r\n"},
    {id(WBEM_E_INVALID_CLASS), L"The management class is not valid.\r\n"},
    {id(WBEM_E_INVALID_QUERY), L"The management query is not valid.\r\n"},
    {id(WBEM_E_INVALID_QUERY_TYPE), L"The management query language is not supported.\r\n"},
};

// 0x80070005 becomes 5 and finds the text of ERROR_ACCESS_DENIED, while 0x80004005 has a different
// upper half and is searched for whole. Returns null for a code the table does not hold.
const Message* find(DWORD messageId) {
    // An HRESULT made from a system error code shares that code's text.
    if ((messageId & 0xFFFF0000u) == 0x80070000u) messageId &= 0xFFFFu;
    const auto it = std::find_if(std::begin(messages), std::end(messages), [&](const Message& m) { return m.id == messageId; });
    return it == std::end(messages) ? nullptr : it;
}

}  // namespace

DWORD FormatMessageW(DWORD flags, const void* /*source*/, DWORD messageId, DWORD /*languageId*/, LPWSTR buffer,
                     DWORD size, void* /*arguments*/) {
    // `buffer` is needed in both modes: when allocating, it is the place where the new pointer is
    // stored. Flags not named in this test or below have no effect.
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || (flags & (FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_FROM_HMODULE)) ||
        !buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const Message* message = find(messageId);
    if (!message) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    const std::wstring_view text = message->text;
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        // Leaves room for the terminator whatever `size` is: the access-denied text has 19
        // characters with its line end, so a `size` of 0 allocates 20 and a `size` of 64 allocates
        // 64.
        const size_t characters = std::max<size_t>(size, text.size() + 1);
        auto* allocated = static_cast<LPWSTR>(LocalAlloc(LMEM_FIXED, characters * sizeof(WCHAR)));
        if (!allocated) return 0;
        // The result needs no check, since the block is not null and holds at least text.size() +
        // 1 characters.
        Win32::copyTerminated(text, allocated, characters);
        *reinterpret_cast<LPWSTR*>(buffer) = allocated;
    } else if (!Win32::copyTerminated(text, buffer, size)) {
        // copyTerminated writes nothing when the text and its terminator do not fit, so the
        // caller's buffer is left as it was, not filled with a shortened text.
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    return static_cast<DWORD>(text.size());
}
