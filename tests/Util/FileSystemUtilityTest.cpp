#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <limits>
#include <optional>

#include "TempHomeAndLogLines.h"
#include "Util/src/FileSystemUtility.h"
#include "Util/src/Storage.h"
#include "platform/win32/Windows.h"

using namespace Vorlyn;
using FSU = Vorlyn::FileSystemUtility;

namespace {

// The fingerprint computed here from its definition, with OpenSSL rather than the toolkit's hash.
QString expectedFingerprint(const QByteArray& content, int skip) {
    const QByteArray hashed = content.mid(skip, 0x20000) + QByteArray::number(content.size());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(hashed.constData(), size_t(hashed.size()), digest, &length, EVP_md5(), nullptr);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

// An ID3 tag header whose first frame is PRIV with the given four size bytes, then `rest` bytes.
QByteArray privTagged(const QByteArray& sizeBytes, int rest) {
    QByteArray bytes = QByteArray("ID3\x03\x00\x00\x00\x00\x00\x00", 10) + "PRIV" + sizeBytes + QByteArray(2, '\0');
    for (int i = 0; i < rest; ++i)
        bytes += char('a' + i % 26);
    return bytes;
}

QByteArray sizeBytes(unsigned char a, unsigned char b, unsigned char c, unsigned char d) {
    const char bytes[] = {char(a), char(b), char(c), char(d)};
    return QByteArray(bytes, 4);
}

TEST(PrivFrameSkip, WidensSizeBytesAsSignedAndWraps) {
    const struct {
        const char* name;
        QByteArray head;
        int skip;
    } cases[] = {
        {"no tag", QByteArray("RIFF") + QByteArray(16, '\0'), 0},
        {"first frame not PRIV", QByteArray("ID3\x03\x00\x00\x00\x00\x00\x00", 10) + "TIT2" + QByteArray(6, '\0'), 0},
        {"PRIV later in the tag", QByteArray("ID3\x03\x00\x00\x00\x00\x00\x00\x00", 11) + "PRIV" + QByteArray(5, '\0'), 0},
        {"size 40", privTagged(sizeBytes(0, 0, 0, 0x28), 0), 60},
        {"size 0x01020304", privTagged(sizeBytes(1, 2, 3, 4), 0), 0x01020304 + 20},
        {"last byte 0x80", privTagged(sizeBytes(0, 0, 0, 0x80), 0), -108},
        {"third byte 0x81", privTagged(sizeBytes(0, 0, 0x81, 0x10), 0), -32476},
        {"wraps to 4", privTagged(sizeBytes(0xFF, 0xFF, 0xFF, 0xF0), 0), 4},
        {"wraps to 0", privTagged(sizeBytes(0xFF, 0xFF, 0xFF, 0xEC), 0), 0},
        {"two size bytes only", privTagged(sizeBytes(0, 1, 0, 0), 0).left(16), 21},
        {"no size bytes", privTagged(sizeBytes(0, 1, 0, 0), 0).left(14), 20},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FSU::GetPrivFrameSkip(c.head), c.skip) << c.name;
}

TEST(QueuePathKey, KeepsThePathAsTheFileSystemSpellsItDroppingOnlyDotsAndRepeatedSlashes) {
    const struct {
        const char* path;
        const char* key;
    } cases[] = {
        {"/Music/Song.MP3", "/Music/Song.MP3"},
        {"/music//a/./b.mp3", "/music/a/b.mp3"},
        {"/music/a/../b.mp3", "/music/a/../b.mp3"},
        {"/music/a/", "/music/a"},
        {"/music/C:\\x\\Y.mp3", "/music/C:\\x\\Y.mp3"},
        {"./a.mp3", "a.mp3"},
        {"//", "/"},
        {"./.", "."},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileSystemUtility::QueuePathKey(QString::fromUtf8(c.path)), QString::fromUtf8(c.key)) << c.path;
}

TEST(FileHash, IsTheMd5OfTheFirst128KiBAfterThePrivFrameAndTheSize) {
    QTemporaryDir dir;
    QByteArray large(300000, '\0');
    for (int i = 0; i < large.size(); ++i)
        large[i] = char(i * 7 % 251);
    const struct {
        const char* name;
        QByteArray content;
        int skip;
    } cases[] = {
        {"a.mp3", privTagged(sizeBytes(0, 0, 0, 0x28), 150), 60},
        {"b.MP3", privTagged(sizeBytes(0, 0, 0, 0x28), 150), 60},
        {"c.mp4", privTagged(sizeBytes(0, 0, 0, 0x28), 150), 0},
        {"short.mp3", privTagged(sizeBytes(0, 0, 0, 0x28), 10), 0},
        {"exactly.mp3", privTagged(sizeBytes(0, 0, 0, 0x28), 40), 0},
        {"wrapped.mp3", privTagged(sizeBytes(0xFF, 0xFF, 0xFF, 0xF0), 80), 4},
        {"signed.mp3", privTagged(sizeBytes(0, 0, 0, 0x80), 200), 0},
        {"large.flac", large, 0},
        {"large.mp3", privTagged(sizeBytes(0, 0, 0, 0x28), 0) + large, 60},
        // Frames that end at, and past, the first read's end: the skipped bytes are read again.
        {"near the edge.mp3", privTagged(sizeBytes(0, 0, 0x0F, 0x7F), 0) + large, 0x0F7F + 20},
        {"past the edge.mp3", privTagged(sizeBytes(0, 0, 0x10, 0), 0) + large, 0x1000 + 20},
        {"long frame.mp3", privTagged(sizeBytes(0, 0x01, 0, 0), 0) + large, 0x10000 + 20},
        {"frame as long as the file.mp3", privTagged(sizeBytes(0, 0x04, 0x93, 0xE0), 0) + large, 0},
        {"empty.m4a", QByteArray(), 0},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(c.name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.content);
        file.close();
        EXPECT_EQ(FSU::GetFileHash(path), expectedFingerprint(c.content, c.skip)) << c.name;
    }
    EXPECT_EQ(FSU::GetFileHash(dir.filePath("empty.m4a")), "cfcd208495d565ef66e7dff9f98764da") << "the MD5 of \"0\"";
    EXPECT_EQ(FSU::GetFileHash(dir.filePath("missing.mp3")), "");
    QDir(dir.path()).mkdir("folder.mp3");
    EXPECT_EQ(FSU::GetFileHash(dir.filePath("folder.mp3")), "") << "a folder is no file";

    // Same first 128 KiB, different sizes: different fingerprints.
    QFile longer(dir.filePath("longer.flac"));
    ASSERT_TRUE(longer.open(QIODevice::WriteOnly));
    longer.write(large + "tail");
    longer.close();
    EXPECT_NE(FSU::GetFileHash(dir.filePath("longer.flac")), FSU::GetFileHash(dir.filePath("large.flac")));
}

TEST(HashStringFnv1, MultipliesBeforeItXorsWholeUtf16Units) {
    const struct {
        QString text;
        const char* hash;
    } cases[] = {
        {"", "811c9dc5"},
        {"a", "50c5d7e"},  // no leading zero
        {"abc", "439c2f4b"},
        {"foobar", "31f0b262"},
        {"Tarsek Music", "1aff4f94"},
        {QString::fromUtf8("\xC3\xA9"), "50c5df6"},              // U+00E9
        {QString::fromUtf8("\xE2\x82\xAC"), "50c7db3"},          // U+20AC as one unit, not its UTF-8 bytes
        {QString::fromUtf8("\xF0\x9F\x8E\xB5"), "15b549ac"},     // a surrogate pair: two units
    };
    for (const auto& c : cases)
        EXPECT_EQ(::hashStringFnv1(c.text), c.hash) << c.text.toStdString();
}

class WritableProbe : public testing::Test {
protected:
    QString path(const QString& relative) const { return m_dir.filePath(relative); }
    QStringList entries() const {
        return QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }
    QTemporaryDir m_dir;
};

TEST_F(WritableProbe, AnExistingFolderIsProbedAndLeftAsItWas) {
    EXPECT_TRUE(FSU::DirectoryIsWritable(m_dir.path()));
    EXPECT_TRUE(entries().isEmpty());
}

TEST_F(WritableProbe, AMissingFolderIsMadeForTheProbeAndLeavesNoTrace) {
    Fixture::LineCatcher catcher;
    EXPECT_TRUE(FSU::DirectoryIsWritable(path("a/b/c")));
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_TRUE(catcher.any(" : I FileSystemUtility : directoryNotWritableDueToNotFound : "));
    EXPECT_TRUE(catcher.any("Path: " + path("a/b/c")));
}

TEST_F(WritableProbe, RemovesOnlyTheFoldersItMade) {
    ASSERT_TRUE(QDir().mkpath(path("empty/also empty")));
    EXPECT_TRUE(FSU::DirectoryIsWritable(path("empty/also empty/new/deeper")));
    EXPECT_TRUE(QDir(path("empty/also empty")).exists()) << "a folder that was there before stays, even empty";
    EXPECT_FALSE(QDir(path("empty/also empty/new")).exists());
}

TEST_F(WritableProbe, AFolderThatCannotBeMadeIsNotWritable) {
    QFile blocker(path("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.write("kept");
    blocker.close();
    EXPECT_FALSE(FSU::DirectoryIsWritable(path("file/sub")));
    EXPECT_EQ(entries(), QStringList{"file"});
    EXPECT_EQ(blocker.size(), 4);
}

TEST(ProtectedFolder, SystemFoldersAndTheApplicationFolderAreNeverProbed) {
    Fixture::TempHome home;
    ASSERT_TRUE(Storage::InitStorageLocations());
    const struct {
        QString path;
        bool isProtected;
    } cases[] = {
        {"/usr", true},
        {"/usr/share/music", true},
        {"/etc/x", true},
        {"/bin", true},
        {"/proc/self", true},
        {"/usrlocal/music", false},
        {"/USR/share", false},  // compared with its case
        {home.appFolder() + "/Data", true},
        {home.appFolder() + " Backup", false},
        {home.path() + "/Music", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FSU::IsProtectedFolder(c.path), c.isProtected) << c.path.toStdString();
        if (c.isProtected) {
            EXPECT_FALSE(FSU::DirectoryIsWritable(c.path)) << c.path.toStdString();
        }
    }
    EXPECT_FALSE(QDir(home.appFolder() + "/Data/x").exists());
    EXPECT_EQ(FSU::GetWindowsFolder(), "C:\\Windows\\");
}

TEST(UniqueFileName, TriesTenNamesSharingTheTimeDigits) {
    QTemporaryDir dir;
    constexpr qint64 now = 1700000000123;  // "loyw3v5n" in base 36
    const auto sequence = [](int start) {
        return [next = start]() mutable { return next++ % 36; };
    };
    const struct {
        const char* name;
        int taken;  // how many of the candidates exist before the call
        QString expected;
        int count;
    } cases[] = {
        {"first is free", 0, "013v5n.part", 1},
        {"tenth is free", 9, "ij3v5n.part", 10},
        {"all taken", 10, "", 11},
    };
    for (const auto& c : cases) {
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        auto digits = sequence(0);
        for (int i = 0; i < c.taken; ++i) {
            const char* alphabet = "0123456789abcdefghijklmnopqrstuvwxyz";
            const char first = alphabet[digits()];
            const char second = alphabet[digits()];
            QFile taken(dir.filePath(QStringLiteral("%1%2%3").arg(first).arg(second).arg("3v5n.part")));
            ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
        }
        Fixture::LineCatcher catcher;
        const QString found = FSU::UniqueFileName(dir.path(), "part", now, sequence(0));
        EXPECT_EQ(found, c.expected.isEmpty() ? QString() : dir.filePath(c.expected)) << c.name;
        EXPECT_TRUE(catcher.any(QStringLiteral(" : downloadFileCreateNumTries : count = %1 ").arg(c.count))) << c.name;
    }
    EXPECT_EQ(FSU::UniqueFileName(dir.path(), "", now, sequence(35)), dir.filePath("z03v5n")) << "no dot without extension";
    EXPECT_TRUE(QRegularExpression("/[0-9a-z]{6}\\.mp3$").match(FSU::UniqueFileName(dir.path(), "mp3")).hasMatch());
}

class FreeSpace : public testing::Test {
protected:
    // The volume answers `available` free bytes (nullopt: the query fails); asked paths are recorded.
    void answer(std::optional<uint64_t> available) {
        Win32::FactSources sources = Win32::factSources();
        sources.diskSpace = [this, available](const std::string& path) -> std::optional<Win32::DiskSpaceFacts> {
            m_asked = path;
            if (!available)
                return std::nullopt;
            return Win32::DiskSpaceFacts{*available, *available * 2, *available};
        };
        m_scope.emplace(std::move(sources));
    }
    std::optional<Win32::ScopedFactSources> m_scope;
    std::string m_asked;
};

TEST_F(FreeSpace, ComparesBytesNotWholeMebibytes) {
    constexpr uint64_t MiB = 1 << 20;
    const struct {
        std::optional<uint64_t> available;
        uint64_t wanted;
        uint64_t freeMB;
        bool enough;
    } cases[] = {
        {5 * MiB + MiB / 2, 5 * MiB + MiB / 2, 5, true},
        {5 * MiB + MiB / 2, 5 * MiB + MiB / 2 + 1, 5, false},
        {5 * MiB + MiB / 2, 5 * MiB + 3 * MiB / 4, 5, false},
        {0, 1048575, 0, false},
        {0, 0, 0, true},
        {std::nullopt, std::numeric_limits<uint64_t>::max(), std::numeric_limits<uint64_t>::max(), true},
    };
    for (const auto& c : cases) {
        answer(c.available);
        EXPECT_EQ(FSU::GetFreeDiskSpaceMB("/music/new/track.mp3"), c.freeMB);
        EXPECT_EQ(FSU::HasEnoughDiskSpace("/music/new/track.mp3", c.wanted), c.enough) << c.wanted;
        EXPECT_EQ(m_asked, "/music/new") << "the volume of the folder holding the path";
    }
}

TEST(FreeSpaceOfThisMachine, IsReportedForAnExistingFolder) {
    QTemporaryDir dir;
    const uint64_t megabytes = FSU::GetFreeDiskSpaceMB(dir.filePath("file"));
    EXPECT_NE(megabytes, std::numeric_limits<uint64_t>::max());
    EXPECT_TRUE(FSU::HasEnoughDiskSpace(dir.filePath("file"), 0));
}

}  // namespace
