/*
 * Copies a file so that its target name never shows a half-written copy. The data goes to a
 * temporary file in the target's folder, gets the source's mode and times, and is then moved to
 * the final name. Errors from the system calls become Windows codes, with the fallback code
 * telling a failed read from a failed write. The public function checks and converts the names,
 * and gives the fault hook its chance before any file is touched.
 */
#include "win32/system/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "win32/base/ErrnoStatus.h"
#include "win32/base/LastError.h"
#include "win32/base/PosixFile.h"
#include "win32/base/WideText.h"
#include "win32/system/FactSources.h"

namespace {

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A missing file in an existing folder is "file not found"; a missing folder is "path not found".
LONG openError(int error, const std::string& path) {
    // The folder is looked up because ENOENT alone does not say whether the file or a folder above
    // it is missing.
    if (error == ENOENT && isFolder(Win32::folderOf(path))) return ERROR_FILE_NOT_FOUND;
    if (error == EISDIR) return ERROR_ACCESS_DENIED;
    return Win32::statusFromErrno(error, ERROR_READ_FAULT);
}

LONG moveError(int error) {
    if (error == EEXIST) return ERROR_FILE_EXISTS;
    if (error == EISDIR) return ERROR_ACCESS_DENIED;
    return Win32::statusFromErrno(error, ERROR_WRITE_FAULT);
}

// Copies what is left of `from` into `to`; 0 or the error code of the failing side.
LONG copyContents(int from, int to) {
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got == 0) return ERROR_SUCCESS;
        if (got < 0) {
            if (errno == EINTR) continue;
            return Win32::statusFromErrno(errno, ERROR_READ_FAULT);
        }
        // A write may take fewer bytes than asked, so the rest is offered again: of 100 bytes with
        // 60 taken, the next call starts at offset 60. An interrupted call is repeated without
        // moving on.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer + done, static_cast<size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR) continue;
                return Win32::statusFromErrno(errno, ERROR_WRITE_FAULT);
            }
            done += put;
        }
    }
}

// Writes the copy under a temporary name beside `target` and moves it into place.
LONG copyFile(const std::string& source, const std::string& target, bool failIfExists) {
    Win32::FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return openError(errno, source);
    struct stat from {};
    if (::fstat(in.get(), &from) != 0) return Win32::statusFromErrno(errno, ERROR_READ_FAULT);
    if (S_ISDIR(from.st_mode)) return ERROR_ACCESS_DENIED;

    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode)) return ERROR_ACCESS_DENIED;
        // The same device and inode mean one file under two names, such as a hard link or a
        // symbolic link. This is tested before failIfExists, so copying a file onto itself gives
        // the sharing error in both modes.
        if (existing.st_dev == from.st_dev && existing.st_ino == from.st_ino) return ERROR_SHARING_VIOLATION;
        if (failIfExists) return ERROR_FILE_EXISTS;
    }

    const std::string folder = Win32::folderOf(target);
    // The temporary must share the target's folder, since neither rename nor link works across
    // file systems. mkstemp writes the chosen name over the X characters in this string, which the
    // later steps then use.
    std::string temporary = folder + "/.copy-XXXXXX";
    Win32::FileDescriptor out(::mkstemp(temporary.data()));
    if (out.get() < 0) return openError(errno, temporary);
    LONG status = copyContents(in.get(), out.get());
    const timespec times[2] = {from.st_atim, from.st_mtim};
    // The order matters: times are set after the last write, which would otherwise change them
    // again, and the file is closed before it is moved so that a late write error still stops the
    // copy. The mask keeps the permission bits and drops the file type, so 0100644 becomes 0644.
    if (status == ERROR_SUCCESS && (::fchmod(out.get(), from.st_mode & 07777) != 0 || ::futimens(out.get(), times) != 0 ||
                                    !out.close())) {
        status = Win32::statusFromErrno(errno, ERROR_WRITE_FAULT);
    }
    if (status == ERROR_SUCCESS) {
        // Without replacing, a link puts the copy in place only while the name is free.
        const int moved = failIfExists ? ::link(temporary.c_str(), target.c_str())
                                       : ::rename(temporary.c_str(), target.c_str());
        // The earlier existence test can be outdated by now, but link fails with EEXIST if the
        // name has been taken since. A successful link leaves the file with two names, so the
        // temporary one is removed; rename leaves just one.
        if (moved != 0) status = moveError(errno);
        else if (failIfExists) ::unlink(temporary.c_str());
    }
    if (status != ERROR_SUCCESS) ::unlink(temporary.c_str());
    return status;
}

}  // namespace

BOOL CopyFileW(LPCWSTR existingFile, LPCWSTR newFile, BOOL failIfExists) {
    const std::wstring_view sourceText = Win32::viewOf(existingFile);
    const std::wstring_view targetText = Win32::viewOf(newFile);
    if (sourceText.empty() || targetText.empty()) return Win32::failWith(ERROR_INVALID_PARAMETER);
    // Runs before the UTF-8 conversion, so the hook sees the names as the caller spelt them, even
    // ones that would then be refused.
    if (const auto fault = Win32::ask(Win32::factSources().fileCopyFault, std::wstring(sourceText), std::wstring(targetText))) {
        return Win32::failWith(static_cast<LONG>(*fault));
    }
    const auto source = Win32::toUtf8(sourceText);
    const auto target = Win32::toUtf8(targetText);
    if (!source || !target) return Win32::failWith(ERROR_INVALID_NAME);
    const LONG status = copyFile(*source, *target, failIfExists != FALSE);
    if (status != ERROR_SUCCESS) return Win32::failWith(status);
    return TRUE;
}
