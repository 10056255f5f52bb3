/*
 * Wraps a variant's protect and unprotect with the steps they share: finding the system functions
 * first, padding to whole blocks, and logging a failure. Variants can use resolve() to load a
 * module and fill in their function pointers.
 */
#include "net/ProtectedMemoryWin.h"

#include "Util/src/LogStream.h"
#include "platform/win32/base/LastError.h"

namespace Vorlyn {

bool ProtectedMemoryWin::protectData(SecureByteArray& buffer) {
    // This must come first, as protect() depends on the functions it finds; if it fails, the
    // buffer is returned unpadded and still in plain form.
    if (!lazyInitialization())
        return false;
    // With a block size of 16, 20 bytes leave a slop of 4 and get 12 zeros, making 32. A length of
    // 32, or an empty buffer, leaves 0 and gets no padding.
    const int slop = buffer.size() % m_blockSize;
    VORLYN_LOG(Logging::Trace, "ProtectedMemoryWin")
        << "ProtectedValue size: " << buffer.size() << ", slopBytes size: " << slop;
    // The padding is never read back, so zeros serve.
    if (slop != 0)
        buffer.append(QByteArray(m_blockSize - slop, '\0'));
    // When this fails the buffer already carries its padding, so its size is no longer the
    // caller's length.
    if (protect(buffer))
        return true;
    VORLYN_LOG(Logging::Error, "ProtectedMemoryWin").setEventName(QStringLiteral("winProtectDataFailed"));
    return false;
}

bool ProtectedMemoryWin::unprotectData(SecureByteArray& buffer) {
    if (!lazyInitialization())
        return false;
    if (unprotect(buffer))
        return true;
    VORLYN_LOG(Logging::Error, "ProtectedMemoryWin").setEventName(QStringLiteral("winUnprotectDataFailed"));
    return false;
}

bool ProtectedMemoryWin::resolve(const char* component, const wchar_t* module, const char* missingModuleEvent,
                                 std::initializer_list<Export> exports) {
    const auto logMissing = [component](const char* event) {
        Logging::LogStream(VORLYN_LOG_EVENT(Logging::Info, "ProtectedMemoryWin").setComponent(QLatin1String(component)))
            .setEventName(QLatin1String(event))
            .addMetadata(QStringLiteral("error"), static_cast<qulonglong>(GetLastError()));
    };
    const HMODULE handle = LoadLibraryW(module);
    if (!handle) {
        logMissing(missingModuleEvent);
        return false;
    }
    // Addresses found before a miss stay written, so only the return value tells whether the set
    // is complete.
    for (const Export& entry : exports) {
        *entry.address = GetProcAddress(handle, entry.name);
        if (!*entry.address) {
            logMissing(entry.missingEvent);
            return false;
        }
    }
    return true;
}

}  // namespace Vorlyn
