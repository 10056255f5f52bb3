// The stations client against the stand-in service: each request reaches its compartment signed,
// with the compact body the service reads, member for member and byte for byte.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include <functional>
#include <string>
#include <vector>

#include "app/ProgramFixture.h"
#include "ipc/Internationalization.h"
#include "net/CredentialsFixture.h"
#include "net/ServiceFixture.h"
#include "net/TamrelAnswers.h"
#include "stations/MusicStationsTamrel.h"

using namespace Vorlyn;
using Vorlyn::Stations::MusicStationsTamrel;

namespace {

TEST(MusicStationsTamrel, EachRequestReachesItsCompartmentWithItsBodyByteForByte) {
    Fixture::CredentialsProfile profile;
    NetTest::RegisteredSchemes schemes;
    DeviceCredentials::saveCredentials(Fixture::testDeviceToken(), Fixture::testSigningKey());
    Internationalization::instance().changeDomain(L"www.tarsek.com");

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
        const int before = NetTest::receivedTamrelCalls().size();
        CefRefPtr<NetTest::AnsweredIds> answers = new NetTest::AnsweredIds;
        CefRefPtr<MusicStationsTamrel> client = new MusicStationsTamrel(answers);
        std::wstring id;
        ASSERT_TRUE(NetTest::runOn(TID_FILE, [&] { id = c.call(*client); }));
        ASSERT_TRUE(Fixture::pollUntil([&] { return !answers->ids().empty(); })) << c.body;
        EXPECT_EQ(answers->ids(), std::vector<std::wstring>{id});
        const QJsonArray calls = NetTest::receivedTamrelCalls();
        ASSERT_EQ(calls.size(), before + 1) << c.body;
        const QJsonObject call = calls.last().toObject();
        EXPECT_EQ(call["compartment"].toString().toStdString(), c.compartment);
        EXPECT_EQ(call["operation"].toString().toStdString(), c.operation);
        EXPECT_EQ(call["body"].toString().toStdString(), c.body);
    }
}

}  // namespace
