#pragma once
// The cloud library's tests against the stand-in service (tests/net/ServiceFixture.h: the stand-in
// and the engine's browser threads in this process): a signed-in customer with a device id, the
// test build's device credentials for the signatures, the store domain, the program's schemes; and
// what the tests watch the service, the matcher and the uploader with.
// Thread: the test's main thread; the recorders take reports from the engine's threads.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "CloudTestSupport.h"
#include "ipc/CustomerInfo.h"
#include "ipc/Internationalization.h"
#include "app/ProgramFixture.h"
#include "net/CredentialsFixture.h"
#include "net/DeviceCredentials.h"
#include "net/ServiceFixture.h"
#include "cloud/WendaxMatcher.h"
#include "cloud/WendaxService.h"
#include "upload/WendaxUploader.h"

namespace CloudTest {

const char kCustomer[] = "TSKTESTCUSTOMER1";
const char kMarketplace[] = "TSKTESTMARKET01";
const char kDevice[] = "test-device-1";
// The fields every body opens with, for this customer.
const char kStandardFields[] =
    R"("customerId":"TSKTESTCUSTOMER1","deviceId":"test-device-1","deviceType":"TARSEKDESKTOP1",)"
    R"("marketplaceId":"TSKTESTMARKET01",)";

inline void signIn() { Vorlyn::CustomerInfo::instance().setCustomerInfo(kCustomer, kMarketplace, kDevice, false, false, 0); }
inline void signOut() { Vorlyn::CustomerInfo::instance().setCustomerInfo("", "", "", false, false, 0); }
inline void setSignedIn(bool signedIn) { signedIn ? signIn() : signOut(); }

// A document as compact JSON; "null" for null, "string:<text>" for a string.
inline std::string text(const rapidjson::Value& value) {
    if (value.IsString())
        return "string:" + std::string(value.GetString(), value.GetStringLength());
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return buffer.GetString();
}

inline QJsonArray standinArray(const std::string& path) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(NetTest::standinGet(path))).array();
}
inline QJsonObject standinObject(const std::string& path) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(NetTest::standinGet(path))).object();
}
// The operation requests the stand-in received, of one operation when named.
inline std::vector<QJsonObject> received(const std::string& operation = std::string()) {
    std::vector<QJsonObject> found;
    for (const QJsonValue& value : standinArray("/standin/received/library")) {
        const QJsonObject request = value.toObject();
        if (operation.empty() || request.value("operation").toString().toStdString() == operation)
            found.push_back(request);
    }
    return found;
}
// A received request's body, parsed.
inline QJsonObject bodyOf(const QJsonObject& request) {
    return QJsonDocument::fromJson(request.value("body").toString().toUtf8()).object();
}
inline QJsonArray libraryTracks() { return standinObject("/standin/library").value("tracks").toArray(); }

// What one service client emitted: "<id> <document> <failed>" in order.
class Replies {
public:
    explicit Replies(CefRefPtr<Vorlyn::Wendax::Service> service) : m_service(service) {
        m_connection = service->connect([this](const Foundation::WString& id, const rapidjson::Document& reply) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_replies.push_back({id.toUtf8(), text(reply), m_service->replyFailed()});
        });
    }
    ~Replies() { m_connection.disconnect(); }
    struct Reply {
        std::string id;
        std::string document;
        bool failed;
    };
    std::vector<Reply> all() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_replies;
    }
    bool waitFor(size_t count) {
        return CloudTest::waitFor([&] { return all().size() >= count; });
    }

private:
    CefRefPtr<Vorlyn::Wendax::Service> m_service;
    boost::signals2::connection m_connection;
    std::mutex m_mutex;
    std::vector<Reply> m_replies;
};

// The statuses a matcher reported.
class MatchOutcomes : public Vorlyn::Wendax::WendaxMatcher::Observer {
public:
    void onMatchComplete(const boost::filesystem::path& path, Vorlyn::Wendax::WendaxMatcher::Status status) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_statuses.push_back(status);
        m_path = path.string();
    }
    std::vector<int> statuses() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::vector<int>(m_statuses.begin(), m_statuses.end());
    }
    bool waitForOutcome() {
        return CloudTest::waitFor([&] { return !statuses().empty(); });
    }
    std::string path() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_path;
    }

private:
    std::mutex m_mutex;
    std::vector<Vorlyn::Wendax::WendaxMatcher::Status> m_statuses;
    std::string m_path;
    IMPLEMENT_REFCOUNTING(MatchOutcomes);
};

// What an uploader told its observer: "created", "error <code> <status> <url> <path>",
// "percent <n>", "canceled"; an action may run inside a callback.
class UploadOutcomes : public Vorlyn::Wendax::WendaxUploader::Observer {
public:
    void onTrackCreated() override { add("created"); }
    void onUploadError(const Foundation::WString& errorCode, unsigned int httpStatus, const Foundation::WString& url,
                       const Foundation::WString& filePath) override {
        add("error " + errorCode.toUtf8() + " " + std::to_string(httpStatus) + " " + url.toUtf8() + " " +
            filePath.toUtf8());
    }
    void onUploadPercent(int percent) override {
        add("percent " + std::to_string(percent));
        if (onPercent)
            onPercent(percent);
    }
    void onUploadCanceled() override { add("canceled"); }

    std::vector<std::string> all() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    // The events other than progress.
    std::vector<std::string> outcomes() {
        std::vector<std::string> found;
        for (const std::string& e : all())
            if (e.rfind("percent", 0) != 0)
                found.push_back(e);
        return found;
    }
    bool waitForOutcome() {
        return CloudTest::waitFor([&] { return !outcomes().empty(); });
    }

    std::function<void(int)> onPercent;

private:
    void add(const std::string& event) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
    }
    std::mutex m_mutex;
    std::vector<std::string> m_events;
    IMPLEMENT_REFCOUNTING(UploadOutcomes);
};

class CloudService : public testing::Test {
protected:
    void SetUp() override {
        CloudTest::setUpProgram();
        Vorlyn::DeviceCredentials::saveCredentials(Vorlyn::Fixture::testDeviceToken(), Vorlyn::Fixture::testSigningKey());
        Vorlyn::Internationalization::instance().changeDomain(L"www.tarsek.com");
        signIn();
    }
    void TearDown() override { signOut(); }

    Vorlyn::Fixture::CredentialsProfile m_profile;
    NetTest::RegisteredSchemes m_schemes;
};

}  // namespace CloudTest
