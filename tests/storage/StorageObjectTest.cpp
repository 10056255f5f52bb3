// Storage keys, stored values, and the load and save paths of storage objects through the
// process's storage front over the browser process's database.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <stdexcept>
#include <thread>

#include "ArchiveBytes.h"
#include "RecordingObjects.h"
#include "Util/TempHomeAndLogLines.h"
#include "storage/BrowserStorageImpl.h"
#include "storage/StorageImplHolder.h"
#include "ipc/CustomerInfo.h"
#include "platform/cef/cef_app.h"
#include "platform/cef/cef_runnable.h"

using namespace Vorlyn;
using Fixture::RecordingCustomerObject;
using Fixture::RecordingObject;
using Fixture::Settings;

namespace {

// The text is the four parts in order with one dot between each. A part may bring dots of its own,
// so "stations.recs" as component gives four dots in all, and the text alone does not tell where
// one part ends and the next begins.
TEST(StorageKey, TextJoinsPrefixComponentTypeAndIdWithDots) {
    struct Case {
        const char* prefix;
        const char* component;
        const char* type;
        const char* id;
        const char* text;
    } cases[] = {
        {"*", "GpuProcess", "setting", "obj", "*.GpuProcess.setting.obj"},
        {"*", "i18nSettings", "setting", "obj", "*.i18nSettings.setting.obj"},
        {"A1B2C3", "upload", "data", "obj", "A1B2C3.upload.data.obj"},
        // Dots inside a part are neither refused nor escaped.
        {"*", "stations.recs", "response", "string", "*.stations.recs.response.string"},
        {"\xE6\x9D\xB1", "c", "t", "i", "\xE6\x9D\xB1.c.t.i"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StorageKey(c.prefix, c.component, c.type, c.id).text(), c.text);
}

// Each case empties a different one of the four parts. The message quotes all of them, so the
// empty one shows up as "" in its own place.
TEST(StorageKey, AnEmptyPartThrowsNamingAllFourParts) {
    struct Case {
        const char* prefix;
        const char* component;
        const char* type;
        const char* id;
        const char* message;
    } cases[] = {
        {"", "c", "t", "i", R"(All fields for a StorageKey must be specified parameters: "", "c", "t", "i")"},
        {"*", "", "t", "i", R"(All fields for a StorageKey must be specified parameters: "*", "", "t", "i")"},
        {"*", "c", "", "i", R"(All fields for a StorageKey must be specified parameters: "*", "c", "", "i")"},
        {"*", "c", "t", "", R"(All fields for a StorageKey must be specified parameters: "*", "c", "t", "")"},
    };
    for (const Case& c : cases) {
        try {
            StorageKey(c.prefix, c.component, c.type, c.id);
            // Reached if the constructor returns; without this line a key that was accepted would
            // let its case pass unnoticed.
            ADD_FAILURE() << c.message;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(StorageItem, ObjectsRoundTripAndEmptyBytesLeaveTheObjectAlone) {
    StorageItem item(StorageKey("*", "c", "t", "i"));
    Settings kept{7, "kept"};
    // The item was made from a key alone and holds no bytes yet. Reading it must neither throw nor
    // reset the object, so the 7 set above stays.
    item.readObject(kept);
    EXPECT_EQ(kept.volume, 7);

    item.writeObject(Settings{42, "caf\xC3\xA9"});
    // A boost binary archive with its standard header.
    EXPECT_NE(std::string(item.data.begin(), item.data.end()).find("serialization::archive"), std::string::npos);
    Settings read;
    item.readObject(read);
    EXPECT_EQ(read.volume, 42);
    EXPECT_EQ(read.name, "caf\xC3\xA9");

    // Four bytes are not the empty case, so they are parsed as an archive, and they lack its
    // header.
    item.data = {'n', 'o', 'p', 'e'};
    EXPECT_THROW(item.readObject(read), std::exception);
}

// Records each request before handing it to the database.
class SpyStorage : public StorageImplInterface {
public:
    // The event list is held by reference and belongs to the test, so it must outlive the spy.
    SpyStorage(std::vector<std::string>& events, const std::filesystem::path& folder)
        : m_events(events), m_inner(folder) {}
    void getValue(const StorageKey& key, GetCompletion completion) override {
        // Noted before the call is passed on, because the database may run the completion inside
        // getValue; noted afterwards, "get" would stand behind the "deserialize" and "loaded" it
        // led to.
        m_events.push_back("get " + key.text());
        m_inner.getValue(key, completion);
    }
    void setValue(const StorageItem& item, ResultCompletion completion) override {
        m_events.push_back("set " + item.key.text());
        m_inner.setValue(item, completion);
    }
    void hasValue(const StorageKey& key, ResultCompletion completion) override {
        m_events.push_back("has " + key.text());
        m_inner.hasValue(key, completion);
    }
    void purgeValue(const StorageKey& key, ResultCompletion completion) override {
        m_events.push_back("purge " + key.text());
        m_inner.purgeValue(key, completion);
    }

protected:
    // The tests reach the spy by direct calls within this process, so it declares no message
    // callbacks.
    void declareMessageCallbacks() override {}

private:
    std::vector<std::string>& m_events;
    BrowserStorageImpl m_inner;
};

// The storage holder and the customer record are shared by the whole process, so each test puts in
// its own spy over a fresh folder and clears both when it ends. Tests about waiting for readiness
// take the spy out again and repeat install and signalReady as separate steps.
class StorageObjectTest : public ::testing::Test {
protected:
    void SetUp() override { installAndSignal(); }
    void TearDown() override {
        // The spy writes into events and keeps its database in dir. Both go with the fixture while
        // the holder stays, so the spy has to be taken out first.
        holder().setImpl(nullptr);
        // Signs the customer out. A customer object made by a later test would otherwise start
        // under this customer's prefix instead of "*".
        CustomerInfo::instance().setCustomerInfo("", "", "", false, false, 0);
    }
    static StorageImplHolder& holder() { return StorageImplHolder::instance(); }
    void install() { holder().setImpl(std::make_unique<SpyStorage>(events, dir.path().toStdString())); }
    // The storage goes in before the signal, since waiting objects start loading on the signal and
    // need something to ask.
    void installAndSignal() {
        install();
        holder().signalReady();
    }
    // Relies on the answer arriving before hasValue returns; with no answer the result is false.
    // The question passes through the spy too, so it leaves a "has" entry in events.
    bool stored(const std::string& key) {
        bool found = false;
        holder().hasValue(StorageKey::fromText(key), [&](const StorageKey&, bool exists) { found = exists; });
        return found;
    }

    QTemporaryDir dir;
    std::vector<std::string> events;
    Fixture::LineCatcher log;
};

using Events = std::vector<std::string>;

TEST_F(StorageObjectTest, ASavedObjectLoadsThroughHasThenGetThenItsHooks) {
    RecordingObject writer(events, "GpuProcess", "setting", "obj");
    writer.state = {3, "three"};
    writer.saveData();
    EXPECT_EQ(events, (Events{"serialize", "set *.GpuProcess.setting.obj", "stored"}));

    events.clear();
    // A second object with the same key and a fresh state (volume -1, no name), so 3 and "three"
    // can have come from the store alone.
    RecordingObject reader(events, "GpuProcess", "setting", "obj");
    reader.loadData();
    EXPECT_EQ(events, (Events{"has *.GpuProcess.setting.obj", "get *.GpuProcess.setting.obj", "deserialize", "loaded"}));
    EXPECT_EQ(reader.state.volume, 3);
    EXPECT_EQ(reader.state.name, "three");
}

TEST_F(StorageObjectTest, AKeyNotStoredIsReportedOnceAndNeverRead) {
    RecordingObject object(events, "i18nSettings", "setting", "obj");
    object.loadData();
    // A "no" to the has request ends the load: no get is sent, and notFound runs in place of
    // deserialize and loaded.
    EXPECT_EQ(events, (Events{"has *.i18nSettings.setting.obj", "notFound"}));
    EXPECT_EQ(log.lines.filter("Key not found for loading: *.i18nSettings.setting.obj").size(), 1) << log.lines.join('\n').toStdString();
}

TEST_F(StorageObjectTest, AnUnreadableValueIsLoggedPurgedAndTheObjectKeepsItsState) {
    const std::vector<char> valid = Fixture::archiveOf(Settings{5, "after"});
    const struct {
        const char* name;
        std::vector<char> bytes;
    } cases[] = {
        {"not an archive", {'j', 'u', 'n', 'k'}},
        // The volume reads before the name's length is refused: none of it may stay.
        {"forged name length", Fixture::archiveBytes([](boost::archive::binary_oarchive& a) {
             // The forged value holds volume 5 and then a name length of 2^40 with no text behind
             // it, so the read fails halfway through the record.
             a << Fixture::Fields{[](boost::archive::binary_oarchive& f) {
                 f << int32_t(5) << (std::size_t(1) << 40);
             }};
         })},
        {"cut short", std::vector<char>(valid.begin(), valid.end() - 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StorageKey key("*", "c", "t", "obj");
        holder().setValue(StorageItem(key, c.bytes), [](const StorageKey&, bool) {});
        // Drops the "set" entry of the line above, so that the list checked below starts with the
        // load.
        events.clear();
        log.lines.clear();

        RecordingObject object(events, "c", "t", "obj");
        object.state = {9, "before"};
        object.loadData();
        // After a failed read the value is purged first and the loaded hook still runs; notFound
        // does not. An object therefore gets its loaded call even when it keeps the state it had.
        EXPECT_EQ(events, (Events{"has *.c.t.obj", "get *.c.t.obj", "deserialize", "purge *.c.t.obj", "loaded"}));
        EXPECT_EQ(object.state.volume, 9);
        EXPECT_EQ(object.state.name, "before");
        EXPECT_TRUE(log.any("unable to de-serialize item")) << log.lines.join('\n').toStdString();
        EXPECT_TRUE(log.any("itemKey = *.c.t.obj"));
        EXPECT_FALSE(stored("*.c.t.obj"));

        // The stored() check above added a "has" entry. The second load then finds the key gone,
        // so a bad value is met once and not at every load.
        events.clear();
        object.loadData();
        EXPECT_EQ(events, (Events{"has *.c.t.obj", "notFound"}));
    }
}

TEST_F(StorageObjectTest, PurgeAndHasThroughTheFront) {
    RecordingObject object(events, "c", "t", "obj");
    object.saveData();
    EXPECT_TRUE(stored("*.c.t.obj"));
    bool purged = false;
    holder().purgeValue(object.storageKey(), [&](const StorageKey& key, bool ok) {
        purged = ok && key == object.storageKey();
    });
    EXPECT_TRUE(purged);
    EXPECT_FALSE(stored("*.c.t.obj"));
    // Purging what is not stored is still accepted.
    holder().purgeValue(object.storageKey(), [&](const StorageKey&, bool ok) { purged = ok; });
    EXPECT_TRUE(purged);
}

TEST_F(StorageObjectTest, ALoadBeforeReadyWaitsForEveryFiringAndASaveWithoutStorageIsDropped) {
    // Undoes what SetUp installed and signalled, so the load below has to wait.
    holder().setImpl(nullptr);
    RecordingObject object(events, "c", "t", "obj");
    object.loadData();
    object.saveData();
    // The save gets as far as serializing and then ends, with neither a "set" nor the stored hook.
    // The waiting load leaves no entry at all.
    EXPECT_EQ(events, (Events{"serialize"}));

    install();
    EXPECT_EQ(events, (Events{"serialize"}));
    events.clear();
    holder().signalReady();
    // The signal starts the waiting load, which finds nothing: the save made without storage was
    // not kept for later.
    EXPECT_EQ(events, (Events{"has *.c.t.obj", "notFound"}));
    holder().signalReady();
    // The object stays connected after its first load, so a second signal makes it ask again.
    EXPECT_EQ(events, (Events{"has *.c.t.obj", "notFound", "has *.c.t.obj", "notFound"}));
}

TEST_F(StorageObjectTest, ADestroyedObjectLeavesTheReadySignal) {
    holder().setImpl(nullptr);
    {
        // The inner scope destroys the object while its load is still waiting; the signal after it
        // must not reach an object that is gone.
        RecordingObject object(events, "c", "t", "obj");
        object.loadData();
    }
    installAndSignal();
    EXPECT_TRUE(events.empty());
}

TEST_F(StorageObjectTest, ACustomerObjectFollowsSignInsOfNewCustomersOnly) {
    // Stores a value under the shared prefix "*", so that a customer's object picking it up by
    // mistake would show volume 1 instead of -1.
    RecordingObject seed(events, "upload", "data", "obj");
    seed.state = {1, "shared"};
    seed.saveData();
    events.clear();

    // Made with nobody signed in, so it takes the "*" prefix and starts no load.
    RecordingCustomerObject queue(events, "upload", "data", "obj");
    EXPECT_EQ(queue.storageKey().text(), "*.upload.data.obj");
    EXPECT_TRUE(events.empty());

    struct Step {
        const char* customerId;
        const char* key;
        Events events;
    } steps[] = {
        {"C1", "C1.upload.data.obj", {"has C1.upload.data.obj", "notFound"}},
        {"C1", "C1.upload.data.obj", {}},
        {"", "C1.upload.data.obj", {}},  // signing out keeps the last customer's key
        {"C1", "C1.upload.data.obj", {}},
        {"C2", "C2.upload.data.obj", {"has C2.upload.data.obj", "notFound"}},
    };
    int32_t tracks = 0;
    for (const Step& step : steps) {
        events.clear();
        // The last argument grows with each step, so no two calls are alike even when the id
        // repeats. What decides is the id against the last customer's: C1 again, or C1 after
        // signing out, loads nothing, while C2 changes the key and loads.
        CustomerInfo::instance().setCustomerInfo(step.customerId, "M1", "D1", false, false, ++tracks);
        EXPECT_EQ(queue.storageKey().text(), step.key) << step.customerId;
        EXPECT_EQ(events, step.events) << step.customerId;
    }
    // The shared value was never loaded into the customer's object.
    EXPECT_EQ(queue.state.volume, -1);
}

// Made on the UI thread while a customer is signed in, the object loads once it is fully built:
// the browser's store answers at once, and a hook run from the constructor would reach the base's.
TEST_F(StorageObjectTest, ACustomerObjectMadeOnTheUiThreadLoadsOnceItIsBuilt) {
    static char program[] = "storage_tests";
    static char* argv[] = {program, nullptr};
    ASSERT_TRUE(CefInitialize(CefMainArgs(1, argv), CefSettings(), nullptr, nullptr));
    Events inConstructor;
    std::unique_ptr<RecordingCustomerObject> queue;
    // The task runs inside CefRunMessageLoop below, so the locals it captures by reference are
    // still alive.
    CefPostTask(TID_UI, NewCefRunnableFunction([&] {
        CustomerInfo::instance().setCustomerInfo("C1", "M1", "D1", false, false, 1);
        events.clear();
        queue = std::make_unique<RecordingCustomerObject>(events, "upload", "data", "obj");
        // A copy taken right after construction; a load run by the constructor would already be in
        // it.
        inConstructor = events;
        // Quitting is posted rather than called here, which leaves the load queued during
        // construction its turn before the loop ends.
        CefPostTask(TID_UI, NewCefRunnableFunction([] { CefQuitMessageLoop(); }));
    }));
    CefRunMessageLoop();
    CefShutdown();
    EXPECT_TRUE(inConstructor.empty());
    EXPECT_EQ(events, (Events{"has C1.upload.data.obj", "notFound"}));
    EXPECT_EQ(queue->storageKey().text(), "C1.upload.data.obj");
}

// Made off the engine threads in the browser process while a customer is signed in and a value
// is stored: loading from the constructor would run the hooks before the subclass exists.
TEST_F(StorageObjectTest, ACustomerObjectMadeOffTheEngineThreadsInTheBrowserDoesNotLoadWhileBuilt) {
    CustomerInfo::instance().setCustomerInfo("C1", "M1", "D1", false, false, 1);
    // With a value stored under C1's own key, a load from the constructor would go all the way
    // through get and deserialize, not stop at notFound.
    StorageItem value(StorageKey("C1", "upload", "data", "obj"));
    value.writeObject(Fixture::Settings{7, "stored for C1"});
    holder().setValue(value, [](const StorageKey&, bool) {});
    events.clear();
    std::unique_ptr<RecordingCustomerObject> queue;
    // Joined in the same statement, so the thread is finished before the test looks at events and
    // queue.
    std::thread([&] { queue = std::make_unique<RecordingCustomerObject>(events, "upload", "data", "obj"); }).join();
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(log.any(" : E CustomerStorageObject : customerStorageObjectMadeOffUiThread : ")) << log.lines.join('\n').toStdString();

    // Its owner loads it where it belongs, once it is built.
    CustomerInfo::instance().setCustomerInfo("C1", "M1", "D1", false, false, 2);
    // The id is C1 as before, yet this sign-in does load, because the object has not loaded for
    // that customer so far.
    EXPECT_EQ(events, (Events{"has C1.upload.data.obj", "get C1.upload.data.obj", "deserialize", "loaded"}));
    EXPECT_EQ(queue->state.volume, 7);
}

}  // namespace
