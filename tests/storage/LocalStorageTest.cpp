// The LocalStorage messages in one process: the browser's database answering requests as a
// renderer sends them, what happens when that database cannot be opened or is gone, and the
// renderer's table of waiting completions.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <leveldb/db.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Util/TempHomeAndLogLines.h"
#include "storage/LocalStorageMessages.h"
#include "storage/RendererStorageImpl.h"
#include "storage/StorageImplHolder.h"
#include "storage/StorageObject.h"
#include "storage/TableDamage.h"
#include "storage/ValueStorage.h"
#include "storage/VorlynEnv.h"
#include "support/FakeBrowser.h"
#include "ipc/ProcessMessageRouter.h"
#include "ipc/ProcessMessageUtil.h"

using namespace Vorlyn;
using Fixture::FakeBrowser;
namespace fs = std::filesystem;

namespace {

namespace Msg = LocalStorageMessage;

struct Answer {
    std::string name;
    std::string key;
    bool hasValue = false;
    std::string value;
    bool hasResult = false;
    bool result = false;
    bool unavailable = false;  // answered by a browser process without a database
};

class LocalStorageTest : public ::testing::Test {
protected:
    void SetUp() override { router().setBrowser(browser); }
    void TearDown() override {
        holder().shutdown();
        router().clearBrowser(browser);
    }
    static ProcessMessageRouter& router() { return ProcessMessageRouter::instance(); }
    static StorageImplHolder& holder() { return StorageImplHolder::instance(); }
    std::string folder() const { return dir.path().toStdString() + "/Local Storage"; }

    static CefRefPtr<CefDictionaryValue> payload(const std::string& key, const std::string* value = nullptr) {
        CefRefPtr<CefDictionaryValue> p = CefDictionaryValue::Create();
        p->SetString("key", key);
        if (value)
            p->SetBinary("value", CefBinaryValue::Create(value->data(), value->size()));
        return p;
    }
    static CefRefPtr<CefDictionaryValue> result(const std::string& key, bool ok) {
        CefRefPtr<CefDictionaryValue> p = payload(key);
        p->SetBool("result", ok);
        return p;
    }
    // Delivers a message as the other process would and returns whether its handler took it.
    bool deliver(const std::string& name, CefRefPtr<CefDictionaryValue> p, CefProcessId from = PID_RENDERER) {
        CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
        if (p)
            message->GetArgumentList()->SetDictionary(0, p);
        return router().OnProcessMessageReceived(browser, from, message);
    }
    // The browser's answer to one request.
    Answer ask(const std::string& name, CefRefPtr<CefDictionaryValue> p) {
        const size_t before = browser->sent.size();
        EXPECT_TRUE(deliver(name, p));
        if (browser->sent.size() != before + 1) {
            ADD_FAILURE() << name << " was not answered once";
            return {};
        }
        return lastSent();
    }
    Answer lastSent() const {
        const auto& [target, message] = browser->sent.back();
        EXPECT_EQ(target, PID_RENDERER);
        Answer a;
        a.name = message->GetName().ToString();
        CefRefPtr<CefDictionaryValue> p = getMessagePayload(message->GetArgumentList());
        a.key = p->GetString("key").ToString();
        a.hasValue = p->HasKey("value");
        const StorageItem item = storageItemFromMessage(message->GetArgumentList());
        a.value.assign(item.data.begin(), item.data.end());
        a.hasResult = p->HasKey("result");
        a.result = p->GetBool("result");
        a.unavailable = storageUnavailableFromMessage(message->GetArgumentList());
        return a;
    }
    std::map<std::string, std::string> filesOf(const std::string& path) const {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(path)) {
            std::ifstream in(entry.path(), std::ios::binary);
            files[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
        }
        return files;
    }

    QTemporaryDir dir;
    CefRefPtr<FakeBrowser> browser = new FakeBrowser(1);
    Fixture::LineCatcher log;
};

TEST_F(LocalStorageTest, TheBrowserAnswersEachRequestFromItsDatabase) {
    ASSERT_TRUE(holder().initialize(folder()));
    const std::string bytes("v\0lue", 5);
    struct Case {
        const char* request;
        std::string key;
        const std::string* value;
        const char* response;
        bool hasValue;
        std::string answeredValue;
        bool hasResult;
        bool result;
    } cases[] = {
        {Msg::kGetValue, "*.c.t.never", nullptr, Msg::kGetValueResponse, false, "", false, false},
        {Msg::kPurgeValue, "*.c.t.never", nullptr, Msg::kPurgeValueResponse, false, "", true, true},
        {Msg::kHasValue, "*.c.t.never", nullptr, Msg::kHasValueResponse, false, "", true, false},
        // Stored without a value: present, and read back without one.
        {Msg::kSetValue, "*.c.t.empty", nullptr, Msg::kSetValueResponse, false, "", true, true},
        {Msg::kHasValue, "*.c.t.empty", nullptr, Msg::kHasValueResponse, false, "", true, true},
        {Msg::kGetValue, "*.c.t.empty", nullptr, Msg::kGetValueResponse, false, "", false, false},
        {Msg::kSetValue, "*.c.t.full", &bytes, Msg::kSetValueResponse, false, "", true, true},
        {Msg::kGetValue, "*.c.t.full", nullptr, Msg::kGetValueResponse, true, bytes, false, false},
        // A proper prefix of a stored key is not that key.
        {Msg::kHasValue, "*.c.t.ful", nullptr, Msg::kHasValueResponse, false, "", true, false},
        {Msg::kGetValue, "*.c.t.ful", nullptr, Msg::kGetValueResponse, false, "", false, false},
        {Msg::kPurgeValue, "*.c.t.full", nullptr, Msg::kPurgeValueResponse, false, "", true, true},
        {Msg::kHasValue, "*.c.t.full", nullptr, Msg::kHasValueResponse, false, "", true, false},
        // An empty key names nothing: refused, not stored.
        {Msg::kSetValue, "", &bytes, Msg::kSetValueResponse, false, "", true, false},
        {Msg::kHasValue, "", nullptr, Msg::kHasValueResponse, false, "", true, false},
    };
    for (const Case& c : cases) {
        const Answer a = ask(c.request, payload(c.key, c.value));
        const std::string label = std::string(c.request) + " " + c.key;
        EXPECT_EQ(a.name, c.response) << label;
        EXPECT_EQ(a.key, c.key) << label;
        EXPECT_EQ(a.hasValue, c.hasValue) << label;
        EXPECT_EQ(a.value, c.answeredValue) << label;
        EXPECT_EQ(a.hasResult, c.hasResult) << label;
        EXPECT_EQ(a.result, c.result) << label;
    }
}

TEST_F(LocalStorageTest, AValueThatIsNotBinaryIsRefusedAndTheStoredOneKept) {
    ASSERT_TRUE(holder().initialize(folder()));
    const std::string stored = "stored bytes";
    ASSERT_TRUE(ask(Msg::kSetValue, payload("*.c.t.kept", &stored)).result);
    const std::function<void(CefDictionaryValue&)> wrongValues[] = {
        [](CefDictionaryValue& p) { p.SetString("value", "text"); },
        [](CefDictionaryValue& p) { p.SetInt("value", 7); },
        [](CefDictionaryValue& p) { p.SetNull("value"); },
        [](CefDictionaryValue& p) { p.SetDictionary("value", CefDictionaryValue::Create()); },
    };
    for (const auto& setWrongValue : wrongValues) {
        CefRefPtr<CefDictionaryValue> request = payload("*.c.t.kept");
        setWrongValue(*request);
        SCOPED_TRACE(static_cast<int>(request->GetType("value")));
        log.lines.clear();
        const Answer a = ask(Msg::kSetValue, request);
        EXPECT_EQ(a.name, Msg::kSetValueResponse);
        EXPECT_TRUE(a.hasResult);
        EXPECT_FALSE(a.result);
        EXPECT_TRUE(log.any(" : E BrowserStorageImpl : invalidLocalStorageValue : ")) << log.lines.join('\n').toStdString();
        EXPECT_EQ(ask(Msg::kGetValue, payload("*.c.t.kept")).value, stored);
    }
}

TEST_F(LocalStorageTest, ARequestWithoutPayloadIsLoggedAndNotAnswered) {
    ASSERT_TRUE(holder().initialize(folder()));
    EXPECT_TRUE(deliver(Msg::kSetValue, nullptr));
    EXPECT_TRUE(browser->sent.empty());
    EXPECT_TRUE(log.any("invalidLocalStorageMessage"));
}

// Nothing of it can be repaired: the store starts empty, the damaged folder kept beside it.
TEST_F(LocalStorageTest, ACorruptStoreIsSetAsideAndStartsEmpty) {
    struct Case {
        const char* what;
        const char* current;
    } cases[] = {
        {"CURRENT names a missing MANIFEST", "MANIFEST-000099\n"},
        {"CURRENT is not a CURRENT file", "garbage"},
    };
    for (const Case& c : cases) {
        fs::remove_all(folder());
        fs::create_directories(folder());
        std::ofstream(folder() + "/CURRENT") << c.current;
        std::ofstream(folder() + "/000005.ldb") << "not a table";
        ASSERT_TRUE(holder().initialize(folder())) << c.what;
        EXPECT_TRUE(holder().isReady());
        EXPECT_FALSE(fs::exists(folder() + "/000005.ldb")) << c.what;
        EXPECT_TRUE(fs::exists(folder() + ".bad/000005.ldb")) << c.what;
        fs::remove_all(folder() + ".bad");
        EXPECT_TRUE(log.any("localStorageDamaged")) << c.what;
        const Answer a = ask(Msg::kHasValue, payload("*.c.t.obj"));
        EXPECT_FALSE(a.result);
        EXPECT_TRUE(ask(Msg::kSetValue, payload("*.c.t.obj")).result);
        holder().shutdown();
    }
}

TEST_F(LocalStorageTest, AValueInADamagedBlockIsLoggedPurgedAndNeverServed) {
    const std::string value(300, 'V');
    {
        ValueStorage store(folder());
        ASSERT_TRUE(store.put("*.c.t.damaged", std::vector<char>(value.begin(), value.end())));
    }
    { ValueStorage reopened(folder()); }  // opening again moves the write log into a table
    std::string tableName;
    for (const auto& entry : fs::directory_iterator(folder()))
        if (entry.path().extension() == ".ldb")
            tableName = entry.path().string();
    ASSERT_FALSE(tableName.empty()) << "no table was written";
    std::string table = filesOf(folder())[fs::path(tableName).filename().string()];
    const size_t at = table.find(value);
    ASSERT_NE(at, std::string::npos) << "tables are stored uncompressed";
    table[at + 10] = 'W';  // one byte of the value goes bad on disk
    std::ofstream(tableName, std::ios::binary | std::ios::trunc) << table;

    ASSERT_TRUE(holder().initialize(folder()));
    const Answer answer = ask(Msg::kGetValue, payload("*.c.t.damaged"));
    EXPECT_FALSE(answer.hasValue) << "served: " << answer.value;
    EXPECT_TRUE(log.any(" : E ValueStorage : localStorageValueUnreadable : ")) << log.lines.join('\n').toStdString();
    EXPECT_TRUE(log.any("key = *.c.t.damaged , purged = true"));
    EXPECT_FALSE(ask(Msg::kHasValue, payload("*.c.t.damaged")).result);
    // The key starts afresh with its next write.
    const std::string fresh = "fresh";
    EXPECT_TRUE(ask(Msg::kSetValue, payload("*.c.t.damaged", &fresh)).result);
    EXPECT_EQ(ask(Msg::kGetValue, payload("*.c.t.damaged")).value, fresh);
}

// The keys and values the browser's store lists under `prefix`.
std::map<std::string, std::string> valuesWithPrefix(const std::string& prefix) {
    std::map<std::string, std::string> values;
    StorageImplHolder::instance().getValuesWithPrefix(prefix, [&](const std::vector<StorageItem>& items) {
        for (const StorageItem& item : items)
            values[item.key.text()] = std::string(item.data.begin(), item.data.end());
    });
    return values;
}

TEST_F(LocalStorageTest, ValuesUnderAPrefixAreListedWholeAndPurgedTogether) {
    ASSERT_TRUE(holder().initialize(folder()));
    // Keys just outside the prefix on either side, and the prefix itself.
    for (const std::string key : {"*.c.t", "*.c.t.b", "*.c.t.a", "*.c.t.", "*.c.u.a", "*.c.t/", "*.c.s.z"}) {
        StorageItem item(StorageKey::fromText(key), std::vector<char>(key.begin(), key.end()));
        holder().setValue(item, [](const StorageKey&, bool ok) { EXPECT_TRUE(ok); });
    }
    const std::map<std::string, std::string> listed = {{"*.c.t.", "*.c.t."}, {"*.c.t.a", "*.c.t.a"}, {"*.c.t.b", "*.c.t.b"}};
    EXPECT_EQ(valuesWithPrefix("*.c.t."), listed);
    holder().purgeValuesUnsynced({StorageKey::fromText("*.c.t.a"), StorageKey::fromText("*.c.t.")});
    EXPECT_EQ(valuesWithPrefix("*.c.t."), (std::map<std::string, std::string>{{"*.c.t.b", "*.c.t.b"}}));
    EXPECT_EQ(valuesWithPrefix("*.c.t").count("*.c.t"), 1u) << "a key outside the purge is kept";
}

// A newer table that goes bad must not let the older entries below it through: a value written
// over, or deleted, would come back. What cannot be read is logged and purged once, then gone.
TEST_F(LocalStorageTest, ADamagedNewerTableBringsBackNeitherOverwrittenNorDeletedValues) {
    const std::vector<std::string> keys = {"*.c.t.first", "*.c.t.second", "*.c.t.deleted"};
    const std::string oldValue(200, 'O');
    const std::string newValue(200, 'N');
    {
        std::unique_ptr<leveldb::DB> db = StorageFixture::openLeveldb(folder());
        ASSERT_TRUE(db);
        for (const std::string& key : keys)
            ASSERT_TRUE(db->Put(leveldb::WriteOptions(), key, oldValue).ok());
        db->CompactRange(nullptr, nullptr);  // the old values go down a level
        ASSERT_TRUE(db->Put(leveldb::WriteOptions(), keys[0], newValue).ok());
        ASSERT_TRUE(db->Put(leveldb::WriteOptions(), keys[1], newValue).ok());
        ASSERT_TRUE(db->Delete(leveldb::WriteOptions(), keys[2]).ok());
    }
    { ValueStorage reopened(folder()); }  // the newer entries go into a table of their own
    const std::string table = StorageFixture::newestTable(folder());
    std::string bytes = filesOf(folder())[fs::path(table).filename().string()];
    const size_t at = bytes.find(newValue);
    ASSERT_NE(at, std::string::npos) << "the newest table holds the new values";
    ASSERT_EQ(bytes.find(oldValue), std::string::npos) << "and not the old ones";
    bytes[at + 10] = 'X';
    std::ofstream(table, std::ios::binary | std::ios::trunc) << bytes;

    ASSERT_TRUE(holder().initialize(folder()));
    // A listing walks past the damaged block, and must not serve what lies below it either.
    EXPECT_TRUE(valuesWithPrefix("*.c.t.").empty());
    for (const std::string& key : keys) {
        SCOPED_TRACE(key);
        const Answer answer = ask(Msg::kGetValue, payload(key));
        EXPECT_FALSE(answer.hasValue) << "served: " << answer.value.substr(0, 10);
        EXPECT_FALSE(ask(Msg::kHasValue, payload(key)).result);
    }
    const QStringList unreadable = log.lines.filter(" : E ValueStorage : localStorageValueUnreadable : ");
    for (const std::string& key : keys)
        EXPECT_EQ(unreadable.filter(QString::fromStdString("key = " + key + " ")).size(), 1)
            << key << "\n" << log.lines.join('\n').toStdString();
    // Purged: later reads find the deletion first, and neither log nor delete again.
    log.lines.clear();
    for (const std::string& key : keys) {
        EXPECT_FALSE(ask(Msg::kGetValue, payload(key)).hasValue);
        EXPECT_FALSE(ask(Msg::kHasValue, payload(key)).result);
    }
    EXPECT_TRUE(log.lines.filter("localStorageValueUnreadable").isEmpty()) << log.lines.join('\n').toStdString();
    const std::string fresh = "fresh";
    EXPECT_TRUE(ask(Msg::kSetValue, payload(keys[0], &fresh)).result);
    EXPECT_EQ(ask(Msg::kGetValue, payload(keys[0])).value, fresh);
}

TEST_F(LocalStorageTest, AStoreHeldElsewhereIsLeftIntactAndRequestsAreAnsweredAsFailures) {
    const std::string value = "precious";
    std::map<std::string, std::string> before;
    {
        auto other = std::make_unique<ValueStorage>(folder());
        ASSERT_TRUE(other->put("*.c.t.obj", std::vector<char>(value.begin(), value.end())));
        before = filesOf(folder());

        EXPECT_FALSE(holder().initialize(folder()));
        EXPECT_FALSE(holder().isReady());
        EXPECT_TRUE(log.any("localStorageUnavailable")) << log.lines.join('\n').toStdString();
        EXPECT_FALSE(log.any("localStorageCorrupt"));
        EXPECT_EQ(filesOf(folder()), before);

        const Answer has = ask(Msg::kHasValue, payload("*.c.t.obj"));
        EXPECT_EQ(has.name, Msg::kHasValueResponse);
        EXPECT_TRUE(has.hasResult);
        EXPECT_FALSE(has.result);
        const Answer get = ask(Msg::kGetValue, payload("*.c.t.obj"));
        EXPECT_EQ(get.name, Msg::kGetValueResponse);
        EXPECT_FALSE(get.hasValue);

        std::vector<char> read;
        EXPECT_TRUE(other->get("*.c.t.obj", read));
        EXPECT_EQ(std::string(read.begin(), read.end()), value);
    }
    // Once the other holder has closed it, the same store opens with the value in it.
    ASSERT_TRUE(holder().initialize(folder()));
    const Answer get = ask(Msg::kGetValue, payload("*.c.t.obj"));
    EXPECT_EQ(get.value, value);
}

// A disk full at start: the store cannot be opened (its files take no bytes), nothing in it is
// taken for damage, and every answer says it comes from no store, so that a renderer's objects can
// tell it from a store that holds nothing; once there is space the same store opens with its values.
TEST_F(LocalStorageTest, AStoreOnAFullDiskIsLeftWholeItsAnswersSaySoAndItOpensOnceThereIsSpace) {
    const std::string value = "precious";
    {
        ValueStorage store(folder());
        ASSERT_TRUE(store.put("*.c.t.obj", std::vector<char>(value.begin(), value.end())));
    }
    leveldb::VorlynEnv::instance()->failWritesWith(ENOSPC);
    EXPECT_FALSE(holder().initialize(folder()));
    leveldb::VorlynEnv::instance()->failWritesWith(0);
    EXPECT_TRUE(holder().isUnavailable());
    EXPECT_TRUE(log.any("No space left on device")) << log.lines.join('\n').toStdString();
    EXPECT_FALSE(log.any("localStorageCorrupt"));
    for (const char* request : {Msg::kGetValue, Msg::kSetValue, Msg::kHasValue, Msg::kPurgeValue, Msg::kGetValuesWithPrefix})
        EXPECT_TRUE(ask(request, payload("*.c.t.obj")).unavailable) << request;

    ASSERT_TRUE(holder().initialize(folder()));
    EXPECT_FALSE(holder().isUnavailable());
    const Answer get = ask(Msg::kGetValue, payload("*.c.t.obj"));
    EXPECT_EQ(get.value, value);
    EXPECT_FALSE(get.unavailable);
}

// A store found damaged that cannot be rebuilt (no space for the fresh one): from then on every
// answer says it comes from no store, as when the store could not be opened, and the log says why;
// the next start opens the same folder and rebuilds it.
TEST_F(LocalStorageTest, ADamagedStoreThatCannotBeRebuiltSaysSoToThePageAndTheNextStartRebuildsIt) {
    const std::string value(200, 'V');
    {
        ValueStorage store(folder());
        ASSERT_TRUE(store.put("*.c.t.kept", std::vector<char>(value.begin(), value.end())));
    }
    { ValueStorage reopened(folder()); }  // opening again moves the write log into a table
    StorageFixture::damageTable(StorageFixture::newestTable(folder()), StorageFixture::Damage::BlockType, "*.c.t.kept",
                                value);
    ASSERT_TRUE(holder().initialize(folder()));
    const std::string passing(4000, 'p');
    leveldb::VorlynEnv::instance()->failWritesWith(ENOSPC);
    // Writes refused for the full disk count all the same: a compaction comes, meets the damage and
    // tries to rebuild the store, which the full disk refuses.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!holder().isUnavailable() && std::chrono::steady_clock::now() < deadline)
        ask(Msg::kSetValue, payload("*.c.u.passing", &passing));
    leveldb::VorlynEnv::instance()->failWritesWith(0);
    ASSERT_TRUE(holder().isUnavailable()) << log.lines.join('\n').toStdString();
    for (const char* request : {Msg::kGetValue, Msg::kSetValue, Msg::kHasValue, Msg::kPurgeValue, Msg::kGetValuesWithPrefix})
        EXPECT_TRUE(ask(request, payload("*.c.t.obj")).unavailable) << request;
    EXPECT_EQ(log.lines.filter(" : E ValueStorage : localStorageDamaged : ").size(), 1) << log.lines.join('\n').toStdString();
    EXPECT_TRUE(log.any(" : E ValueStorage : localStorageUnavailable : ")) << log.lines.join('\n').toStdString();
    EXPECT_TRUE(log.any("No space left on device"));
    EXPECT_FALSE(fs::exists(folder() + ".bad")) << "nothing was set aside";
    holder().shutdown();

    log.lines.clear();
    ASSERT_TRUE(holder().initialize(folder()));
    EXPECT_FALSE(holder().isUnavailable());
    for (uint64_t written = 0; written < 2 * ValueStorage::kCompactAfterBytes; written += passing.size()) {
        const Answer set = ask(Msg::kSetValue, payload("*.c.u.passing", &passing));
        ASSERT_TRUE(set.result && !set.unavailable) << log.lines.join('\n').toStdString();
    }
    holder().shutdown();  // waits for the compaction under way
    EXPECT_EQ(log.lines.filter(" : W ValueStorage : localStorageRebuilt : ").size(), 1) << log.lines.join('\n').toStdString();
    EXPECT_TRUE(fs::is_directory(folder() + ".bad"));
}

TEST_F(LocalStorageTest, AfterShutdownTheStoreIsClosedAndRequestsAreAnsweredAsFailures) {
    ASSERT_TRUE(holder().initialize(folder()));
    const std::string x = "x";
    ASSERT_TRUE(ask(Msg::kSetValue, payload("*.c.t.obj", &x)).result);
    holder().shutdown();
    EXPECT_FALSE(holder().isReady());

    for (const char* request : {Msg::kSetValue, Msg::kHasValue, Msg::kPurgeValue}) {
        const Answer a = ask(request, payload("*.c.t.obj"));
        EXPECT_TRUE(a.hasResult) << request;
        EXPECT_FALSE(a.result) << request;
    }
    EXPECT_FALSE(ask(Msg::kGetValue, payload("*.c.t.obj")).hasValue);
    const Answer listing = ask(Msg::kGetValuesWithPrefix, payload("*.c.t."));
    EXPECT_EQ(listing.name, Msg::kGetValuesWithPrefixResponse) << "a renderer's load is not left waiting";
    EXPECT_TRUE(storageItemsFromMessage(browser->sent.back().second->GetArgumentList()).empty());

    ValueStorage reopened(folder());
    EXPECT_TRUE(reopened.has("*.c.t.obj"));
}

// A small store whose short-lived values come and go round after round, as a cache's section lists
// do: leveldb alone kept in its tables much of what was ever written, so the folder grew with the
// writes rather than with what is stored. What is stored stays whole.
TEST_F(LocalStorageTest, ValuesWrittenAndDeletedRoundAfterRoundLeaveTheFolderNearWhatIsStored) {
    const int rounds = 200;
    std::map<std::string, std::string> kept;
    uint64_t keptBytes = 0;
    {
        ValueStorage store(folder());
        for (int round = 0; round < rounds; ++round) {
            // Values written over as the rounds go, each kept in its last form.
            const std::string keptKey = "*.c.kept." + std::to_string(round % 20);
            kept[keptKey] = std::string(2000, static_cast<char>('a' + round % 26));
            ASSERT_TRUE(store.put(keptKey, std::vector<char>(kept[keptKey].begin(), kept[keptKey].end())));
            std::vector<std::string> passing;
            for (int i = 0; i < 20; ++i) {
                passing.push_back("*.c.passing." + std::to_string(round) + "." + std::to_string(i));
                ASSERT_TRUE(store.put(passing.back(), std::vector<char>(3000, 'p')));
            }
            ASSERT_TRUE(store.remove(passing.front()));
            ASSERT_TRUE(store.removeUnsynced({passing.begin() + 1, passing.end()}));
        }
    }  // the end waits for a compaction under way
    for (const auto& [key, value] : kept)
        keptBytes += key.size() + value.size();
    uint64_t folderBytes = 0;
    for (const auto& entry : fs::directory_iterator(folder()))
        folderBytes += entry.file_size();
    EXPECT_LT(folderBytes, keptBytes + 2 * ValueStorage::kCompactAfterBytes)
        << "written: " << rounds * (2000 + 20 * 3000) << " bytes";

    ValueStorage reopened(folder());
    for (const auto& [key, value] : kept) {
        std::vector<char> read;
        ASSERT_TRUE(reopened.get(key, read)) << key;
        EXPECT_EQ(std::string(read.begin(), read.end()), value) << key;
    }
    EXPECT_TRUE(reopened.keysWithPrefix("*.c.passing.").empty());
}

// A compaction copies values without checking them, so a value damaged on disk would come out of
// one under a fresh checksum and be served as whole. The store's own compactions must not do that:
// the damaged value is logged and purged once, as a read would, and what else is stored stays.
TEST_F(LocalStorageTest, AValueDamagedOnDiskIsNeitherServedNorMadeWholeByTheStoresCompactions) {
    const std::string damagedKey = "*.c.t.damaged";
    const std::string damagedValue(200, 'D');
    const std::string keptValue(200, 'K');
    // Each in a table of its own (a reopening puts the log into one): a checksum covers a whole
    // block, and the kept value must not share the damaged one's.
    const std::map<std::string, std::string> inTurn = {{"*.c.t.a.kept", keptValue}, {damagedKey, damagedValue}};
    for (const auto& [key, value] : inTurn) {
        {
            ValueStorage store(folder());
            ASSERT_TRUE(store.put(key, std::vector<char>(value.begin(), value.end())));
        }
        ValueStorage reopened(folder());
    }
    const std::string table = StorageFixture::newestTable(folder());
    std::string bytes = filesOf(folder())[fs::path(table).filename().string()];
    const size_t at = bytes.find(damagedValue);
    ASSERT_NE(at, std::string::npos);
    bytes[at + 10] = 'X';
    std::ofstream(table, std::ios::binary | std::ios::trunc) << bytes;

    {
        ValueStorage store(folder());
        // Enough written over to start compactions.
        for (uint64_t written = 0; written < 3 * ValueStorage::kCompactAfterBytes; written += 4000)
            ASSERT_TRUE(store.put("*.c.u.passing", std::vector<char>(4000, 'p')));
    }  // the end waits for a compaction under way
    ValueStorage reopened(folder());
    std::vector<char> read;
    EXPECT_FALSE(reopened.get(damagedKey, read)) << "served: " << std::string(read.begin(), read.end()).substr(0, 20);
    ASSERT_TRUE(reopened.get("*.c.t.a.kept", read));
    EXPECT_EQ(std::string(read.begin(), read.end()), keptValue);
    EXPECT_EQ(log.lines.filter(QString::fromStdString("localStorageValueUnreadable")).size(), 1)
        << log.lines.join('\n').toStdString();
}

// --- the renderer's side ------------------------------------------------------------------------

class RendererStorageTest : public LocalStorageTest {
protected:
    RendererStorageImpl::ResultCompletion record(const std::string& who) {
        return [this, who](const StorageKey& key, bool ok) { calls.push_back(who + " " + key.text() + " " + (ok ? "1" : "0")); };
    }

    RendererStorageImpl renderer;
    std::vector<std::string> calls;
    const StorageKey key = StorageKey("*", "c", "t", "obj");
};

TEST_F(RendererStorageTest, RequestsCarryTheirPayloadsToTheBrowser) {
    renderer.setValue(StorageItem(key), record("set"));
    renderer.setValue(StorageItem(key, {'a', '\0', 'b'}), record("set"));
    renderer.purgeValue(key, record("purge"));
    ASSERT_EQ(browser->sent.size(), 3u);
    EXPECT_EQ(browser->sent[0].first, PID_BROWSER);
    const auto payloadOf = [&](size_t i) { return getMessagePayload(browser->sent[i].second->GetArgumentList()); };
    EXPECT_EQ(browser->sent[0].second->GetName().ToString(), Msg::kSetValue);
    EXPECT_FALSE(payloadOf(0)->HasKey("value"));
    EXPECT_EQ(payloadOf(1)->GetBinary("value")->GetSize(), 3u);
    EXPECT_EQ(browser->sent[2].second->GetName().ToString(), "purgetValue_LocalStorage");
    EXPECT_EQ(payloadOf(2)->GetString("key").ToString(), "*.c.t.obj");
}

TEST_F(RendererStorageTest, ALaterRequestOfTheSameKindReplacesTheWaitingOne) {
    renderer.hasValue(key, record("A"));
    renderer.hasValue(key, record("B"));
    EXPECT_TRUE(deliver(Msg::kHasValueResponse, result(key.text(), true), PID_BROWSER));
    EXPECT_TRUE(deliver(Msg::kHasValueResponse, result(key.text(), false), PID_BROWSER));
    EXPECT_EQ(calls, (std::vector<std::string>{"B *.c.t.obj 1"}));
}

TEST_F(RendererStorageTest, KindsOfRequestWaitApartAndUnmatchedResponsesAreDropped) {
    renderer.setValue(StorageItem(key), record("set"));
    renderer.hasValue(key, record("has"));
    EXPECT_TRUE(deliver(Msg::kPurgeValueResponse, result(key.text(), true), PID_BROWSER));
    EXPECT_TRUE(deliver(Msg::kHasValueResponse, result("*.c.t.other", true), PID_BROWSER));
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(deliver(Msg::kHasValueResponse, result(key.text(), false), PID_BROWSER));
    EXPECT_TRUE(deliver(Msg::kSetValueResponse, result(key.text(), true), PID_BROWSER));
    EXPECT_EQ(calls, (std::vector<std::string>{"has *.c.t.obj 0", "set *.c.t.obj 1"}));
}

TEST_F(RendererStorageTest, AGetResponseWithoutValueGivesEmptyBytes) {
    std::vector<std::string> items;
    renderer.getValue(key, [&](const StorageItem& item) { items.push_back(item.key.text() + ":" + std::to_string(item.data.size())); });
    EXPECT_TRUE(deliver(Msg::kGetValueResponse, payload(key.text()), PID_BROWSER));
    EXPECT_EQ(items, (std::vector<std::string>{"*.c.t.obj:0"}));
}

TEST_F(RendererStorageTest, ACompletionMayAskAgainForTheSameKeyAndKind) {
    renderer.setValue(StorageItem(key), [&](const StorageKey&, bool) {
        calls.push_back("first");
        renderer.setValue(StorageItem(key), record("second"));
    });
    EXPECT_TRUE(deliver(Msg::kSetValueResponse, result(key.text(), true), PID_BROWSER));
    EXPECT_TRUE(deliver(Msg::kSetValueResponse, result(key.text(), true), PID_BROWSER));
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second *.c.t.obj 1"}));
}

TEST_F(RendererStorageTest, AResponseWithoutPayloadIsLoggedAndDropped) {
    renderer.hasValue(key, record("has"));
    EXPECT_TRUE(deliver(Msg::kHasValueResponse, nullptr, PID_BROWSER));
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(log.any("invalidLocalStorageMessage"));
}

// The requests on many values, carried by their messages both ways: the renderer's listing gets
// every value under the prefix with its bytes as stored, and its unsynced purge deletes them.
TEST_F(RendererStorageTest, ARendererListsAndPurgesValuesUnderAPrefixThroughTheBrowser) {
    ASSERT_TRUE(holder().initialize(folder()));
    const std::map<std::string, std::string> stored = {
        {"*.c.t.obj.61", std::string("a\0b", 3)}, {"*.c.t.obj.62", "b"}, {"*.c.t.obj", "settings"}};
    for (const auto& [text, value] : stored)
        holder().setValue(StorageItem(StorageKey::fromText(text), std::vector<char>(value.begin(), value.end())),
                          [](const StorageKey&, bool ok) { EXPECT_TRUE(ok); });
    // Carries the renderer's last request to the browser and the browser's answer, if any, back.
    const auto relay = [&] {
        const size_t before = browser->sent.size();
        CefRefPtr<CefProcessMessage> request = browser->sent.back().second;
        EXPECT_TRUE(router().OnProcessMessageReceived(browser, PID_RENDERER, request));
        if (browser->sent.size() > before) {
            EXPECT_TRUE(router().OnProcessMessageReceived(browser, PID_BROWSER, browser->sent.back().second));
        }
    };
    std::map<std::string, std::string> listed;
    int answers = 0;
    const auto list = [&] {
        listed.clear();
        renderer.getValuesWithPrefix("*.c.t.obj.", [&](const std::vector<StorageItem>& items) {
            ++answers;
            for (const StorageItem& item : items)
                listed[item.key.text()] = std::string(item.data.begin(), item.data.end());
        });
        relay();
    };
    list();
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(listed, (std::map<std::string, std::string>{{"*.c.t.obj.61", std::string("a\0b", 3)}, {"*.c.t.obj.62", "b"}}));

    renderer.purgeValuesUnsynced({StorageKey::fromText("*.c.t.obj.61"), StorageKey::fromText("*.c.t.obj.62")});
    relay();
    list();
    EXPECT_EQ(answers, 2);
    EXPECT_TRUE(listed.empty());
    bool kept = false;
    holder().hasValue(StorageKey::fromText("*.c.t.obj"), [&](const StorageKey&, bool found) { kept = found; });
    EXPECT_TRUE(kept) << "the prefix's own key is not under it";
}

TEST_F(LocalStorageTest, ResponsesAfterTheRendererStorageIsGoneReachNothing) {
    std::vector<std::string> calls;
    {
        RendererStorageImpl renderer;
        renderer.hasValue(StorageKey("*", "c", "t", "obj"), [&](const StorageKey&, bool) { calls.push_back("has"); });
    }
    EXPECT_FALSE(deliver(Msg::kHasValueResponse, result("*.c.t.obj", true), PID_BROWSER));
    EXPECT_TRUE(calls.empty());
}

TEST_F(LocalStorageTest, AnObjectDestroyedWhileItsRequestIsOutIgnoresTheAnswer) {
    holder().setImpl(std::make_unique<RendererStorageImpl>());
    holder().signalReady();
    std::vector<std::string> events;
    {
        struct Object : StorageObject {
            explicit Object(std::vector<std::string>& e) : StorageObject("c", "t", "obj"), events(e) {}
            void deserialize(const StorageItem&) override { events.push_back("deserialize"); }
            void serialize(StorageItem&) override {}
            void onDataNotFound() override { events.push_back("notFound"); }
            void onDataStored(bool) override { events.push_back("stored"); }
            std::vector<std::string>& events;
        } object(events);
        object.loadData();
        object.saveData();
    }
    EXPECT_TRUE(deliver(Msg::kHasValueResponse, result("*.c.t.obj", false), PID_BROWSER));
    EXPECT_TRUE(deliver(Msg::kSetValueResponse, result("*.c.t.obj", true), PID_BROWSER));
    EXPECT_TRUE(events.empty());
    holder().setImpl(nullptr);
}

}  // namespace
