/*
 * Reads, writes, tests and deletes values under a subkey of HKEY_CURRENT_USER, turning failures
 * into log events and an empty array or false. The public functions follow the same path: build an
 * Operation naming the caller's function, open the key through openKey with the access for the
 * task, make the registry calls, and close the key through closeRegistryKey on every way out. No
 * handle is kept between calls. During static initialisation the file also registers
 * logDamagedStore as the reporter for stores the platform layer sets aside.
 */
#include "Util/src/WindowsRegistry.h"

#include <QFile>

#include <string>

#include "Util/src/LogStream.h"
#include "platform/win32/base/DamagedFile.h"
#include "platform/win32/registry/Registry.h"

namespace Vorlyn {

// VorlynSettings splits this at the backslashes and skips empty parts, so the trailing one opens
// no extra group: the groups are SOFTWARE, Tarsek and Tarsek Music. It is built during static
// initialisation, so static initialisers in other source files must not rely on it.
const QString kRegistryRoot = QStringLiteral("SOFTWARE\\Tarsek\\") + QStringLiteral("Tarsek Music") + QStringLiteral("\\");

namespace {

// The platform layer cannot log: what it set aside is logged here, once, naming the copy kept.
void logDamagedStore(const Win32::DamagedFile::Notice& notice) {
    VORLYN_LOG(Logging::Error, "WindowsRegistryAccess")
            .setEventName(QStringLiteral("damagedStoreSetAside"))
            .addMetadata(QStringLiteral("store"), QString::fromStdString(notice.store))
            .addMetadata(QStringLiteral("file"), QFile::decodeName(notice.file.c_str()))
            .addMetadata(QStringLiteral("keptAs"), QFile::decodeName(notice.keptAs.c_str()))
            .addMetadata(QStringLiteral("reason"), QString::fromStdString(notice.reason))
        << "A damaged store was set aside; a new one starts empty";
}

// Every process that reaches the registry links this file.
[[maybe_unused]] const bool kDamagedStoresLogged = (Win32::DamagedFile::setReporter(&logDamagedStore), true);

}  // namespace

namespace WindowsRegistry {

namespace {

// Records of one call carry the name of the operation the caller called, also those logged here.
struct Operation {
    // Taken from the public function's own __PRETTY_FUNCTION__; expanding the macro inside a
    // helper would name the helper instead.
    QString function;
    const char* openFailedEvent;
    const char* invalidHandleEvent;
};

// A failed close is logged but does not alter the caller's result: a value already read or stored
// still counts.
void closeRegistryKey(const Operation& op, HKEY key) {
    const LSTATUS status = RegCloseKey(key);
    if (status != ERROR_SUCCESS) {
        VORLYN_LOG(Logging::Error, "WindowsRegistryAccess")
            .setEventName(QStringLiteral("registryKeyCloseFailed"))
            .addMetadata(QStringLiteral("function"), op.function)
            .addMetadata(QStringLiteral("status"), status);
    }
}

// valueName is logged under "key", so the record names the value and not the subkey that was
// opened.
void logFailure(const Operation& op, const char* event, LSTATUS status, const QString& valueName) {
    VORLYN_LOG(Logging::Error, "WindowsRegistryAccess")
        .setEventName(QLatin1String(event))
        .addMetadata(QStringLiteral("function"), op.function)
        .addMetadata(QStringLiteral("status"), status)
        .addMetadata(QStringLiteral("key"), valueName);
}

// The key `subKey` opened with `access` (created first when `create`), or null once the failure
// has been logged under the operation's event names.
HKEY openKey(const Operation& op, const QString& subKey, REGSAM access, bool create, const QString& valueName) {
    HKEY key = nullptr;
    const std::wstring path = subKey.toStdWString();
    // The create branch also opens a key that already exists, so writing needs no test beforehand.
    // REG_OPTION_NON_VOLATILE asks for a key that outlasts a restart.
    const LSTATUS status = create ? RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                                    access, nullptr, &key, nullptr)
                                  : RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, access, &key);
    if (status != ERROR_SUCCESS) {
        logFailure(op, op.openFailedEvent, status, valueName);
        return nullptr;
    }
    if (!key) {
        VORLYN_LOG(Logging::Error, "WindowsRegistryAccess")
            .setEventName(QLatin1String(op.invalidHandleEvent))
            .addMetadata(QStringLiteral("function"), op.function)
            .addMetadata(QStringLiteral("key"), valueName);
        closeRegistryKey(op, key);
    }
    return key;
}

bool isText(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// The bytes Windows keeps for a text value: UTF-16 units, little-endian, from the layer's wide
// units (four bytes each here), every stored zero kept.
QByteArray utf16Bytes(const QByteArray& wideUnits) {
    // The explicit length keeps embedded and final zeros, which REG_MULTI_SZ uses as separators.
    // "A" with its terminator arrives as 8 bytes, becomes 2 units and leaves as 41 00 00 00; a
    // character beyond U+FFFF becomes a surrogate pair.
    const QString text = QString::fromWCharArray(reinterpret_cast<const wchar_t*>(wideUnits.constData()),
                                                 wideUnits.size() / int(sizeof(wchar_t)));
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (const QChar unit : text) {
        // Low byte first, whatever the byte order of the machine: U+20AC gives AC 20.
        bytes += char(unit.unicode() & 0xFF);
        bytes += char(unit.unicode() >> 8);
    }
    return bytes;
}

}  // namespace

QByteArray readRegistryValue(const QString& subKey, const QString& valueName) {
    VORLYN_LOG(Logging::Info, "WindowsRegistryAccess");
    const Operation op{qualifiedFunctionName(__PRETTY_FUNCTION__), "openRegistryKeyForReadFailed", "invalidReadRegistryKeyHandle"};
    HKEY key = openKey(op, subKey, KEY_READ, false, valueName);
    if (!key)
        return QByteArray();
    const std::wstring name = valueName.toStdWString();
    DWORD size = 0;
    // Asks for the size only, by passing no buffer; the second query fills a buffer of that size.
    LSTATUS status = RegQueryValueExW(key, name.c_str(), nullptr, nullptr, nullptr, &size);
    if (status != ERROR_SUCCESS) {
        logFailure(op, "readRegistryKeyQueryFailed", status, valueName);
        closeRegistryKey(op, key);
        return QByteArray();
    }
    // A value that exists with no bytes is logged as an error and reads as an empty array, the
    // same answer as for a missing one; hasRegistryValue tells them apart.
    if (size == 0) {
        VORLYN_LOG(Logging::Error, "WindowsRegistryAccess")
            .setEventName(QStringLiteral("readRegistryKeyInvalidSize"))
            .addMetadata(QStringLiteral("size"), size)
            .addMetadata(QStringLiteral("status"), status)
            .addMetadata(QStringLiteral("key"), valueName);
        closeRegistryKey(op, key);
        return QByteArray();
    }
    QByteArray data(static_cast<int>(size), '\0');
    DWORD type = REG_NONE;
    // size goes in as the buffer's capacity and comes back as the bytes delivered. A value that
    // grew since the first query does not fit, so the call fails and the read ends with an empty
    // array.
    status = RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    if (status != ERROR_SUCCESS) {
        VORLYN_LOG(Logging::Error, "WindowsRegistryAccess")
            .setEventName(QStringLiteral("readRegistryKeyReadFailed"))
            .addMetadata(QStringLiteral("size"), size)
            .addMetadata(QStringLiteral("status"), status)
            .addMetadata(QStringLiteral("key"), valueName);
        closeRegistryKey(op, key);
        return QByteArray();
    }
    // Shrinks to what the second query delivered, so a value that got shorter leaves no padding
    // zeros at the end.
    data.resize(static_cast<int>(size));
    // Callers get the bytes a Windows registry holds; the layer keeps text as its own wide units.
    if (isText(type) && data.size() % int(sizeof(wchar_t)) == 0)
        data = utf16Bytes(data);
    VORLYN_LOG(Logging::Trace, "WindowsRegistryAccess")
        << "readRegistryKeySuccessful, key: " << valueName << ", status: " << status << ", size: " << data.size();
    closeRegistryKey(op, key);
    return data;
}

bool writeRegistryValue(const QString& subKey, const QString& valueName, const QByteArray& data) {
    VORLYN_LOG(Logging::Info, "WindowsRegistryAccess");
    // Created when missing: on a fresh profile the key does not exist until the first value is stored.
    const Operation op{qualifiedFunctionName(__PRETTY_FUNCTION__), "openRegistryKeyForWriteFailed", "invalidWriteRegistryKeyHandle"};
    HKEY key = openKey(op, subKey, KEY_WRITE, true, valueName);
    if (!key)
        return false;
    // Stored as REG_BINARY, so readRegistryValue returns these bytes without text conversion;
    // writing over a text value changes its type as well.
    const LSTATUS status = RegSetValueExW(key, valueName.toStdWString().c_str(), 0, REG_BINARY,
                            reinterpret_cast<const BYTE*>(data.constData()), static_cast<DWORD>(data.size()));
    if (status != ERROR_SUCCESS) {
        logFailure(op, "writeRegistryKeyFailed", status, valueName);
    } else {
        VORLYN_LOG(Logging::Trace, "WindowsRegistryAccess")
            << "writeRegistryKeySuccessful, key: " << valueName << ", status: " << status;
    }
    closeRegistryKey(op, key);
    return status == ERROR_SUCCESS;
}

bool hasRegistryValue(const QString& subKey, const QString& valueName) {
    VORLYN_LOG(Logging::Info, "WindowsRegistryAccess");
    const Operation op{qualifiedFunctionName(__PRETTY_FUNCTION__), "openRegistryKeyForDoesExistFailed",
                       "invalidDoesExistRegistryKeyHandle"};
    // False also covers a key that could not be opened, so it does not prove that the value is
    // absent.
    HKEY key = openKey(op, subKey, KEY_QUERY_VALUE, false, valueName);
    if (!key)
        return false;
    DWORD size = 0;
    // Only existence matters: no type or data is fetched, and an empty value succeeds with size 0.
    const LSTATUS status = RegQueryValueExW(key, valueName.toStdWString().c_str(), nullptr, nullptr, nullptr, &size);
    if (status != ERROR_SUCCESS) {
        logFailure(op, "doesRegistryKeyExistQueryFailed", status, valueName);
        closeRegistryKey(op, key);
        return false;
    }
    VORLYN_LOG(Logging::Trace, "WindowsRegistryAccess")
        << "readRegistryKeySuccessful, key: " << valueName << ", status: " << status << ", size: " << size;
    closeRegistryKey(op, key);
    return true;
}

bool deleteRegistryValue(const QString& subKey, const QString& valueName) {
    VORLYN_LOG(Logging::Info, "WindowsRegistryAccess");
    const Operation op{qualifiedFunctionName(__PRETTY_FUNCTION__), "openRegistryKeyForDeleteFailed",
                       "invalidDeleteRegistryKeyHandle"};
    HKEY key = openKey(op, subKey, KEY_SET_VALUE, false, valueName);
    if (!key)
        return false;
    // A missing value makes the call fail, so deleting the same value twice gives true, then false
    // with an error event.
    const LSTATUS status = RegDeleteValueW(key, valueName.toStdWString().c_str());
    if (status != ERROR_SUCCESS) {
        logFailure(op, "deleteRegistryKeyFailed", status, valueName);
    } else {
        VORLYN_LOG(Logging::Info, "WindowsRegistryAccess")
            .setEventName(QStringLiteral("deleteRegistryKeySuccessful"))
            .addMetadata(QStringLiteral("status"), status)
            .addMetadata(QStringLiteral("key"), valueName);
    }
    closeRegistryKey(op, key);
    return status == ERROR_SUCCESS;
}

}  // namespace WindowsRegistry
}  // namespace Vorlyn
