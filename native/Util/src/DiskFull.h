#pragma once
// A disk that fills while the program runs: each write that fails for want of room (the local
// storage's files, a download's body, the log) reports it here, and the person is told once per
// run, by the teller the browser process installs at start. Other processes install none: their
// reports are dropped, and the browser's own writes meet the same disk. A report made before a
// teller is installed tells nobody and leaves the one telling of the run to a later report.
// Thread: any. The teller runs on the reporting thread, which may hold locks of its own (the log's,
// the store's): it must neither block nor log.

#include <QString>

#include <functional>

namespace Vorlyn {
namespace DiskFull {

// `path`: the file whose write the disk refused.
using Teller = std::function<void(const QString& path)>;

// Installs `teller` in place of the one before (null: none).
void setTeller(Teller teller);

// A write of `path` failed for want of room: calls the teller, the first time in the run that one
// is installed. True when this report called it.
bool report(const QString& path);

// Forgets that the person was told, so that the next report tells again: for tests.
void forgetTelling();

}  // namespace DiskFull
}  // namespace Vorlyn
