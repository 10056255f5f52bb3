#pragma once
// The toolkit's settings (QSettings) over the HKEY_CURRENT_USER store, so that a settings object
// and the registry functions see the same keys and values. Open it as
//
//   QSettings settings(Win32::userRegistrySettingsFile(), Win32::userRegistrySettingsFormat());
//
// Each value of the store is one settings key: the key's path with "/" for "\", then "/" and the
// value's name; a key's default (unnamed) value is the name ".". Values whose key path or name
// holds "/", or whose name holds "\" or is ".", have no settings key: settings never see, change
// or remove them. The registry ignores case, the toolkit's settings do not: a settings key finds
// a value only when spelt as the value was first stored. Writes keep the stored spelling.
//
// Types, written -> stored -> read back:
//   QString -> REG_SZ -> QString           QByteArray -> REG_BINARY -> QByteArray
//   int, uint -> REG_DWORD -> int          qlonglong, qulonglong -> REG_QWORD -> qlonglong
//   bool -> REG_SZ "true"/"false" -> QString (toBool() reads it)
//   QStringList without empty texts -> REG_MULTI_SZ -> QStringList
//   anything else -> REG_BINARY "@Variant(" + the variant's data stream + ")" -> the variant
// Other registry types (REG_NONE and unknown ones, or data of a wrong size) read as QByteArray.
//
// A write replaces the file as a whole under the lock that the registry functions also take, so
// neither loses the other's changes; the file stays owner-only. When the store file is damaged a
// read fails (the settings' status becomes FormatError) and leaves it in place: only a writer,
// under the lock, sets it aside (as the first free of "<name>.bad", "<name>.bad-1", ...) and
// starts a fresh file; a damaged file is never overwritten.
// Thread: any; the toolkit's settings serialise their own use of the file.

#include <QSettings>
#include <QString>

namespace Win32 {

// Registered on first use.
QSettings::Format userRegistrySettingsFormat();

// The store file in force (Win32::userRegistryFile()); empty when the user has no home folder.
// Its folder is made owner-only first, since the toolkit makes a missing one open to all.
QString userRegistrySettingsFile();

}  // namespace Win32
