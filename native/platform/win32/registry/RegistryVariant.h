#pragma once
// How a value of the per-user store looks to the toolkit's settings, and how a settings value is
// stored: the table of types in RegistrySettingsFormat.h. The store file is read back from disk,
// so a value's data may be anything: data that does not fit its type, and a "@Variant(...)"
// stream the toolkit cannot read whole (or whose counts claim more than can be allocated), read
// as the raw bytes (QByteArray).
// Thread: any; no state.

#include <QVariant>

#include <string>

#include "win32/registry/RegistryTree.h"

namespace Win32 {

QVariant settingsValueOf(const RegistryValue& value);
RegistryValue registryValueOf(std::wstring name, const QVariant& variant);

}  // namespace Win32
