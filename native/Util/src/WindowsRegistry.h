#pragma once
// Raw binary values under a key of the current user's registry (HKEY_CURRENT_USER): the values
// the program reads and writes itself, such as the background-helper flag and the protected
// device credentials. Values are written as REG_BINARY; reads return the bytes a value holds as
// Windows stores them, whatever its type: a text value (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) as
// UTF-16 little-endian units with its stored terminating zero. Every call logs an INFO record, and
// each failure exactly one ERROR event of the component "WindowsRegistryAccess" with the registry's
// status code. A damaged store that the registry layer sets aside (the registry file, the data
// protection key) is logged here as the ERROR event "damagedStoreSetAside", naming the copy kept.
// Thread: any; no state beyond the registry itself. Failure: an empty array or false; never throws.

#include <QByteArray>
#include <QString>

namespace Vorlyn {

// The program's key, SOFTWARE\Tarsek\Tarsek Music\ (with its trailing backslash), below
// HKEY_CURRENT_USER. VorlynSettings reads and writes the same key.
extern const QString kRegistryRoot;

namespace WindowsRegistry {

// The value's bytes; empty when the key or value is missing, the value is empty or unreadable.
QByteArray readRegistryValue(const QString& subKey, const QString& valueName);
// Stores `data` as a REG_BINARY value, creating the key (and its parents) when missing, so a
// fresh profile can keep its values; true when stored.
bool writeRegistryValue(const QString& subKey, const QString& valueName, const QByteArray& data);
// True when the value exists, an empty one included.
bool hasRegistryValue(const QString& subKey, const QString& valueName);
// True when the value existed and was deleted.
bool deleteRegistryValue(const QString& subKey, const QString& valueName);

}  // namespace WindowsRegistry
}  // namespace Vorlyn
