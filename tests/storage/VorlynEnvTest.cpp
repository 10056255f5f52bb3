// The key-value store's environment, checked against what leveldb expects of an Env, and a whole
// database (write, reopen, iterate, compact) run on it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <leveldb/db.h>
#include <leveldb/iterator.h>
#include <leveldb/options.h>

#include <QTemporaryDir>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Util/src/StringImpl.h"
#include "storage/VorlynEnv.h"
#include "Util/src/Win32File.h"

namespace fs = std::filesystem;
using leveldb::Status;
using leveldb::VorlynEnv;

namespace {

// Each test gets a fresh fixture, so its files sit in a temporary folder of its own that goes with
// the fixture. The environment comes from VorlynEnv::instance(), as it does in the options of the
// database test.
class VorlynEnvTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return dir.path().toStdString() + "/" + name; }
    void writeFile(const std::string& name, const std::string& bytes) const {
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before the test opens it through the environment.
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
    std::string readFile(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    QTemporaryDir dir;
    VorlynEnv* env = VorlynEnv::instance();
};

leveldb::Options options(int writeBuffer = 4 << 20) {
    leveldb::Options o;
    o.create_if_missing = true;
    o.env = VorlynEnv::instance();
    o.compression = leveldb::kNoCompression;
    o.write_buffer_size = writeBuffer;
    return o;
}

// Zero padding makes leveldb's bytewise key order the numeric one: key000009 sorts before
// key000010, while an unpadded key10 would sort before key9. The iteration test counts on it.
std::string keyOf(int i) {
    char key[16];
    std::snprintf(key, sizeof key, "key%06d", i);
    return key;
}

// Each of the 20,000 pairs holds 49 bytes, 9 of key and 40 of value, about 980,000 in all, which
// fills the 64 KiB write buffer many times over. The second open has to find them all again.
TEST_F(VorlynEnvTest, DatabaseWritesReopensIteratesAndCompactsWithoutAnInfoLog) {
    const std::string folder = path("db");
    const int count = 20000;
    {
        // A small write buffer makes leveldb flush tables and compact on the background thread.
        leveldb::DB* raw = nullptr;
        ASSERT_TRUE(leveldb::DB::Open(options(64 * 1024), folder, &raw).ok());
        // The database holds the folder's lock until it is destroyed, so it has to go at the end
        // of this block, before the folder is opened again.
        std::unique_ptr<leveldb::DB> db(raw);
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(db->Put(leveldb::WriteOptions(), keyOf(i), std::string(40, char('a' + i % 26))).ok());
        leveldb::WriteOptions synced;
        synced.sync = true;
        ASSERT_TRUE(db->Delete(synced, keyOf(7)).ok());
    }
    {
        leveldb::DB* raw = nullptr;
        ASSERT_TRUE(leveldb::DB::Open(options(), folder, &raw).ok());
        std::unique_ptr<leveldb::DB> db(raw);
        // Null at both ends means the whole key range. The call also moves what the reopening left
        // in memory into tables.
        db->CompactRange(nullptr, nullptr);
        std::unique_ptr<leveldb::Iterator> it(db->NewIterator(leveldb::ReadOptions()));
        int seen = 0, expected = 0;
        for (it->SeekToFirst(); it->Valid(); it->Next(), ++seen, ++expected) {
            // seen counts entries and expected is the key number, which skips the deleted 7: the
            // entry reached with seen at 7 must be key000008, and the loop ends with seen at
            // 19,999 and expected at 20,000.
            if (expected == 7)
                ++expected;
            ASSERT_EQ(it->key().ToString(), keyOf(expected));
            ASSERT_EQ(it->value().ToString(), std::string(40, char('a' + expected % 26)));
        }
        // Valid() turns false at the end of the data and on a read error alike; only the status
        // tells them apart.
        EXPECT_TRUE(it->status().ok()) << it->status().ToString();
        EXPECT_EQ(seen, count - 1);
    }
    std::set<std::string> names;
    bool hasTable = false;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
        hasTable = hasTable || entry.path().extension() == ".ldb";
    }
    EXPECT_TRUE(hasTable);
    // On opening, leveldb renames an old LOG to LOG.old and asks the environment for a new logger.
    // NewLogger refuses, so neither name may appear even after two opens.
    EXPECT_EQ(names.count("LOG"), 0u);
    EXPECT_EQ(names.count("LOG.old"), 0u);
}

TEST_F(VorlynEnvTest, ChildrenAreTheFilesOfAFolderByNameOnlyAppendedToTheList) {
    writeFile("a", "1");
    writeFile("b.ldb", "2");
    fs::create_directory(path("sub"));
    std::vector<std::string> children{"given before"};
    ASSERT_TRUE(env->GetChildren(dir.path().toStdString(), &children).ok());
    ASSERT_FALSE(children.empty());
    EXPECT_EQ(children.front(), "given before");
    EXPECT_EQ(std::multiset<std::string>(children.begin(), children.end()),
              (std::multiset<std::string>{"given before", "a", "b.ldb"}));

    const Status missing = env->GetChildren(path("none"), &children);
    EXPECT_TRUE(missing.IsIOError());
    EXPECT_NE(missing.ToString().find("directory doesn't exist"), std::string::npos);
}

TEST_F(VorlynEnvTest, FileAndFolderOperationsFailWhereLeveldbExpectsThemTo) {
    fs::create_directory(path("full"));
    writeFile("full/inside", "x");
    fs::create_directory(path("empty"));
    writeFile("source", "new");
    writeFile("target", "old");

    const Status removedNothing = env->RemoveFile(path("missing"));
    EXPECT_TRUE(removedNothing.IsIOError()) << removedNothing.ToString();
    EXPECT_FALSE(env->CreateDir(path("empty")).ok());
    EXPECT_TRUE(env->CreateDir(path("made")).ok());
    // Only an empty folder goes; a folder with files in it keeps them.
    EXPECT_FALSE(env->RemoveDir(path("full")).ok());
    EXPECT_EQ(readFile("full/inside"), "x");
    EXPECT_TRUE(env->RemoveDir(path("empty")).ok());
    EXPECT_FALSE(fs::exists(path("empty")));

    // A missing source counts as success and leaves the target untouched.
    EXPECT_TRUE(env->RenameFile(path("missing"), path("target")).ok());
    EXPECT_EQ(readFile("target"), "old");
    // Renaming replaces an existing target, which leveldb needs when it moves a finished temporary
    // file over CURRENT.
    EXPECT_TRUE(env->RenameFile(path("source"), path("target")).ok());
    EXPECT_EQ(readFile("target"), "new");
    EXPECT_FALSE(env->FileExists(path("source")));

    uint64_t size = 99;
    EXPECT_TRUE(env->GetFileSize(path("target"), &size).ok());
    EXPECT_EQ(size, 3u);
    // size still holds 3 from the call before, so the 0 below shows that a failing call resets it.
    EXPECT_FALSE(env->GetFileSize(path("missing"), &size).ok());
    EXPECT_EQ(size, 0u);
}

TEST_F(VorlynEnvTest, AMissingFileIsNotFoundWithTheSystemsMessage) {
    // leveldb tells a lost MANIFEST or table (corruption) from an I/O error by NotFound.
    leveldb::SequentialFile* sequential = reinterpret_cast<leveldb::SequentialFile*>(1);
    // The address 1 is only a non-null marker and is never dereferenced: if the pointer is null
    // afterwards, the failing call itself cleared it.
    leveldb::RandomAccessFile* randomAccess = reinterpret_cast<leveldb::RandomAccessFile*>(1);
    // Members of a braced initializer are evaluated from left to right, so the opening call has
    // run before the pointer is compared with nullptr in the same entry.
    const struct {
        const char* how;
        Status status;
        bool resultIsNull;
    } cases[] = {
        {"read in sequence", env->NewSequentialFile(path("missing"), &sequential), sequential == nullptr},
        {"read at offsets", env->NewRandomAccessFile(path("missing.ldb"), &randomAccess), randomAccess == nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        EXPECT_TRUE(c.status.IsNotFound()) << c.status.ToString();
        EXPECT_NE(c.status.ToString().find("No such file or directory"), std::string::npos);
        EXPECT_TRUE(c.resultIsNull);
    }
}

TEST_F(VorlynEnvTest, OffsetsAndSkipsReachBeyondFourGibibytes) {
    // A sparse file whose only data lies past the 32-bit range.
    const int64_t far = (int64_t(1) << 32) + 5;
    {
        // far is 4,294,967,301. Cut to 32 bits it would be 5, which lies in the hole, where reads
        // give zero bytes instead of the tail.
        const int fd = ::open(path("sparse").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "tail", 4, far), 4);
        ::close(fd);
    }
    char scratch[16];
    leveldb::Slice result;

    leveldb::SequentialFile* sequential = nullptr;
    ASSERT_TRUE(env->NewSequentialFile(path("sparse"), &sequential).ok());
    std::unique_ptr<leveldb::SequentialFile> seq(sequential);
    ASSERT_TRUE(seq->Skip(static_cast<uint64_t>(far)).ok());
    ASSERT_TRUE(seq->Read(sizeof scratch, &result, scratch).ok());
    EXPECT_EQ(result.ToString(), "tail");

    leveldb::RandomAccessFile* random = nullptr;
    ASSERT_TRUE(env->NewRandomAccessFile(path("sparse"), &random).ok());
    std::unique_ptr<leveldb::RandomAccessFile> ra(random);
    ASSERT_TRUE(ra->Read(static_cast<uint64_t>(far), 4, &result, scratch).ok());
    EXPECT_EQ(result.ToString(), "tail");
    // far + 4 is exactly the end of the file; a read at offsets fails there instead of giving an
    // empty result.
    const Status atEnd = ra->Read(static_cast<uint64_t>(far) + 4, 4, &result, scratch);
    EXPECT_TRUE(atEnd.IsIOError());
    EXPECT_NE(atEnd.ToString().find("Could not perform read"), std::string::npos);
}

// Tables are mapped into memory while mappings are left and read through the file after that; both
// read alike: the bytes asked for, a short read at the end, an error at or past it. Files that
// cannot be mapped (an empty one) are read through the file too.
TEST_F(VorlynEnvTest, TablesReadAlikeMappedOrNotAndAnEmptyOneToo) {
    writeFile("table.ldb", "0123456789");
    writeFile("empty.ldb", "");
    std::vector<std::unique_ptr<leveldb::RandomAccessFile>> open;
    // More than the mappings one process is given, so the last ones are read through the file.
    for (int i = 0; i < 1010; ++i) {
        leveldb::RandomAccessFile* raw = nullptr;
        ASSERT_TRUE(env->NewRandomAccessFile(path("table.ldb"), &raw).ok());
        open.emplace_back(raw);
    }
    for (const size_t i : {size_t(0), open.size() - 1}) {
        SCOPED_TRACE(i == 0 ? "the first, mapped" : "the last, read through the file");
        char scratch[16];
        leveldb::Slice result;
        ASSERT_TRUE(open[i]->Read(3, 4, &result, scratch).ok());
        EXPECT_EQ(result.ToString(), "3456");
        // Two of the ten bytes are left from offset 8, so four asked for give "89" and success.
        // Offset 10 is the end and an error.
        ASSERT_TRUE(open[i]->Read(8, 4, &result, scratch).ok());
        EXPECT_EQ(result.ToString(), "89");
        EXPECT_TRUE(open[i]->Read(10, 4, &result, scratch).IsIOError());
        EXPECT_TRUE(open[i]->Read(4, 0, &result, scratch).ok());
        EXPECT_EQ(result.size(), 0u);
    }
    // All 1,010 handles are closed first, so that none of them still holds a mapping when the
    // empty file is opened.
    open.clear();
    leveldb::RandomAccessFile* raw = nullptr;
    ASSERT_TRUE(env->NewRandomAccessFile(path("empty.ldb"), &raw).ok());
    std::unique_ptr<leveldb::RandomAccessFile> empty(raw);
    char scratch[4];
    leveldb::Slice result;
    EXPECT_TRUE(empty->Read(0, 4, &result, scratch).IsIOError());
}

TEST_F(VorlynEnvTest, SyncReportsTheErrorOfTheDevice) {
    // /dev/full takes buffered bytes and refuses them when they are flushed.
    leveldb::WritableFile* raw = nullptr;
    ASSERT_TRUE(env->NewWritableFile("/dev/full", &raw).ok());
    std::unique_ptr<leveldb::WritableFile> file(raw);
    // Append succeeds because the bytes only reach the buffer; the device's refusal first shows
    // when Sync flushes them.
    ASSERT_TRUE(file->Append("bytes").ok());
    const Status synced = file->Sync();
    EXPECT_TRUE(synced.IsIOError());
    EXPECT_NE(synced.ToString().find("No space left on device"), std::string::npos) << synced.ToString();
}

TEST_F(VorlynEnvTest, WritableAndAppendableFilesKeepWhatTheySay) {
    leveldb::WritableFile* raw = nullptr;
    ASSERT_TRUE(env->NewWritableFile(path("w"), &raw).ok());
    std::unique_ptr<leveldb::WritableFile> file(raw);
    ASSERT_TRUE(file->Append("abc").ok());
    ASSERT_TRUE(file->Sync().ok());
    ASSERT_TRUE(file->Close().ok());
    ASSERT_TRUE(env->NewAppendableFile(path("w"), &raw).ok());
    file.reset(raw);
    ASSERT_TRUE(file->Append("def").ok());
    ASSERT_TRUE(file->Close().ok());
    EXPECT_EQ(readFile("w"), "abcdef");
    ASSERT_TRUE(env->NewWritableFile(path("w"), &raw).ok());
    file.reset(raw);
    ASSERT_TRUE(file->Close().ok());
    EXPECT_EQ(readFile("w"), "");
}

TEST_F(VorlynEnvTest, ALockIsHeldUntilUnlockedAndItsFolderIsMade) {
    const std::string name = path("new/folder/LOCK");
    leveldb::FileLock* first = nullptr;
    ASSERT_TRUE(env->LockFile(name, &first).ok());
    leveldb::FileLock* second = reinterpret_cast<leveldb::FileLock*>(1);
    // The lock is held by this same process, a case that POSIX record locks would grant, so the
    // refusal cannot come from such a lock alone.
    EXPECT_TRUE(env->LockFile(name, &second).IsIOError());
    EXPECT_EQ(second, nullptr);
    ASSERT_TRUE(env->UnlockFile(first).ok());
    ASSERT_TRUE(env->LockFile(name, &second).ok());
    EXPECT_TRUE(env->UnlockFile(second).ok());
}

TEST_F(VorlynEnvTest, ScheduledWorkRunsInOrderOnOneThread) {
    // The work items run on the environment's thread while the test waits on its own, so runs is
    // touched only with the mutex held.
    struct Record {
        std::mutex mutex;
        std::condition_variable done;
        std::vector<std::pair<int, std::thread::id>> runs;
    } record;
    struct Work {
        Record* record;
        int n;
    };
    // It captures nothing, so that it converts to the plain function pointer Schedule takes; what
    // it needs comes through arg.
    auto run = [](void* arg) {
        Work* work = static_cast<Work*>(arg);
        std::lock_guard<std::mutex> hold(work->record->mutex);
        work->record->runs.emplace_back(work->n, std::this_thread::get_id());
        // Notifying with the mutex held keeps the test from leaving its wait, and so from
        // destroying record, before this call is over.
        work->record->done.notify_all();
    };
    // The list is complete before the first address is taken, since a push_back may move the items
    // that scheduled work points to.
    std::vector<Work> works;
    for (int i = 0; i < 6; ++i)
        works.push_back({&record, i});
    // Three from here, three from another thread: each thread's own items keep their order.
    std::thread other([&] {
        for (int i = 3; i < 6; ++i)
            env->Schedule(run, &works[i]);
    });
    for (int i = 0; i < 3; ++i)
        env->Schedule(run, &works[i]);
    other.join();
    std::unique_lock<std::mutex> hold(record.mutex);
    record.done.wait(hold, [&] { return record.runs.size() == 6; });
    // How the items of the two threads interleave is open: 0, 3, 1, 4, 2, 5 passes as well as 3,
    // 4, 5, 0, 1, 2, so the order is checked within each half.
    std::vector<int> mine, theirs;
    for (const auto& r : record.runs) {
        EXPECT_EQ(r.second, record.runs[0].second);
        EXPECT_NE(r.second, std::this_thread::get_id());
        (r.first < 3 ? mine : theirs).push_back(r.first);
    }
    EXPECT_EQ(mine, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(theirs, (std::vector<int>{3, 4, 5}));
}

TEST_F(VorlynEnvTest, NoInfoLogTestDirectoryIsStableAndTheClockIsUnixTime) {
    leveldb::Logger* logger = nullptr;
    EXPECT_TRUE(env->NewLogger(path("LOG"), &logger).IsNotSupportedError());
    EXPECT_EQ(logger, nullptr);
    std::string a, b;
    ASSERT_TRUE(env->GetTestDirectory(&a).ok());
    ASSERT_TRUE(env->GetTestDirectory(&b).ok());
    EXPECT_EQ(a, b);
    EXPECT_EQ(fs::path(a).parent_path(), fs::temp_directory_path());
    const uint64_t before = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch()).count());
    const uint64_t now = env->NowMicros();
    EXPECT_GE(now, before);
    // The difference is unsigned, so a clock behind before would wrap to a huge number and fail
    // here too. The limit of a minute leaves room for a slow machine.
    EXPECT_LT(now - before, 60u * 1000 * 1000);
}

// --- Win32File ------------------------------------------------------------------------------------

TEST_F(VorlynEnvTest, Win32FileOpensAsItsFlagsSay) {
    const std::wstring name = Foundation::wideFromUtf8(path("f"));
    // Missing flags throw invalid_argument, which is no runtime_error, so a caller can tell misuse
    // from the failed opening tested below.
    try {
        Win32File file(name, 0);
        ADD_FAILURE() << "opened without a disposition";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(),
                     "A creation or opening flag is required (OPEN|CREATE|OPEN_ALWAYS|CREATE_ALWAYS|OPEN_TRUNCATED)");
    }
    try {
        Win32File file(name, Win32File::OPEN | Win32File::READ);
        ADD_FAILURE() << "opened a missing file";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No such file or directory");
    }
    {
        Win32File file(name, Win32File::CREATE_ALWAYS | Win32File::WRITE);
        EXPECT_EQ(file.writeAt(0, "hello", 5), 5);
        EXPECT_EQ(file.readAt(0, nullptr, -1), -1);
    }
    EXPECT_THROW(Win32File(name, Win32File::CREATE | Win32File::WRITE), std::runtime_error);
    {
        Win32File file(name, Win32File::OPEN | Win32File::READ);
        char buffer[8];
        // Four of the five bytes are left from offset 1, so eight asked for give 4. At the end,
        // offset 5, the result is 0 and not an error, unlike the environment's reads at offsets.
        EXPECT_EQ(file.readAt(1, buffer, 8), 4);
        EXPECT_EQ(std::string(buffer, 4), "ello");
        EXPECT_EQ(file.readAt(5, buffer, 8), 0);
    }
    {
        // A file held exclusively is neither opened exclusively again nor truncated by the attempt.
        Win32File held(name, Win32File::OPEN | Win32File::READ | Win32File::EXCLUSIVE_WRITE);
        // CREATE_ALWAYS would empty the file, so the exclusive hold has to be checked before any
        // truncation; the "hello" below shows that it was.
        EXPECT_THROW(Win32File(name, Win32File::CREATE_ALWAYS | Win32File::WRITE | Win32File::EXCLUSIVE_WRITE),
                     std::runtime_error);
        EXPECT_EQ(readFile("f"), "hello");
    }
    {
        Win32File file(name, Win32File::OPEN_TRUNCATED | Win32File::WRITE | Win32File::DELETE_ON_CLOSE);
        EXPECT_EQ(readFile("f"), "");
    }
    EXPECT_FALSE(fs::exists(path("f")));
}

}  // namespace
