#pragma once
// The browser-side catalogue model in this process: the test's main thread is the engine's UI
// thread (it runs the UI queue while a test waits), the stand-in serves the compartments and the
// artist explorer, the local store lives in a temporary folder, and every process message the
// models send is caught by a fake browser. Messages from the page are handed to the router as the
// engine would hand them.
// Thread: the test's main thread (TID_UI).

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Util/TempHomeAndLogLines.h"
#include "app/ProgramFixture.h"
#include "catalogue/browser/Catalog.h"
#include "ipc/AppFeatures.h"
#include "ipc/CustomerInfo.h"
#include "ipc/Internationalization.h"
#include "ipc/ProcessMessageRouter.h"
#include "net/CefUpdateTask.h"
#include "net/CredentialsFixture.h"
#include "net/ServiceFixture.h"
#include "platform/cef/cef_app.h"
#include "platform/cef/cef_process_message.h"
#include "storage/BrowserStorageImpl.h"
#include "storage/StorageImplHolder.h"
#include "support/FakeBrowser.h"

namespace ModelTest {

using namespace Vorlyn;
using namespace Vorlyn::Nuvex;

// One message a model sent: its name and its payload as JSON.
struct Sent {
    std::string name;
    QJsonObject payload;
};

inline CefRefPtr<Fixture::FakeBrowser> fakeBrowser() {
    static CefRefPtr<Fixture::FakeBrowser> browser = new Fixture::FakeBrowser(1);
    return browser;
}

// Runs the UI thread's queue until `done` (deadline as pollUntil).
inline bool runUiUntil(const std::function<bool()>& done, int timeoutMs = Fixture::kWaitMs) {
    return Fixture::pollUntil([&] {
        CefPostTask(TID_UI, new CefUpdateTask([] { CefQuitMessageLoop(); }));
        CefRunMessageLoop();
        return done();
    }, timeoutMs);
}

// Runs what is queued on the UI thread now.
inline void runUiTasks() {
    CefPostTask(TID_UI, new CefUpdateTask([] { CefQuitMessageLoop(); }));
    CefRunMessageLoop();
}

// Hands a message from the page to the router.
inline bool deliver(const std::string& name, CefRefPtr<CefDictionaryValue> payload = nullptr) {
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
    message->GetArgumentList()->SetDictionary(0, payload ? payload : CefDictionaryValue::Create());
    return ProcessMessageRouter::instance().OnProcessMessageReceived(fakeBrowser(), PID_RENDERER, message);
}

// A create request as the page's wrappers send it.
inline CefRefPtr<CefDictionaryValue> createRequest(int type, const std::string& id,
                                                   const std::string& contributorVuno = std::string()) {
    CefRefPtr<CefDictionaryValue> payload = CefDictionaryValue::Create();
    payload->SetInt("type", type);
    payload->SetString("id", id);
    if (!contributorVuno.empty())
        payload->SetString("contributorVuno", contributorVuno);
    return payload;
}

class ModelTestBase : public ::testing::Test {
protected:
    void SetUp() override {
        freshStore();
        ProcessMessageRouter::instance().setBrowser(fakeBrowser());
        fakeBrowser()->sent.clear();
        DeviceCredentials::saveCredentials(Fixture::testDeviceToken(), Fixture::testSigningKey());
        Internationalization::instance().changeDomain(L"www.tarsek.com");
        signIn(true);
    }
    void TearDown() override {
        catalog.reset();
        runUiTasks();
        StorageImplHolder::instance().setImpl(nullptr);
    }

    // A new, empty store in place of the one in use.
    void freshStore() {
        storeDirs.push_back(std::make_unique<QTemporaryDir>());
        StorageImplHolder::instance().setImpl(std::make_unique<BrowserStorageImpl>(storeDirs.back()->path().toStdString()));
        StorageImplHolder::instance().signalReady();
    }
    static void signIn(bool signedIn, const std::string& marketplace = "TSKMARKET00001") {
        CustomerInfo::instance().setCustomerInfo(signedIn ? "TSKCUSTOMER1" : "", marketplace, "D1", false, true, 0);
    }
    static void catalogueFeature(bool on) { AppFeatures::setFeatureMap({{AppFeatures::SHOW_NUVEX_UX_ID, on}}); }

    void makeCatalog() { catalog = std::make_unique<Catalog>(); }

    // Every message sent since the last call.
    std::vector<Sent> takeSent() {
        std::vector<Sent> messages;
        for (const auto& entry : fakeBrowser()->sent) {
            CefRefPtr<CefDictionaryValue> payload = entry.second->GetArgumentList()->GetDictionary(0);
            messages.push_back({entry.second->GetName().ToString(), toJson(payload)});
        }
        fakeBrowser()->sent.clear();
        return messages;
    }
    // The "Object" texts of the Update messages of `id` among `messages`, parsed.
    static std::vector<QJsonObject> updatesOf(const std::vector<Sent>& messages, const std::string& id) {
        std::vector<QJsonObject> updates;
        for (const Sent& message : messages) {
            if (message.name == "BaseObjectMessage_Update_" + id)
                updates.push_back(
                    QJsonDocument::fromJson(message.payload["Object"].toString().toUtf8()).object());
        }
        return updates;
    }
    // The AddSection and RemoveSection messages among `messages`: name, index, id and type.
    static std::vector<std::string> sectionMessages(const std::vector<Sent>& messages) {
        std::vector<std::string> names;
        for (const Sent& message : messages) {
            if (message.name.rfind("BaseObjectMessage_AddSection_", 0) != 0 &&
                message.name.rfind("BaseObjectMessage_RemoveSection_", 0) != 0)
                continue;
            names.push_back(message.name + " " + message.payload["Index"].toVariant().toString().toStdString() + " " +
                            message.payload["Id"].toString().toStdString() + " " +
                            message.payload["Type"].toString().toStdString());
        }
        return names;
    }
    // The sections among `messages` whose state was sent before their AddSection announced them:
    // the renderer makes a section's object at the announcement, and an earlier state reaches no
    // one there.
    static std::vector<std::string> updatedBeforeAnnounced(const std::vector<Sent>& messages) {
        const std::string update = "BaseObjectMessage_Update_";
        std::set<std::string> sections;
        for (const Sent& message : messages)
            if (message.name.rfind("BaseObjectMessage_AddSection_", 0) == 0)
                sections.insert(message.payload["Id"].toString().toStdString());
        std::set<std::string> announced;
        std::vector<std::string> early;
        for (const Sent& message : messages) {
            if (message.name.rfind("BaseObjectMessage_AddSection_", 0) == 0)
                announced.insert(message.payload["Id"].toString().toStdString());
            if (message.name.rfind(update, 0) != 0)
                continue;
            const std::string id = message.name.substr(update.size());
            if (sections.count(id) && !announced.count(id))
                early.push_back(id);
        }
        return early;
    }
    static QJsonObject toJson(CefRefPtr<CefDictionaryValue> payload) {
        QJsonObject object;
        if (!payload)
            return object;
        CefDictionaryValue::KeyList keys;
        payload->GetKeys(keys);
        for (const CefString& key : keys) {
            const QString name = QString::fromStdString(key.ToString());
            switch (payload->GetType(key)) {
            case VTYPE_BOOL: object[name] = payload->GetBool(key); break;
            case VTYPE_INT: object[name] = payload->GetInt(key); break;
            case VTYPE_STRING: object[name] = QString::fromStdString(payload->GetString(key).ToString()); break;
            default: object[name] = QStringLiteral("?"); break;
            }
        }
        return object;
    }

    std::vector<std::unique_ptr<QTemporaryDir>> storeDirs;
    Fixture::CredentialsProfile profile;
    NetTest::RegisteredSchemes schemes;
    std::unique_ptr<Catalog> catalog;
    Fixture::LineCatcher log;
};

}  // namespace ModelTest
