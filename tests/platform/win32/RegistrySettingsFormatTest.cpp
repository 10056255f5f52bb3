/*
 * Checks that one registry store file can be shared by two ways in: Qt's QSettings through a
 * custom format, and the Win32 registry functions. The fixture points both at a file in a
 * temporary folder, and its helpers write through one side so that a test can read through the
 * other. The tests cover how types map, values that have no settings form, changes made behind a
 * settings object's back, file permissions, damaged stores and concurrent writers. The store's
 * path is shared state set before a test and reset after it, so tests of this fixture must not run
 * side by side in one process.
 */
#include <gtest/gtest.h>

#include <fcntl.h>

#include <QDataStream>
#include <QRect>
#include <QSettings>
#include <QStringList>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FactSourcesAndFiles.h"
#include "support/SmallFileSystem.h"
#include "win32/Windows.h"
#include "win32/registry/HiveFile.h"
#include "win32/registry/RegistrySettingsFormat.h"

namespace {

constexpr const wchar_t* programKey = L"SOFTWARE\\Tarsek\\Tarsek Music";
// The same key as programKey, written as a settings group. The trailing slash lets a value name be
// appended directly, and the two constants must change together or the two sides look at different
// keys.
const QString programGroup = QStringLiteral("SOFTWARE/Tarsek/Tarsek Music/");

// Copies the units as they lie in memory, so the byte count depends on the size of wchar_t. No
// terminator is added: callers that want one count it in the string's length, as in
// std::wstring(L"false", 6).
std::vector<BYTE> wideBytes(const std::wstring& units) {
    const auto* begin = reinterpret_cast<const BYTE*>(units.data());
    return std::vector<BYTE>(begin, begin + units.size() * sizeof(wchar_t));
}

// Gives the number's bytes in the machine's own order. Callers name T explicitly because it fixes
// the width: numberBytes<int32_t>(7) is four bytes, whatever the type of the literal.
template <class T>
std::vector<BYTE> numberBytes(T number) {
    std::vector<BYTE> bytes(sizeof number);
    std::memcpy(bytes.data(), &number, sizeof number);
    return bytes;
}

// GoogleTest builds a new fixture object for every test, so each one starts with its own folder
// and no store. SetUp names the store file but creates neither it nor its folder; a test that
// writes the file by hand has to create the folder first.
class RegistrySettings : public testing::Test {
protected:
    void SetUp() override { Win32::setUserRegistryFile(storeFile()); }
    // The handle count turns a key left open by a test, or by the settings format itself, into a
    // failure of the test that leaked it.
    void TearDown() override {
        Win32::setUserRegistryFile("");
        EXPECT_EQ(Win32::openRegistryHandleCount(), 0u);
    }

    std::string storeFolder() const { return folder_.file("config/Tarsek"); }
    std::string storeFile() const { return storeFolder() + "/registry"; }
    // setValue changes only the object's memory, so sync must come before status for the result to
    // tell whether the file was written.
    QSettings::Status write(const QString& key, const QVariant& value) {
        QSettings settings(Win32::userRegistrySettingsFile(), Win32::userRegistrySettingsFormat());
        settings.setValue(key, value);
        settings.sync();
        return settings.status();
    }
    // Uses a new settings object for every read, so no unsaved change of another test step is
    // carried along by the object. A missing key gives an invalid QVariant.
    QVariant read(const QString& key) {
        QSettings settings(Win32::userRegistrySettingsFile(), Win32::userRegistrySettingsFormat());
        return settings.value(key);
    }
    // Creates the key when it is missing and opens it otherwise, so tests need no separate setup
    // for it. The size passed on is in bytes, and the bytes are stored unchecked, which lets tests
    // plant data that does not fit its type. Returns the status of the first call that fails.
    LSTATUS regSet(const wchar_t* name, DWORD type, const std::vector<BYTE>& data) {
        HKEY key = nullptr;
        LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, programKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
        if (status != ERROR_SUCCESS) return status;
        status = RegSetValueExW(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
        RegCloseKey(key);
        return status;
    }
    // Asks twice: the first query passes no buffer and learns the size, the second fills data,
    // which was resized to match. If the key or value is missing, data keeps its earlier content,
    // so check the status before looking at it. The key is closed whether or not the queries
    // succeed.
    LSTATUS regGet(const wchar_t* name, DWORD* type, std::vector<BYTE>* data) {
        HKEY key = nullptr;
        LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, programKey, 0, KEY_READ, &key);
        if (status != ERROR_SUCCESS) return status;
        DWORD size = 0;
        status = RegQueryValueExW(key, name, nullptr, type, nullptr, &size);
        if (status == ERROR_SUCCESS) {
            data->assign(size, 0);
            status = RegQueryValueExW(key, name, nullptr, type, data->data(), &size);
        }
        RegCloseKey(key);
        return status;
    }

    // A member rather than a local of SetUp, so the folder still exists while the test body and
    // TearDown run.
    Win32Test::TemporaryFolder folder_;
};

// Builds the bytes expected for a value that has no registry type of its own: a QDataStream image
// of the QVariant inside a text wrapper. The stream version is pinned because the same value can
// be laid out differently under another version, and the comparison is byte for byte.
QByteArray variantStream(const QVariant& value) {
    QByteArray stream;
    QDataStream out(&stream, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_15);
    out << value;
    return "@Variant(" + stream + ")";
}

// Writes all cases through the settings first, then checks each one twice: its raw type and bytes
// through the registry functions, and its value through a new settings object.
TEST_F(RegistrySettings, EachTypeIsStoredAsItsRegistryTypeAndReadsBack) {
    const QRect rect(1, 2, 30, 40);
    // Some cases do not come back as they went in. 4000000000u returns as the signed number with
    // the same 32 bits, 4000000000 - 4294967296 = -294967296, and a bool returns as text. A list
    // holding an empty string cannot be REG_MULTI_SZ, where an empty string marks the end, so it
    // is stored as a variant stream.
    const struct {
        const wchar_t* name;
        QVariant written;
        DWORD type;
        // Text includes its terminator: where the note symbol is one wchar_t, the count 5 is four
        // characters plus the zero. Empty bytes on a REG_BINARY case mean "compare with
        // variantStream", except for a QByteArray, where they mean an empty value.
        std::vector<BYTE> stored;
        QVariant readBack;
    } cases[] = {
        {L"Text", QStringLiteral("h\u00e9 \U0001F3B5"), REG_SZ, wideBytes(std::wstring(L"h\u00e9 \U0001F3B5", 5)),
         QStringLiteral("h\u00e9 \U0001F3B5")},
        {L"EmptyText", QString(), REG_SZ, wideBytes(std::wstring(1, L'\0')), QString()},
        {L"Flag", QByteArray("1"), REG_BINARY, {'1'}, QByteArray("1")},
        {L"Nothing", QByteArray(), REG_BINARY, {}, QByteArray()},
        {L"Left", -100, REG_DWORD, numberBytes<int32_t>(-100), -100},
        {L"Unsigned", 4000000000u, REG_DWORD, numberBytes<uint32_t>(4000000000u), int32_t(4000000000u)},
        {L"Big", qlonglong(0x0123456789ABCDEF), REG_QWORD, numberBytes<int64_t>(0x0123456789ABCDEF), qlonglong(0x0123456789ABCDEF)},
        {L"gpuEnabled", false, REG_SZ, wideBytes(std::wstring(L"false", 6)), QStringLiteral("false")},
        {L"List", QStringList{"a", "bc"}, REG_MULTI_SZ, wideBytes(std::wstring(L"a\0bc\0\0", 6)), QStringList{"a", "bc"}},
        {L"ListWithEmpty", QStringList{"a", "", "b"}, REG_BINARY, {}, QStringList{"a", "", "b"}},
        {L"Rect", rect, REG_BINARY, {}, rect},
        {L"Ratio", 0.25, REG_BINARY, {}, 0.25},
    };
    for (const auto& c : cases) ASSERT_EQ(write(programGroup + QString::fromWCharArray(c.name), c.written), QSettings::NoError);

    // The toolkit keeps what it wrote until the file changes; a change makes it read the file
    // afresh, as a new process would.
    ASSERT_EQ(regSet(L"Touched", REG_BINARY, {'t'}), ERROR_SUCCESS);
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromWCharArray(c.name).toStdString());
        DWORD type = 0;
        std::vector<BYTE> data;
        ASSERT_EQ(regGet(c.name, &type, &data), ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
        // The QByteArray test keeps the case "Nothing" out of this branch; its stored data really
        // is expected to be empty.
        if (c.type == REG_BINARY && c.stored.empty() && c.written.userType() != QMetaType::QByteArray) {
            const QByteArray expected = variantStream(c.written);
            EXPECT_EQ(data, std::vector<BYTE>(expected.begin(), expected.end()));
        } else {
            EXPECT_EQ(data, c.stored);
        }
        const QVariant back = read(programGroup + QString::fromWCharArray(c.name));
        // QVariant can call values of different types equal, such as an int and a long long, so
        // the type is checked on its own.
        EXPECT_EQ(back.userType(), c.readBack.userType());
        EXPECT_EQ(back, c.readBack);
    }
    // QVariant turns the text "false" into the bool false, so callers that use toBool still get
    // their flag back although it is stored as text.
    EXPECT_TRUE(read(programGroup + "gpuEnabled").toBool() == false);
}

// A variant stream whose list count claims more items than can be allocated: the toolkit sizes
// the list before it reads an item.
QByteArray forgedList(QMetaType::Type type, quint32 count) {
    QByteArray stream;
    QDataStream out(&stream, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_15);
    // The order QDataStream uses for a variant: type id, null flag, then the list's own count.
    // Nothing follows, so 0x7FFFFFFF claims over two thousand million items in a stream of 4 + 1 +
    // 4 = 9 bytes.
    out << quint32(type) << qint8(0) << count;
    return "@Variant(" + stream + ")";
}

// The last two cases start from a good stream. Cutting three characters removes the closing
// bracket and two payload bytes before the bracket is put back, so the stream ends too early.
// Inserting "x" leaves one byte over after a complete value. Both must be refused like the forged
// counts and come back whole, wrapper included.
TEST_F(RegistrySettings, AValueTheToolkitCannotReadReadsAsItsBytes) {
    const QByteArray whole = variantStream(QVariantList{1, QStringLiteral("two")});
    const QByteArray cases[] = {
        forgedList(QMetaType::QVariantList, 0x7FFFFFFF),
        forgedList(QMetaType::QStringList, 0x10000000),
        forgedList(QMetaType::QByteArrayList, 0xFFFFFFF0),
        whole.left(whole.size() - 3) + ")",
        whole.left(whole.size() - 1) + "x)",
    };
    // A healthy neighbour, read again after every damaged value, shows that one bad value does not
    // spoil the rest of the store.
    ASSERT_EQ(regSet(L"Left", REG_DWORD, numberBytes<int32_t>(7)), ERROR_SUCCESS);
    for (const QByteArray& bytes : cases) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        ASSERT_EQ(regSet(L"Damaged", REG_BINARY, std::vector<BYTE>(bytes.begin(), bytes.end())), ERROR_SUCCESS);
        const QVariant damaged = read(programGroup + "Damaged");
        EXPECT_EQ(damaged.userType(), QMetaType::QByteArray);
        EXPECT_EQ(damaged.toByteArray(), bytes);
        EXPECT_EQ(read(programGroup + "Left"), QVariant(7));
    }
}

TEST_F(RegistrySettings, ValuesOfTheRegistryFunctionsAreSeenUnderTheirKeyPath) {
    ASSERT_EQ(regSet(L"BackgroundHelperEnabled", REG_BINARY, {'1'}), ERROR_SUCCESS);
    // The empty name is the key's default value, which the settings show under the name ".". The
    // terminator is the eighth unit and is not part of the text read back.
    ASSERT_EQ(regSet(L"", REG_SZ, wideBytes(std::wstring(L"default", 8))), ERROR_SUCCESS);
    // Three bytes are no whole number of wide characters, and the two bytes below are too few for
    // a REG_DWORD. Both must come back as plain bytes rather than be cut, padded or lost.
    ASSERT_EQ(regSet(L"Odd size text", REG_SZ, {1, 2, 3}), ERROR_SUCCESS);
    ASSERT_EQ(regSet(L"Odd size dword", REG_DWORD, {1, 2}), ERROR_SUCCESS);
    ASSERT_EQ(regSet(L"with/slash", REG_BINARY, {'x'}), ERROR_SUCCESS);
    // Has the wrapper of a variant stream, but its single payload byte cannot hold even a type id.
    ASSERT_EQ(regSet(L"Fake variant", REG_BINARY, {'@', 'V', 'a', 'r', 'i', 'a', 'n', 't', '(', 0xFF, ')'}), ERROR_SUCCESS);

    QSettings settings(Win32::userRegistrySettingsFile(), Win32::userRegistrySettingsFormat());
    settings.beginGroup(programGroup);
    EXPECT_EQ(settings.value("BackgroundHelperEnabled"), QVariant(QByteArray("1")));
    EXPECT_EQ(settings.value("."), QVariant(QStringLiteral("default")));
    EXPECT_EQ(settings.value("Odd size text"), QVariant(QByteArray("\x01\x02\x03", 3)));
    EXPECT_EQ(settings.value("Odd size dword"), QVariant(QByteArray("\x01\x02", 2)));
    EXPECT_EQ(settings.value("Fake variant"), QVariant(QByteArray("@Variant(\xFF)")));
    // Six values were stored and five are listed: the slash separates groups in a settings key, so
    // "with/slash" cannot be told from a value "slash" in a group "with".
    EXPECT_EQ(settings.childKeys().size(), 5) << "a value named with a slash has no settings key";
    EXPECT_EQ(settings.status(), QSettings::NoError);
}

// A value the registry functions change to another of the same size, right after a settings
// object read the file, must still be seen by the next settings object, even when both files
// fall in the same millisecond (as they do on a memory file system).
TEST_F(RegistrySettings, ARewriteOfTheSameSizeIsSeenAtOnce) {
    const Win32Test::TemporaryFolder memory(std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : folder_.path());
    Win32::setUserRegistryFile(memory.file("registry"));
    for (int i = 0; i < 100; ++i) {
        // Alternates between '0' and '1', so a stale read always shows the wrong flag. Repeating
        // it makes it likely that some rewrites share a timestamp with the one before.
        const char flag = i % 2 ? '1' : '0';
        ASSERT_EQ(regSet(L"BackgroundHelperEnabled", REG_BINARY, {BYTE(flag)}), ERROR_SUCCESS);
        ASSERT_EQ(read(programGroup + "BackgroundHelperEnabled"), QVariant(QByteArray(1, flag))) << "rewrite " << i;
    }
}

TEST_F(RegistrySettings, SettingsWritesKeepWhatTheyDoNotKnowAndRemoveOnlyWhatTheyRemoved) {
    ASSERT_EQ(regSet(L"Credential", REG_BINARY, {0, 1, 2}), ERROR_SUCCESS);
    ASSERT_EQ(regSet(L"with/slash", REG_BINARY, {'x'}), ERROR_SUCCESS);
    ASSERT_EQ(regSet(L"Gone", REG_BINARY, {'g'}), ERROR_SUCCESS);
    {
        // There is no sync here: the destructor writes the pending changes, so this block must end
        // before the registry functions look at the file.
        QSettings settings(Win32::userRegistrySettingsFile(), Win32::userRegistrySettingsFormat());
        settings.setValue(programGroup + "last_used_locale", QStringLiteral("de_DE"));
        settings.setValue("SOFTWARE/Other/Value", 7);
        settings.remove(programGroup + "Gone");
    }
    DWORD type = 0;
    std::vector<BYTE> data;
    EXPECT_EQ(regGet(L"Credential", &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(data, (std::vector<BYTE>{0, 1, 2}));
    // The settings cannot show this value under a key, yet their rewrite of the whole file must
    // carry it over.
    EXPECT_EQ(regGet(L"with/slash", &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(regGet(L"Gone", &type, &data), ERROR_FILE_NOT_FOUND);
    // Asked for in capitals though written in lower case, because registry names ignore case; the
    // lower-case path "software\\other" below checks the same for keys.
    EXPECT_EQ(regGet(L"LAST_USED_LOCALE", &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);

    HKEY other = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"software\\other", 0, KEY_READ, &other), ERROR_SUCCESS);
    DWORD number = 0;
    DWORD size = sizeof number;
    EXPECT_EQ(RegQueryValueExW(other, L"Value", nullptr, &type, reinterpret_cast<BYTE*>(&number), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(number, 7u);
    RegCloseKey(other);
}

// The toolkit notices a changed file only by its size and millisecond. A registry write it has not
// noticed must survive its next write: the unchanged value keeps the registry's, the added one stays.
TEST_F(RegistrySettings, ASettingsWriteKeepsRegistryChangesItHasNotNoticed) {
    ASSERT_EQ(regSet(L"Flag", REG_BINARY, {'0'}), ERROR_SUCCESS);
    QSettings settings(Win32::userRegistrySettingsFile(), Win32::userRegistrySettingsFormat());
    // This read makes the object load the file, so it now holds '0' and would write that back if
    // it trusted its own copy.
    ASSERT_EQ(settings.value(programGroup + "Flag"), QVariant(QByteArray("0")));

    // Same size, and the file's time put back: the settings object cannot see the change.
    struct stat before {};
    ASSERT_EQ(::stat(storeFile().c_str(), &before), 0);
    ASSERT_EQ(regSet(L"Flag", REG_BINARY, {'1'}), ERROR_SUCCESS);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, storeFile().c_str(), times, 0), 0);

    // A change to a different value forces a rewrite of the file while Flag is still stale in the
    // object.
    settings.setValue(programGroup + "Other", 5);
    settings.sync();
    ASSERT_EQ(settings.status(), QSettings::NoError);
    DWORD type = 0;
    std::vector<BYTE> data;
    EXPECT_EQ(regGet(L"Flag", &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(data, (std::vector<BYTE>{'1'}));
    EXPECT_EQ(regGet(L"Other", &type, &data), ERROR_SUCCESS);
}

TEST_F(RegistrySettings, AFreshProfileGetsAnOwnerOnlyStoreAndNoLeftovers) {
    // With no mask, the modes checked below are those the store asks for itself. A stricter mask
    // of the user running the test could otherwise hide modes that are too open.
    const mode_t previousMask = umask(0);
    const QSettings::Status status = write(programGroup + "gpuEnabled", true);
    // The mask belongs to the whole process, so it is put back before an assertion can leave the
    // test.
    umask(previousMask);
    ASSERT_EQ(status, QSettings::NoError);

    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(storeFolder())) names.insert(entry.path().filename().string());
    // Comparing the whole set makes a stray temporary or lock file fail the test.
    EXPECT_EQ(names, std::set<std::string>{"registry"});
    struct stat st {};
    ASSERT_EQ(stat(storeFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(storeFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // An existing store keeps its permissions when the settings replace it.
    ASSERT_EQ(write(programGroup + "gpuEnabled", false), QSettings::NoError);
    ASSERT_EQ(stat(storeFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(RegistrySettings, ADamagedStoreIsReportedAndSetAsideByTheNextWrite) {
    std::filesystem::create_directories(storeFolder());
    // The name for the set-aside copy is already taken, so the next write has to replace this
    // older copy.
    Win32Test::writeText(storeFile() + ".bad", "an earlier damaged copy");
    const std::string damage = "TarsekRegistry 1\nkey \nvalue 3 31";
    Win32Test::writeText(storeFile(), damage);
    {
        QSettings settings(Win32::userRegistrySettingsFile(), Win32::userRegistrySettingsFormat());
        EXPECT_EQ(settings.status(), QSettings::FormatError);
        // A reader holds no lock, so it leaves the file where it is for a writer to set aside.
        EXPECT_EQ(Win32Test::readText(storeFile()), damage);
        // Only remembered here; the write, and with it the move of the damaged file, comes when
        // the object is destroyed at the end of the block.
        settings.setValue(programGroup + "gpuEnabled", true);
    }
    EXPECT_EQ(read(programGroup + "gpuEnabled").toBool(), true);
    EXPECT_EQ(Win32Test::readText(storeFile() + ".bad"), damage) << "the newest damaged copy is kept";
}

TEST_F(RegistrySettings, ADamagedStoreThatCannotBeSetAsideIsNeverOverwritten) {
    std::filesystem::create_directories(storeFolder());
    // A file system mounted where the copy goes: nothing is moved onto it, nor is it removed.
    Vorlyn::Fixture::SmallFileSystem occupied(storeFile() + ".bad", "64k");
    ASSERT_TRUE(occupied.problem().empty()) << occupied.problem();
    const std::string damage = "not a store";
    Win32Test::writeText(storeFile(), damage);
    {
        QSettings settings(Win32::userRegistrySettingsFile(), Win32::userRegistrySettingsFormat());
        EXPECT_EQ(settings.status(), QSettings::FormatError);
        settings.setValue(programGroup + "gpuEnabled", true);
        // Forces the write attempt now, so that the status below reflects it and not just the
        // failed load.
        settings.sync();
        EXPECT_NE(settings.status(), QSettings::NoError);
    }
    // Read after the object is gone, so a last write attempt by its destructor is covered too.
    EXPECT_EQ(Win32Test::readText(storeFile()), damage);
}

// The settings and the registry functions replace the same file; neither may drop what the
// other stored in between.
TEST_F(RegistrySettings, ConcurrentSettingsAndRegistryWritersLoseNothing) {
    constexpr int each = 8;
    // Each round opens its own settings object or registry key, so the two threads take turns
    // replacing the file in no fixed order. A writer that saved from an old copy would lose a
    // value the other had just added.
    std::thread settingsWriter([this] {
        for (int i = 0; i < each; ++i) EXPECT_EQ(write(programGroup + QStringLiteral("s%1").arg(i), i), QSettings::NoError);
    });
    std::thread registryWriter([this] {
        for (int i = 0; i < each; ++i) {
            const std::wstring name = L"r" + std::to_wstring(i);
            EXPECT_EQ(regSet(name.c_str(), REG_BINARY, {BYTE(i)}), ERROR_SUCCESS);
        }
    });
    settingsWriter.join();
    registryWriter.join();

    Win32::setUserRegistryFile(storeFile());
    QSettings settings(Win32::userRegistrySettingsFile(), Win32::userRegistrySettingsFormat());
    settings.beginGroup(programGroup);
    // All sixteen values must be there: s3, for example, as the int 3 and r3 as a single byte of
    // value 3.
    for (int i = 0; i < each; ++i) {
        EXPECT_EQ(settings.value(QStringLiteral("s%1").arg(i)), QVariant(i));
        EXPECT_EQ(settings.value(QStringLiteral("r%1").arg(i)), QVariant(QByteArray(1, char(i))));
    }
}

}  // namespace
