#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "ProcessSupport.h"
#include "Util/src/RuntimeFolder.h"

using namespace Vorlyn;

namespace {

mode_t modeOf(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

TEST(RuntimeFolder, IsAFolderOfThisUserThatNoOtherAccountCanTakeFirst) {
    Fixture::PrivateTempFolder temp;  // restores both variables afterwards
    const QString fallback = temp.path() + QStringLiteral("/tarsek-music-%1").arg(quint32(::getuid()), 0, 16);
    struct Case {
        const char* name;
        QString session;  // XDG_RUNTIME_DIR; empty: unset
        // Prepares the folders; false skips the case where it cannot be prepared.
        std::function<bool()> prepare;
        QString expected;
    };
    const QString session = temp.path() + "/session";
    const auto folderWithMode = [](const QString& path, mode_t mode) {
        return QDir().mkpath(path) && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
    };
    const Case cases[] = {
        {"the session's own runtime folder", session, [&] { return folderWithMode(session, 0700); }, session},
        {"no session folder: an owner-only folder under the temporary folder", "", [] { return true; }, fallback},
        {"a session folder others may write", session, [&] { return folderWithMode(session, 0777); }, fallback},
        {"a session folder that is not absolute", "relative/run", [] { return true; }, fallback},
        {"a file where the folder should be", "", [&] { return QFile(fallback).open(QIODevice::WriteOnly); },
         fallback + "-1"},
        {"a link planted where the folder should be", "", [&] {
             return folderWithMode(temp.path() + "/elsewhere", 0700) && QFile::link(temp.path() + "/elsewhere", fallback);
         }, fallback + "-1"},
        {"a folder of this user left open to others is closed", "", [&] { return folderWithMode(fallback, 0755); },
         fallback},
        {"a folder another account made first", "", [&] {
             // Only an administrator can make a folder for another account.
             return ::geteuid() == 0 && folderWithMode(fallback, 0755) &&
                    ::chown(QFile::encodeName(fallback).constData(), 65534, 65534) == 0;
         }, fallback + "-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(temp.path()).removeRecursively();
        QDir().mkpath(temp.path());
        if (!c.prepare()) {
            std::printf("not prepared here, skipped: %s\n", c.name);
            continue;
        }
        if (c.session.isEmpty())
            unsetenv("XDG_RUNTIME_DIR");
        else
            setenv("XDG_RUNTIME_DIR", QFile::encodeName(c.session).constData(), 1);

        EXPECT_EQ(userRuntimeFolder(), c.expected);
        EXPECT_EQ(modeOf(c.expected) & 077, 0u) << "nobody else may enter it";
        struct stat info {};
        ASSERT_EQ(::lstat(QFile::encodeName(c.expected).constData(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_uid, ::getuid());
    }
}

}  // namespace
