/*
 * Fingerprints files, turns paths into lookup keys, probes folders for writing, picks free names
 * and measures free space. Hashing opens the file once and reaches its bytes through ReadAt, while
 * GetPrivFrameSkip decides from the first bytes where the hashed range starts. The folder probe
 * asks the protected-folder check first, then creates what is missing and clears it away again.
 * Both disk-space answers come from one helper, and each treats an unknown result as plenty of
 * room. What stays between calls is a read buffer per thread and a fixed list of system folders.
 */
#include "Util/src/FileSystemUtility.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <optional>

#include "Util/src/LogStream.h"
#include "Util/src/Storage.h"
#include "platform/win32/system/SystemFacts.h"

namespace Vorlyn {

namespace {

// Only this much of a file takes part in its fingerprint, so large files hash as fast as small ones.
constexpr qint64 kHashedBytes = 0x20000;
// GetPrivFrameSkip needs nothing past byte 17: the frame name is at 10 to 13 and its size at 14 to
// 17.
constexpr int kPrivPeekBytes = 20;
constexpr qint64 kInlineSkipBytes = 4096;
constexpr int kUniqueNameTries = 10;
constexpr uint64_t kUnknownFreeSpace = std::numeric_limits<uint64_t>::max();

// Closes the descriptor on every return path. Create it only for a descriptor that opened, and do
// not copy it, since each copy would close the same number.
struct OpenFile {
    int fd;
    ~OpenFile() { ::close(fd); }
};

// The added slash keeps siblings apart: "/usr/x" is inside "/usr", but "/usrlocal" is not.
bool isInside(const QString& path, const QString& folder) {
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// Bytes free to this user on the volume of the folder holding `path`; nullopt when unknown.
std::optional<uint64_t> freeBytes(const QString& path) {
    const std::wstring folder = QFileInfo(path).absolutePath().toStdWString();
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr))
        return std::nullopt;
    return available.QuadPart;
}

}  // namespace

qint64 FileSystemUtility::ReadAt(int fd, char* into, qint64 bytes, qint64 offset) {
    qint64 done = 0;
    // pread may deliver less than asked, so the loop goes on until the request is met or the file
    // ends. It leaves the descriptor's own position alone, which lets GetFileHash read again from
    // another offset.
    while (done < bytes) {
        const ssize_t got = ::pread(fd, into + done, static_cast<size_t>(bytes - done), static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

QString FileSystemUtility::NativePathKey(const QString& path) {
    QString key = path;
    key.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return key;
}

QString FileSystemUtility::QueuePathKey(const QString& path) {
    if (path.isEmpty())
        return QString();
    QStringList kept;
    // For example "/a//./b/" keeps "a" and "b" and becomes "/a/b". The leading slash is lost in
    // the split, so it is put back below.
    for (const QString& element : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (element != QLatin1String("."))
            kept << element;
    }
    const bool absolute = path.startsWith(QLatin1Char('/'));
    if (kept.isEmpty())
        return absolute ? QStringLiteral("/") : QStringLiteral(".");
    return (absolute ? QStringLiteral("/") : QString()) + kept.join(QLatin1Char('/'));
}

QString FileSystemUtility::GetFileHash(const QString& path) {
    const QFileInfo info(path);
    const int fd = ::open(QFile::encodeName(info.absoluteFilePath()).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QString();
    const OpenFile closer{fd};
    struct stat status {};
    if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode))
        return QString();
    // Anything but a regular file counts as size 0, which also forces the skip below to 0.
    const qint64 size = S_ISREG(status.st_mode) ? static_cast<qint64>(status.st_size) : 0;
    const bool mp3 = info.suffix().compare(QLatin1String("mp3"), Qt::CaseInsensitive) == 0;
    // One buffer per thread for every file it hashes: a scan hashes thousands of files, and a fresh
    // buffer each time costs more in page faults than the hash. An MP3 file's leading frame is
    // usually short enough that the first read covers what the hash skips.
    thread_local std::unique_ptr<char[]> buffer(new char[kHashedBytes + kInlineSkipBytes]);
    qint64 read = ReadAt(fd, buffer.get(), mp3 ? kHashedBytes + kInlineSkipBytes : kHashedBytes, 0);
    if (read < 0)
        return QString();
    const char* hashed = buffer.get();
    if (mp3) {
        // fromRawData wraps the buffer without copying, so this view must not outlive it. A
        // negative skip turns into a huge unsigned number, such as -108 into 4294967188, and the
        // size check then normally resets it to 0.
        uint32_t skip = static_cast<uint32_t>(GetPrivFrameSkip(QByteArray::fromRawData(buffer.get(), static_cast<int>(std::min<qint64>(read, kPrivPeekBytes)))));
        if (skip >= static_cast<uint64_t>(size))
            skip = 0;
        // With a skip of 1000 and a full first read of 135168 bytes, 134168 remain and are cut to
        // 131072. The lower bound of 0 covers a file that shrank after fstat.
        if (skip <= kInlineSkipBytes) {
            hashed += skip;
            read = std::max<qint64>(std::min<qint64>(read - skip, kHashedBytes), 0);
        } else {
            // The skip goes past the spare 4096 bytes, so the buffer is refilled from the new
            // start. The first read's content is no longer needed.
            read = ReadAt(fd, buffer.get(), kHashedBytes, skip);
            if (read < 0)
                return QString();
        }
    }
    QCryptographicHash md5(QCryptographicHash::Md5);
    md5.addData(hashed, static_cast<int>(read));
    // The size separates files that share their hashed bytes but differ in length.
    md5.addData(QByteArray::number(size));
    return QString::fromLatin1(md5.result().toHex());
}

int FileSystemUtility::GetPrivFrameSkip(const QByteArray& head) {
    if (!head.startsWith("ID3") || head.indexOf("PRIV") != 10)
        return 0;
    uint32_t size = 0;
    for (int i = 0; i < 4 && 14 + i < head.size(); ++i) {
        // Each byte is widened as a signed value: a byte of 0x80 or more sets every bit above it.
        // Fingerprints stored elsewhere were computed this way, so it must not be "fixed".
        const auto widened = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(head[14 + i])));
        size = (size << 8) | widened;
    }
    // The 20 bytes are the tag header and the frame header, ten each. Size bytes 00 00 01 00 give
    // 256 + 20 = 276, while 00 00 00 80 widen to -128 and give -108.
    return static_cast<int32_t>(size + 20);
}

bool FileSystemUtility::DirectoryIsWritable(const QString& folder) {
    // Checked before anything touches the disk, so neither a probe file nor a missing folder is
    // created under a protected path.
    if (IsProtectedFolder(folder))
        return false;
    const QString absolute = QFileInfo(folder).absoluteFilePath();
    // The folders made for the probe, deepest first; only these are removed afterwards.
    QStringList created;
    if (!QDir(absolute).exists()) {
        VORLYN_LOG(Logging::Info, "FileSystemUtility").setEventName(QStringLiteral("directoryNotWritableDueToNotFound"))
            << "Path: " << absolute;
        // With only "/a" present, "/a/b/c" records "/a/b/c" and then "/a/b". That order matters
        // because rmdir removes only empty folders. A dangling link does not "exist", so the link
        // test is what stops the walk there.
        for (QString missing = absolute; !QFileInfo(missing).exists() && !QFileInfo(missing).isSymLink();) {
            created << missing;
            const QString parent = QFileInfo(missing).absolutePath();
            if (parent == missing)
                break;
            missing = parent;
        }
    }
    bool writable = false;
    if (QDir().mkpath(absolute)) {
        // The random name keeps the probe from meeting a file already in the folder, which opening
        // and removing would otherwise destroy.
        QFile probe(absolute + QLatin1Char('/') + QUuid::createUuid().toString());
        writable = probe.open(QIODevice::ReadWrite);
        if (writable) {
            probe.close();
            probe.remove();
        } else {
            VORLYN_LOG(Logging::Info, "FileSystemUtility")
                    .setEventName(QStringLiteral("directoryNotWritable"))
                    .addMetadata(QStringLiteral("error"), probe.errorString())
                << "Path: " << QFileInfo(probe).absoluteFilePath();
        }
    }
    // A folder someone else filled in the meantime is not empty and stays.
    for (const QString& made : created)
        QDir().rmdir(made);
    return writable;
}

bool FileSystemUtility::IsProtectedFolder(const QString& path) {
    static const QStringList systemFolders = {
        QStringLiteral("/bin"),   QStringLiteral("/boot"),  QStringLiteral("/dev"),    QStringLiteral("/etc"),
        QStringLiteral("/lib"),   QStringLiteral("/lib32"), QStringLiteral("/lib64"),  QStringLiteral("/libx32"),
        QStringLiteral("/proc"),  QStringLiteral("/sbin"),  QStringLiteral("/sys"),    QStringLiteral("/usr"),
    };
    const QString appFolder = Storage::GetAppDataLocation();
    // Without the empty test, an unknown application folder would compare against "/" alone and
    // make every absolute path protected.
    if (!appFolder.isEmpty() && isInside(path, appFolder))
        return true;
    for (const QString& folder : systemFolders) {
        if (isInside(path, folder))
            return true;
    }
    return false;
}

QString FileSystemUtility::GetWindowsFolder() {
    return QStringLiteral("C:\\Windows\\");
}

QString FileSystemUtility::UniqueFileName(const QString& folder, const QString& extension) {
    return UniqueFileName(folder, extension, QDateTime::currentMSecsSinceEpoch(),
                          [] { return static_cast<int>(QRandomGenerator::global()->bounded(36)); });
}

QString FileSystemUtility::UniqueFileName(const QString& folder, const QString& extension, qint64 nowMs,
                                          const std::function<int()>& randomDigit) {
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    // Four base-36 digits repeat after 1679616 ms, about 28 minutes, so the random digits and the
    // existence check are needed as well.
    const QString time = QString::number(nowMs, 36).right(4);
    QString found;
    int tries = 1;
    for (; tries <= kUniqueNameTries; ++tries) {
        QString name;
        // The double remainder keeps the index within 0 to 35 for any int the callback returns; -1
        // becomes 35.
        name += QLatin1Char(digits[((randomDigit() % 36) + 36) % 36]);
        name += QLatin1Char(digits[((randomDigit() % 36) + 36) % 36]);
        name += time;
        if (!extension.isEmpty())
            name += QLatin1Char('.') + extension;
        const QString path = folder + QLatin1Char('/') + name;
        VORLYN_LOG(Logging::Debug, "FileSystemUtility") << "name " << path << " tries " << tries;
        const QFileInfo candidate(path);
        // exists() follows links and is false for a dangling one, so a link is tested separately
        // and counts as taken.
        if (!candidate.exists() && !candidate.isSymLink()) {
            found = path;
            break;
        }
    }
    // After ten failures the loop has already advanced the counter, so a count of 11 means that no
    // name was free.
    VORLYN_LOG(Logging::Info, "FileSystemUtility")
        .setEventName(QStringLiteral("downloadFileCreateNumTries"))
        .addMetadata(QStringLiteral("count"), tries);
    return found;
}

uint64_t FileSystemUtility::GetFreeDiskSpaceMB(const QString& path) {
    const auto bytes = freeBytes(path);
    return bytes ? *bytes >> 20 : kUnknownFreeSpace;
}

bool FileSystemUtility::HasEnoughDiskSpace(const QString& path, uint64_t bytes) {
    // Compared in bytes: in whole MiB a request of up to a MiB more than is free would pass.
    const auto available = freeBytes(path);
    return !available || *available >= bytes;
}

}  // namespace Vorlyn

QString hashStringFnv1(const QString& text) {
    // Unsigned arithmetic wraps at 32 bits, which the hash relies on. For "a" the product is
    // 050c5d1f, and XOR with 61 gives 050c5d7e, returned as "50c5d7e".
    uint32_t hash = 0x811C9DC5u;
    for (const QChar unit : text) {
        hash *= 0x01000193u;
        hash ^= unit.unicode();
    }
    return QString::number(hash, 16);
}
