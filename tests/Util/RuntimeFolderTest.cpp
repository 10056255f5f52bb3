#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "ProcessSupport.h"
#include "TempHomeAndLogLines.h"
#include "Util/src/RuntimeFolder.h"

using namespace Vorlyn;

namespace {

mode_t modeOf(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// The name of the fallback folder: one per machine.
QString machineFolderName() {
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return QStringLiteral("tarsek-music-runtime-") + QString::fromLatin1(name);
}

TEST(RuntimeFolder, IsAFolderOfThisUserThatNoOtherAccountCanTakeFirst) {
    Fixture::PrivateTempFolder temp;  // restores TMPDIR and XDG_RUNTIME_DIR afterwards
    const QByteArray previousCache = qgetenv("XDG_CACHE_HOME");
    const QByteArray previousHome = qgetenv("HOME");
    const QString cache = temp.path() + "/cache";
    const QString home = temp.path() + "/home";
    const QString fallback = cache + "/" + machineFolderName();
    const QString homeFallback = home + "/.cache/" + machineFolderName();
    struct Case {
        const char* name;
        QString session;  // XDG_RUNTIME_DIR; empty: unset
        QString cacheVariable;  // XDG_CACHE_HOME; empty: unset
        // Prepares the folders; false skips the case where it cannot be prepared.
        std::function<bool()> prepare;
        QString expected;  // empty: refused, logged
    };
    const QString session = temp.path() + "/session";
    const auto folderWithMode = [](const QString& path, mode_t mode) {
        return QDir().mkpath(path) && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
    };
    const auto nothing = [] { return true; };
    const Case cases[] = {
        {"the session's own runtime folder", session, cache, [&] { return folderWithMode(session, 0700); }, session},
        {"no session folder: an owner-only folder in the cache folder", "", cache, nothing, fallback},
        {"a session folder others may write", session, cache, [&] { return folderWithMode(session, 0777); }, fallback},
        {"a session folder that is not absolute", "relative/run", cache, nothing, fallback},
        {"no cache folder named: the one in the home folder", "", "", nothing, homeFallback},
        {"a cache folder that is not absolute", "", "relative/cache", nothing, homeFallback},
        // Every name another account could make first in the shared temporary folder changes nothing.
        {"names taken in the temporary folder", "", cache,
         [&] {
             const QString stem = temp.path() + QStringLiteral("/tarsek-music-%1").arg(quint32(::getuid()), 0, 16);
             for (int i = 0; i < 8; ++i)
                 if (!QFile(i == 0 ? stem : stem + "-" + QString::number(i)).open(QIODevice::WriteOnly))
                     return false;
             return true;
         },
         fallback},
        {"a folder of this user left open to others is closed", "", cache, [&] { return folderWithMode(fallback, 0755); },
         fallback},
        {"a file where the folder should be", "", cache,
         [&] { return QDir().mkpath(cache) && QFile(fallback).open(QIODevice::WriteOnly); }, ""},
        {"a link planted where the folder should be", "", cache,
         [&] {
             return folderWithMode(temp.path() + "/elsewhere", 0700) && QDir().mkpath(cache) &&
                    QFile::link(temp.path() + "/elsewhere", fallback);
         },
         ""},
        {"a cache folder others may write", "", cache, [&] { return folderWithMode(cache, 0777); }, ""},
        {"a folder another account made first", "", cache,
         [&] {
             // Only an administrator can make a folder for another account.
             return ::geteuid() == 0 && folderWithMode(fallback, 0755) &&
                    ::chown(QFile::encodeName(fallback).constData(), 65534, 65534) == 0;
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(temp.path()).removeRecursively();
        QDir().mkpath(temp.path());
        if (!c.prepare()) {
            std::printf("not prepared here, skipped: %s\n", c.name);
            continue;
        }
        const auto setOrUnset = [](const char* variable, const QString& value) {
            if (value.isEmpty())
                unsetenv(variable);
            else
                setenv(variable, QFile::encodeName(value).constData(), 1);
        };
        setOrUnset("XDG_RUNTIME_DIR", c.session);
        setOrUnset("XDG_CACHE_HOME", c.cacheVariable);
        setenv("HOME", QFile::encodeName(home).constData(), 1);

        Fixture::LineCatcher log;
        EXPECT_EQ(userRuntimeFolder(), c.expected);
        if (c.expected.isEmpty()) {
            EXPECT_EQ(log.lines.filter(" : E RuntimeFolder : runtimeFolderUnavailable : ").size(), 1)
                << log.lines.join('\n').toStdString();
            EXPECT_EQ(log.lines.filter(" : W RuntimeFolder : runtimeFolderRefused : ").size(), 1);
            continue;
        }
        EXPECT_EQ(modeOf(c.expected) & 077, 0u) << "nobody else may enter it";
        struct stat info {};
        ASSERT_EQ(::lstat(QFile::encodeName(c.expected).constData(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_uid, ::getuid());
    }
    const auto restore = [](const char* variable, const QByteArray& value) {
        if (value.isNull())
            unsetenv(variable);
        else
            setenv(variable, value.constData(), 1);
    };
    restore("XDG_CACHE_HOME", previousCache);
    restore("HOME", previousHome);
}

}  // namespace
