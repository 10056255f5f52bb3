#pragma once
// The search page and the browse lists in this process (ModelFixture.h): create requests as the
// page's wrappers send them, what the models send collected as it comes, and the compartment calls
// the stand-in received since the test began, each body parsed.
// Thread: the test's main thread (TID_UI).

#include <QJsonArray>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "ModelFixture.h"
#include "catalogue/browser/BrowseData.h"
#include "catalogue/browser/SearchResults.h"

namespace ModelTest {

inline CefRefPtr<CefDictionaryValue> searchRequest(const std::string& keyword, const char* id = "Nuvex_SearchResults") {
    CefRefPtr<CefDictionaryValue> payload = createRequest(6, id);
    payload->SetString("keyword", keyword);
    return payload;
}

// A browse list request with the text keys given (a see-all object as the page sends it).
inline CefRefPtr<CefDictionaryValue> browseRequest(std::initializer_list<std::pair<const char*, std::string>> keys) {
    CefRefPtr<CefDictionaryValue> payload = createRequest(6, "Nuvex_BrowseData");
    for (const auto& key : keys)
        payload->SetString(key.first, key.second);
    return payload;
}

class ListTestBase : public ModelTestBase {
protected:
    void SetUp() override {
        ModelTestBase::SetUp();
        callsBefore = receivedCalls().size();
    }

    static QJsonArray receivedCalls() {
        return QJsonDocument::fromJson(QByteArray::fromStdString(NetTest::standinGet("/standin/received/tamrel"))).array();
    }
    // The bodies of the calls of `operation` since the test began.
    std::vector<QJsonObject> calls(const char* operation) const {
        std::vector<QJsonObject> bodies;
        const QJsonArray all = receivedCalls();
        for (int i = callsBefore; i < all.size(); ++i) {
            const QJsonObject call = all[i].toObject();
            if (call["operation"].toString() == QLatin1String(operation))
                bodies.push_back(QJsonDocument::fromJson(call["body"].toString().toUtf8()).object());
        }
        return bodies;
    }
    bool create(CefRefPtr<CefDictionaryValue> payload) { return deliver("createObject_CatalogProxy", payload); }
    static void cue(const std::string& name) { NetTest::standinPost("/standin/cue/" + name, "{}"); }

    // Runs the UI thread, keeping what the models send, until `done` holds.
    bool collectUntil(const std::function<bool()>& done) {
        return runUiUntil([&] {
            keep();
            return done();
        });
    }
    void keep() {
        const std::vector<Sent> now = takeSent();
        sent.insert(sent.end(), now.begin(), now.end());
    }
    // The messages of `name` kept so far.
    std::vector<QJsonObject> payloadsOf(const std::string& name) const {
        std::vector<QJsonObject> payloads;
        for (const Sent& message : sent)
            if (message.name == name)
                payloads.push_back(message.payload);
        return payloads;
    }
    std::vector<QJsonObject> updates(const std::string& id) const { return updatesOf(sent, id); }

    std::vector<Sent> sent;
    int callsBefore = 0;
};

}  // namespace ModelTest
