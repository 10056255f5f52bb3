#pragma once
// The program's small file-system services: whether a folder can take new files, free names for
// downloads, free space, and three formats other subsystems share exactly: the content fingerprint
// of a music file (reported as "md5"), the key a scan stores a file's path under, and the short
// hash of a text that playback logs in place of stream sources and cache keys.
// Thread: any; the functions keep no state. Failure: the empty text, false, or (free space) all
// bits set; nothing throws.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

namespace Vorlyn {

class FileSystemUtility {
public:
    // 32 lower-case hexadecimal digits: the MD5 of the file's first 128 KiB (after an MP3 file's
    // leading ID3 PRIV frame) followed by the file's size in decimal; empty when it cannot be read.
    static QString GetFileHash(const QString& path);
    // The bytes to skip at the start of a file whose first bytes are `head`: past an ID3 tag's
    // first frame when that frame is PRIV, else 0. The frame size's bytes are widened as signed
    // values and the sum wraps, exactly as fingerprints computed elsewhere do.
    static int GetPrivFrameSkip(const QByteArray& head);
    // Up to `bytes` bytes of the open file `fd` from `offset` into `into`, fewer only at the file's
    // end; -1 on a read error. Reads retried after a signal.
    static qint64 ReadAt(int fd, char* into, qint64 bytes, qint64 offset);

    // The key under which scans remember a file: `path` with every "/" turned into a backslash,
    // the form their stored tables are written with. A key, never a path to open.
    static QString NativePathKey(const QString& path);
    // The key the upload queue keeps a file under: the path as given or walked with only its "."
    // elements and repeated "/" dropped (and a trailing "/"). ".." is never collapsed, since a link
    // may stand before it, and case and backslashes stay, so the key is also the path that opens
    // the file. An empty path gives the empty text; a relative path of dots only gives ".".
    static QString QueuePathKey(const QString& path);

    // True when a file can be created in `folder`. A missing folder is made for the probe and
    // removed again (only the folders made for it); a protected folder is never probed.
    static bool DirectoryIsWritable(const QString& folder);
    // True when `path` begins (as text, with its case) with the application folder or a system
    // folder (/usr, /bin, /etc, ...), which the program never writes into.
    static bool IsProtectedFolder(const QString& path);
    // The system's Windows folder; this platform has none, so the answer is the fallback "C:\Windows\".
    static QString GetWindowsFolder();

    // A path in `folder` where nothing exists yet: two random base-36 digits, the last four base-36
    // digits of the time in milliseconds, then "." and `extension` unless it is empty. Tries ten
    // names; empty when all were taken.
    static QString UniqueFileName(const QString& folder, const QString& extension);
    // The same with the time and the random digits (each 0 to 35) given, so callers can repeat a run.
    static QString UniqueFileName(const QString& folder, const QString& extension, qint64 nowMs,
                                  const std::function<int()>& randomDigit);

    // Whole MiB free to this user on the volume of the folder holding `path`; all bits set when unknown.
    static uint64_t GetFreeDiskSpaceMB(const QString& path);
    // True when that volume has at least `bytes` free to this user, or when that is unknown.
    static bool HasEnoughDiskSpace(const QString& path, uint64_t bytes);
};

}  // namespace Vorlyn

// The 32-bit FNV-1 hash of the text's UTF-16 units (multiply, then XOR the whole unit), in
// lower-case hexadecimal without leading zeros: "" gives "811c9dc5", "abc" gives "439c2f4b".
// A global function, as every subsystem that writes it into a log record calls it.
QString hashStringFnv1(const QString& text);
