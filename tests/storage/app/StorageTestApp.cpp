// A small application of the local storage, started by the storage tests as a child process.
//   storage_test_app open <folder> <key>   opens the store as a browser process would, prints
//                                          whether it could and the value of <key>, and exits;
//   storage_test_app objects <folder>      runs a browser and a renderer of the engine: storage
//                                          objects in the renderer load, save and purge through
//                                          the browser's store;
//   storage_test_app write <folder>        writes through the store without end (writes(), below),
//                                          saying "acked <n>" once write n is taken, until killed.
// Every event is one line on stdout ("B:" browser, "R:" renderer), log lines included.
#include <functional>
#include <memory>
#include <string>

#include "Util/src/LogStream.h"
#include "storage/StorageImplHolder.h"
#include "storage/ValueStorage.h"
#include "storage/WrittenValues.h"
#include "storage/StorageObject.h"
#include "ipc/ProcessMessageRouter.h"
#include "ipc/ProcessMessageUtil.h"
#include "ipc/ProcessType.h"
#include "storage/RecordingObjects.h"
#include "support/RouterTestApp.h"

using namespace Vorlyn;
using namespace Vorlyn::TestApp;

namespace {

StorageImplHolder& storage() { return StorageImplHolder::instance(); }

const StorageKey kProbeKey("*", "StorageTest", "probe", "obj");
const StorageKey kFinalKey("*", "StorageTest", "final", "obj");
const std::vector<char> kFinalBytes{'a', 'b', 'c', '\0', 'd'};

std::string describe(const StorageItem& item) {
    std::string text;
    for (char c : item.data)
        text += c ? std::string(1, c) : std::string("\\0");
    return item.key.text() + "=" + text;
}

// --- open: one browser process without the engine ------------------------------------------------

int openStore(const std::string& folder, const std::string& key) {
    const bool opened = storage().initialize(folder);
    say("initialized " + std::to_string(opened));
    storage().getValue(StorageKey::fromText(key), [](const StorageItem& item) { say("value " + describe(item)); });
    storage().shutdown();
    return 0;
}

// --- write: a writer to be killed ----------------------------------------------------------------

int writeUntilKilled(const std::string& folder) {
    ValueStorage store(folder);
    for (uint64_t n = 0;; ++n) {
        const StorageFixture::Write write = StorageFixture::writeNumber(n);
        const bool taken = write.value.empty() ? store.remove(write.key)
                                               : store.put(write.key, std::vector<char>(write.value.begin(), write.value.end()));
        if (!taken) {
            say("refused " + std::to_string(n));
            return 1;
        }
        say("acked " + std::to_string(n));
    }
}

// --- objects: the renderer's storage objects ------------------------------------------------------

using Fixture::Settings;

// Prints each hook it runs and hands it to `next`, which drives the scenario on.
class Probe : public StorageObject {
public:
    Probe(const std::string& name, std::function<void(const std::string&)> next)
        : StorageObject("StorageTest", "probe", "obj"), m_name(name), m_next(std::move(next)) {}

    Settings state;

protected:
    void deserialize(const StorageItem& item) override {
        hook("deserialize");
        item.readObject(state);
    }
    void serialize(StorageItem& item) override { item.writeObject(state); }
    void onDataLoaded() override { hook("loaded " + std::to_string(state.volume) + " " + state.name); }
    void onDataNotFound() override { hook("notFound"); }
    void onDataStored(bool) override { hook("stored"); }

private:
    void hook(const std::string& what) {
        say(m_name + " " + what);
        m_next(what);
    }

    std::string m_name;
    std::function<void(const std::string&)> m_next;
};

std::unique_ptr<Probe> g_first, g_second, g_third;

void finish() {
    storage().setValue(StorageItem(kFinalKey, kFinalBytes), [](const StorageKey& key, bool ok) {
        say("final stored " + key.text() + " " + std::to_string(ok));
        sendProcessMessage(CefDictionaryValue::Create(), "Done_StorageDriver", PID_BROWSER);
    });
}

void loadCorrupt() {
    storage().setValue(StorageItem(kProbeKey, {'j', 'u', 'n', 'k'}), [](const StorageKey&, bool ok) {
        say("junk stored " + std::to_string(ok));
        g_third = std::make_unique<Probe>("third", [](const std::string& hook) {
            if (hook.rfind("loaded", 0) == 0)
                storage().hasValue(kProbeKey, [](const StorageKey&, bool found) {
                    say("has after corrupt " + std::to_string(found));
                    finish();
                });
        });
        g_third->state = {7, "seven"};
        g_third->loadData();
    });
}

void hasThenPurge() {
    storage().hasValue(kProbeKey, [](const StorageKey&, bool found) {
        say("has " + std::to_string(found));
        storage().purgeValue(kProbeKey, [](const StorageKey&, bool ok) {
            say("purged " + std::to_string(ok));
            storage().hasValue(kProbeKey, [](const StorageKey&, bool found) {
                say("has after purge " + std::to_string(found));
                loadCorrupt();
            });
        });
    });
}

void startRenderer() {
    storage().initialize({});
    // Made before the renderer has a browser: its load waits for the ready signal.
    g_first = std::make_unique<Probe>("first", [](const std::string& hook) {
        if (hook == "notFound") {
            g_first->state = {42, "forty-two"};
            g_first->saveData();
        } else if (hook == "stored") {
            g_second = std::make_unique<Probe>("second", [](const std::string& hook) {
                if (hook.rfind("loaded", 0) == 0)
                    hasThenPurge();
            });
            g_second->loadData();
        }
    });
    g_first->loadData();
    say("first load asked ready=" + std::to_string(storage().isReady()));
}

// --- the browser's driver --------------------------------------------------------------------------

class Driver : public TestDriver {
protected:
    void declareMessageCallbacks() override { registerMessageCallback("Done_StorageDriver", this, &Driver::onDone); }

private:
    bool onDone(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage>) {
        storage().getValue(kFinalKey, [](const StorageItem& item) { say("browser reads " + describe(item)); });
        storage().hasValue(kProbeKey, [](const StorageKey&, bool found) { say("browser has probe " + std::to_string(found)); });
        closeBrowser();
        return true;
    }
};

Driver g_driver;
std::string g_folder;

class App : public RouterApp {
public:
    App() : RouterApp(g_driver) {}
    // The renderer's objects go before its store ends; the browser ends its store after its loop.
    ~App() override {
        if (!isRendererProcess())
            return;
        g_first.reset();
        g_second.reset();
        g_third.reset();
        storage().shutdown();
    }

    void OnContextInitialized() override {
        say("initialized " + std::to_string(storage().initialize(g_folder)));
        RouterApp::OnContextInitialized();
    }

    void OnRenderThreadCreated(CefRefPtr<CefListValue>) override { startRenderer(); }
    void OnBrowserCreated(CefRefPtr<CefBrowser> browser) override {
        RouterApp::OnBrowserCreated(browser);
        storage().signalReady();
    }

    IMPLEMENT_REFCOUNTING(App);
};

}  // namespace

namespace Vorlyn::TestApp {

CefRefPtr<CefApp> makeRendererApp(int, char*[]) { return new App; }

int browserMain(int argc, char* argv[]) {
    startProcess(argc, argv);

    if (argc == 4 && std::string(argv[1]) == "open")
        return openStore(argv[2], argv[3]);
    if (argc == 3 && std::string(argv[1]) == "write")
        return writeUntilKilled(argv[2]);

    CefRefPtr<App> app = new App;
    g_folder = argc > 2 ? argv[2] : "";
    if (!runBrowserProcess(CefMainArgs(argc, argv), app))
        return 1;
    storage().shutdown();
    say("end");
    return 0;
}

}  // namespace Vorlyn::TestApp
