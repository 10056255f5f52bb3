#pragma once
// What a person is told when the disk fills while the program runs (DiskFull's teller in the browser
// process): one line on standard error, "tarsek-music: the disk is full: ...", and a desktop
// message box saying what cannot be kept and what to do, as the start tells a full disk. The box
// is shown from a thread of its own, so the write that met the full disk goes on at once: the
// program keeps running, and fails each write the disk refuses with its own reason. Without a
// display there is no box.
// Thread: any; returns without waiting for the box.

#include <QString>

namespace Vorlyn {

// `path`: the file whose write the disk refused.
void tellOfAFullDisk(const QString& path);

}  // namespace Vorlyn
