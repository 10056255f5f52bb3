#pragma once
// Reads of the machine-wide registry (HKEY_LOCAL_MACHINE) as the toolkit's native settings make
// them on Windows: a missing key or value is simply absent, nothing is logged. The program reads
// here what other software registered (media clients, installed components).
// Thread: any; no state.

#include <QString>
#include <QStringList>

namespace Vorlyn::MachineSettings {

// The names of the key's direct sub-keys; empty when the key is missing or cannot be listed.
QStringList childKeys(const QString& keyPath);
// The value as a boolean, as the toolkit converts a setting: a number is true unless 0, a text is
// true unless empty, "0" or "false" (any case); false when the key or value is missing.
bool boolValue(const QString& keyPath, const QString& valueName);

}  // namespace Vorlyn::MachineSettings
