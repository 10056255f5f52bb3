// The stations client against the stand-in service: each request reaches its compartment signed,
// with the compact body the service reads, member for member and byte for byte.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <mutex>
#include <string>
#include <vector>

#include "ipc/Internationalization.h"
#include "app/ProgramFixture.h"
#include "net/CredentialsFixture.h"
#include "net/ServiceFixture.h"
#include "stations/MusicStationsTamrel.h"

using namespace Vorlyn;
using Vorlyn::Stations::MusicStationsTamrel;

namespace {

// The request ids answered, in order.
class Answered : public TamrelResponseClient {
public:
    void OnTamrelResponse(const std::wstring& requestId, rapidjson::Document&, HTTPStatus::Code, int) override {
        add(requestId);
    }
    // An error counts as an answer too: the test looks at what the service received, and only
    // needs to know that the request is over.
    void OnTamrelError(const std::wstring& requestId, rapidjson::Document&, cef_errorcode_t, HTTPStatus::Code) override {
        add(requestId);
    }
    // Returns a copy made under the lock, so the polling test can read it while an answer is being
    // added.
    std::vector<std::wstring> ids() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_ids;
    }

private:
    void add(const std::wstring& id) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ids.push_back(id);
    }
    // Guards m_ids, which the response callbacks fill while the test polls.
    std::mutex m_mutex;
    std::vector<std::wstring> m_ids;
    IMPLEMENT_REFCOUNTING(Answered);
};

QJsonArray received() {
    return QJsonDocument::fromJson(QByteArray::fromStdString(NetTest::standinGet("/standin/received/tamrel"))).array();
}

TEST(MusicStationsTamrel, EachRequestReachesItsCompartmentWithItsBodyByteForByte) {
    Fixture::CredentialsProfile profile;
    NetTest::RegisteredSchemes schemes;
    DeviceCredentials::saveCredentials(Fixture::testDeviceToken(), Fixture::testSigningKey());
    Internationalization::instance().changeDomain(L"www.tarsek.com");

    // Each case pairs a call with the exact body expected. The result count fills both the minimum
    // and the maximum, so 20 appears twice. An empty widget id leaves out "widgetIdTokenMap"
    // altogether, while an empty marketplace is still sent as "". Quotes and backslashes are
    // escaped, but the two UTF-8 bytes of an accented letter go through as they are. The lowest
    // int is written as -2147483647 - 1 because 2147483648 doesn't fit an int before the minus is
    // applied.
    const struct {
        std::function<std::wstring(MusicStationsTamrel&)> call;
        const char* compartment;
        const char* operation;
        std::string body;
    } cases[] = {
        {[](MusicStationsTamrel& c) { return c.getStationSections("TSKMARKET00001"); }, "musicstations",
         "getStationSections", R"({"marketplaceId":"TSKMARKET00001"})"},
        {[](MusicStationsTamrel& c) { return c.getStationSections(""); }, "musicstations", "getStationSections",
         R"({"marketplaceId":""})"},
        {[](MusicStationsTamrel& c) { return c.getStationSections("a\"b\\c"); }, "musicstations", "getStationSections",
         R"({"marketplaceId":"a\"b\\c"})"},
        // A first page names no widget.
        {[](MusicStationsTamrel& c) { return c.getStationRecommendations("TSKMARKET00001", 20, "en", "", 0); },
         "musicrecs", "getStationRecommendations",
         R"({"marketplaceId":"TSKMARKET00001","minResultsPerWidget":20,"maxResultsPerWidget":20,"lang":"en"})"},
        {[](MusicStationsTamrel& c) { return c.getStationRecommendations("M", 20, "en", "tsk-w\xC3\xA9", 3); },
         "musicrecs", "getStationRecommendations",
         "{\"marketplaceId\":\"M\",\"minResultsPerWidget\":20,\"maxResultsPerWidget\":20,\"lang\":\"en\","
         "\"widgetIdTokenMap\":{\"tsk-w\xC3\xA9\":3}}"},
        {[](MusicStationsTamrel& c) { return c.getStationRecommendations("M", -5, "de", "w", -2147483647 - 1); },
         "musicrecs", "getStationRecommendations",
         R"({"marketplaceId":"M","minResultsPerWidget":-5,"maxResultsPerWidget":-5,"lang":"de","widgetIdTokenMap":{"w":-2147483648}})"},
    };
    for (const auto& c : cases) {
        const int before = received().size();
        // A new collector for each case, so an id from an earlier request can't end the wait
        // below.
        CefRefPtr<Answered> answers = new Answered;
        CefRefPtr<MusicStationsTamrel> client = new MusicStationsTamrel(answers);
        std::wstring id;
        ASSERT_TRUE(NetTest::runOn(TID_FILE, [&] { id = c.call(*client); }));
        // The list is fetched only after the answer, when the request must have reached the
        // service.
        ASSERT_TRUE(Fixture::pollUntil([&] { return !answers->ids().empty(); })) << c.body;
        // Exactly one answer, under the id the call returned.
        EXPECT_EQ(answers->ids(), std::vector<std::wstring>{id});
        const QJsonArray calls = received();
        // Also guards calls.last() below, which needs an array that isn't empty.
        ASSERT_EQ(calls.size(), before + 1) << c.body;
        const QJsonObject call = calls.last().toObject();
        EXPECT_EQ(call["compartment"].toString().toStdString(), c.compartment);
        EXPECT_EQ(call["operation"].toString().toStdString(), c.operation);
        // Compared as text, not as parsed JSON, so member order, spacing and escaping all count.
        EXPECT_EQ(call["body"].toString().toStdString(), c.body);
    }
}

}  // namespace
