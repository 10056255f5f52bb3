/*
 * Builds the custom-information entry and the pipe name first, since the handler's constructor
 * takes both.
 */
#include "Util/src/CrashReportingWinClient.h"

#include "Util/src/Storage.h"
#include "platform/breakpad/ExceptionHandler.h"
#include "platform/win32/Windows.h"

namespace Vorlyn {

namespace {

constexpr DWORD kAccountNameUnits = 256;

}  // namespace

CrashReportingWinClient::CrashReportingWinClient(const QString& processName) {
    m_customInfoEntries.reset(new breakpad::CustomInfoEntry[m_customInfoCount]);
    m_customInfoEntries[0].set_name(u"process_name");
    // QString hands out its UTF-16 units as ushort, hence the cast to the equally wide char16_t.
    m_customInfoEntries[0].set_value(reinterpret_cast<const char16_t*>(processName.utf16()));
    const breakpad::CustomClientInfo customInfo{m_customInfoEntries.get(), size_t(m_customInfoCount)};
    const std::wstring pipeName = getCrashServerPipeName();
    // The three nulls are breakpad's filter, callback and callback context: no code of ours runs
    // around a dump.
    m_crashHandler = std::make_unique<breakpad::ExceptionHandler>(
        Storage::GetCrashDumpLocation().toStdWString(), nullptr, nullptr, nullptr,
        breakpad::ExceptionHandler::HANDLER_ALL, MiniDumpNormal, pipeName.c_str(), &customInfo);
}

std::wstring getCrashServerPipeName() {
    std::wstring name = L"\\\\.\\pipe\\";
    name += L"Tarsek Music";
    name += L"\\CrashServer";
    WCHAR account[kAccountNameUnits];
    DWORD size = kAccountNameUnits;
    // No separator is added, so for the account "ann" the name ends in "CrashServerann".
    if (GetUserNameW(account, &size))
        name += account;
    return name;
}

}  // namespace Vorlyn
