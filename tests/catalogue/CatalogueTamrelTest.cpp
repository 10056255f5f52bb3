// The catalogue's browse and recommendations clients against the stand-in service: each request
// reaches its compartment signed with the compact body the service reads, byte for byte, and a
// request whose preconditions fail is not sent: an empty request id and an ERROR record telling
// why.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

#include "Util/TempHomeAndLogLines.h"
#include "app/ProgramFixture.h"
#include "catalogue/browser/BrowseTamrel.h"
#include "catalogue/browser/MusicRecsTamrel.h"
#include "ipc/CustomerInfo.h"
#include "ipc/Internationalization.h"
#include "net/CredentialsFixture.h"
#include "net/ServiceFixture.h"
#include "net/TamrelAnswers.h"

using namespace Vorlyn;
using namespace Vorlyn::Nuvex;

namespace {

const char kBrowse[] = "7c3e9a41d05b82f6";
const char kRecs[] = "musicrecs";

// The two clients of one case. They are made with the same answer collector, so an answer to
// either of them ends up in one list of ids.
struct Clients {
    CefRefPtr<BrowseTamrel> browse;
    CefRefPtr<MusicRecsTamrel> recs;
};

struct Case {
    const char* name;
    bool signedIn;
    // Takes the clients as a parameter because the table is built before any client exists; each
    // case gets new ones. The result is the request id, empty when the call was refused.
    std::function<StringImpl(Clients&)> call;
    const char* compartment;  // null: refused, nothing sent
    const char* operation;    // the operation, or the refusal's event
    std::string body;         // the body, or the refusal's fields as logged
};

// Being signed out refuses artist details, genre trees, lookups and library recommendations, but
// not a search, which is sent without a customer. Without a node, getTop sends node 0 while a
// search leaves the member out. For recommendations after adding to the library, a minimum of 0 is
// replaced by the maximum, so 8 and 0 send 8 and 8, while 8 and 2 send 2 and 8. An empty widget id
// leaves out the token map.
const Case kCases[] = {
    {"artist details, both lists", true,
     [](Clients& c) { return c.browse->artistDetailsWithDefaults("B0TSKART01", 5, 10, 2, 0); }, kBrowse,
     "artistDetails",
     R"({"marketplaceId":"TSKMARKET00001","sslMedia":true,"nuvexOnly":true,"vuno":"B0TSKART01","types":[)"
     R"({"type":"album","sortBy":"popularity-rank","offset":2,"count":5},)"
     R"({"type":"track","sortBy":"popularity-rank","offset":0,"count":10}],)"
     R"("features":["collectionLibraryAvailability","trackLibraryAvailability","hasLyrics","trackArtistContributor"]})"},
    {"artist details without albums", true,
     [](Clients& c) {
         // After the vuno and the features come count and order for albums, then for tracks, then
         // the two offsets. An album count of 0 drops the album entry along with its order and its
         // offset 9, leaving tracks with count 3 and offset 1. The empty feature list removes the
         // member instead of sending an empty array.
         return c.browse->artistDetails("B0TSKART01", {}, 0, SORT_TITLE, 3, SORT_TITLE_DESCENDING, 9, 1);
     },
     kBrowse, "artistDetails",
     R"({"marketplaceId":"TSKMARKET00001","sslMedia":true,"nuvexOnly":true,"vuno":"B0TSKART01","types":[)"
     R"({"type":"track","sortBy":"-titlerank","offset":1,"count":3}]})"},
    {"artist details without a vuno", true, [](Clients& c) { return c.browse->artistDetailsWithDefaults("", 5, 5, 0, 0); },
     nullptr, "artistDetails", "hasValidCustomerId = true"},
    {"artist details signed out", false,
     [](Clients& c) { return c.browse->artistDetailsWithDefaults("B0TSKART01", 5, 5, 0, 0); }, nullptr,
     "artistDetails", "hasValidCustomerId = false"},
    {"genre tree", true, [](Clients& c) { return c.browse->genreHierarchy(GENRES_AND_PLAYLISTS); }, kBrowse,
     "genreHierarchy", R"({"marketplaceId":"TSKMARKET00001","sslMedia":true,"type":"genresAndPlaylists"})"},
    {"genre tree signed out", false, [](Clients& c) { return c.browse->genreHierarchy(GENRES); }, nullptr,
     "genreHierarchy", "hasValidCustomerId = false"},
    {"top lists under a node", true,
     [](Clients& c) {
         // The node arrives as text but is sent as a JSON number. This one is the smallest signed
         // 64-bit value, so a narrower type or a lost sign on the way would change the body.
         return c.browse->getTopWithDefaultFeatures(25, {ALBUM, PLAYLIST}, NEWLY_ADDED_NUVEX, 50, "-9223372036854775808");
     },
     kBrowse, "getTop",
     R"({"marketplaceId":"TSKMARKET00001","sslMedia":true,"nuvexOnly":true,"count":25,"types":["album","playlist"],)"
     R"("rankType":"newly-added-nuvex","offset":50,"lang":"en","node":-9223372036854775808,)"
     R"("features":["collectionLibraryAvailability","albumArtist","childParentOwnership","hasLyrics","trackArtistContributor"]})"},
    {"top lists without a node ask node 0", true,
     [](Clients& c) { return c.browse->getTop(1, {TRACK}, TOP_SELLERS, 0, "", {POPULARITY}); }, kBrowse, "getTop",
     R"({"marketplaceId":"TSKMARKET00001","sslMedia":true,"nuvexOnly":true,"count":1,"types":["track"],)"
     R"("rankType":"top-sellers","offset":0,"lang":"en","node":0,"features":["popularity"]})"},
    {"top lists of artists", true, [](Clients& c) { return c.browse->getTopFromFirstOffset(5, ARTIST, TOP_SELLERS); },
     nullptr, "getTypeInvalidType", "type = artist"},
    {"top lists of no type", true,
     [](Clients& c) { return c.browse->getTopWithDefaultFeatures(5, {}, TOP_SELLERS, 0, ""); }, nullptr, "getTop",
     "types = 0"},
    {"top lists under a node beyond 64 bits", true,
     [](Clients& c) {
         // One more than the largest signed 64-bit value, 9223372036854775807. It is refused
         // rather than wrapped or clamped, and the record repeats the text as given. Text such as
         // "12a" or "0x2A" is refused too: the whole of it has to be a decimal number.
         return c.browse->getTopWithDefaultFeatures(5, {ALBUM}, TOP_SELLERS, 0, "9223372036854775808");
     },
     nullptr, "getTop", "node = 9223372036854775808"},
    {"top lists under a node that is not a number", true,
     [](Clients& c) { return c.browse->getTopWithDefaultFeatures(5, {ALBUM}, TOP_SELLERS, 0, "12a"); }, nullptr,
     "getTop", "node = 12a"},
    {"lookup", true, [](Clients& c) { return c.browse->lookup("B0TSK\xC3\xA9\"", {HAS_LYRICS}); }, kBrowse, "lookup",
     "{\"marketplaceId\":\"TSKMARKET00001\",\"sslMedia\":true,\"vuno\":\"B0TSK\xC3\xA9\\\"\","
     "\"features\":[\"hasLyrics\"]}"},
    {"lookup signed out", false, [](Clients& c) { return c.browse->lookupWithDefaultFeatures("B0TSKALB01"); },
     nullptr, "lookup", "hasValidCustomerId = false"},
    {"search over every list", false, [](Clients& c) { return c.browse->searchAllTypes("n\xC3\xB8rd", 10); },
     kBrowse, "search",
     "{\"marketplaceId\":\"TSKMARKET00001\",\"sslMedia\":true,\"nuvexOnly\":true,\"count\":10,\"offset\":0,"
     "\"sortBy\":\"relevancerank\",\"keywords\":\"n\xC3\xB8rd\",\"features\":[\"childParentOwnership\","
     "\"popularity\",\"collectionLibraryAvailability\",\"playlistLibraryAvailability\",\"albumArtist\"],"
     "\"types\":[\"track\",\"album\",\"artist\",\"playlist\",\"station\"]}"},
    {"search of one type with restrictions", true,
     [](Clients& c) {
         // The restrictions are given as genre, then decade, and go out sorted by name, decade
         // first. The empty search text leaves out the keywords member, and the node "42" becomes
         // a number.
         return c.browse->searchOneType("", 20, 40, ALBUM, {{"genre", "jazz"}, {"decade", "1960"}}, SORT_SALES, "42");
     },
     kBrowse, "search",
     R"({"marketplaceId":"TSKMARKET00001","sslMedia":true,"nuvexOnly":true,"count":20,"offset":40,)"
     R"("sortBy":"salesrank","node":42,"restrictions":[{"name":"decade","value":"1960"},{"name":"genre","value":"jazz"}],)"
     R"("features":["childParentOwnership","popularity","collectionLibraryAvailability","playlistLibraryAvailability","albumArtist"],)"
     R"("types":["album"]})"},
    {"search under a node that is not a number", true,
     [](Clients& c) { return c.browse->searchOneType("x", 20, 0, ALBUM, {}, SORT_SALES, "0x2A"); }, nullptr, "search",
     "node = 0x2A"},
    {"browse widgets, first page", true, [](Clients& c) { return c.recs->getBrowseRecommendations(12, "", 0); },
     kRecs, "getBrowseRecommendations",
     R"({"marketplaceId":"TSKMARKET00001","minResultsPerWidget":12,"maxResultsPerWidget":12,"lang":"en"})"},
    {"browse widgets, a further page", true,
     [](Clients& c) { return c.recs->getBrowseRecommendations(12, "tsk-w1", 20); }, kRecs,
     "getBrowseRecommendations",
     R"({"marketplaceId":"TSKMARKET00001","minResultsPerWidget":12,"maxResultsPerWidget":12,"lang":"en","widgetIdTokenMap":{"tsk-w1":20}})"},
    {"browse widgets of no result", true, [](Clients& c) { return c.recs->getBrowseRecommendations(0, "", 0); },
     nullptr, "getBrowseRecommendations", "numResults = 0"},
    {"after adding to the library, no minimum", true,
     [](Clients& c) { return c.recs->getAddToLibraryRecommendations("B0TSKALB01", 8, 0, "", 0); }, kRecs,
     "getAddToLibraryRecommendations",
     R"({"marketplaceId":"TSKMARKET00001","minResultsPerWidget":8,"maxResultsPerWidget":8,"vuno":"B0TSKALB01"})"},
    {"after adding to the library, a minimum", true,
     [](Clients& c) { return c.recs->getAddToLibraryRecommendations("B0TSKALB01", 8, 2, "w", 1); }, kRecs,
     "getAddToLibraryRecommendations",
     R"({"marketplaceId":"TSKMARKET00001","minResultsPerWidget":2,"maxResultsPerWidget":8,"vuno":"B0TSKALB01","widgetIdTokenMap":{"w":1}})"},
    {"after adding to the library signed out", false,
     [](Clients& c) { return c.recs->getAddToLibraryRecommendations("B0TSKALB01", 8, 0, "", 0); }, nullptr,
     "getAddToLibraryRecommendations", "hasValidCustomerId = false"},
};

TEST(CatalogueTamrel, EachRequestReachesItsCompartmentByteForByteOrIsRefusedWithItsReason) {
    Fixture::CredentialsProfile profile;
    NetTest::RegisteredSchemes schemes;
    // The requests go out signed, so the device's token and key are stored before the first client
    // is called.
    DeviceCredentials::saveCredentials(Fixture::testDeviceToken(), Fixture::testSigningKey());
    Internationalization::instance().changeDomain(L"www.tarsek.com");

    for (const Case& c : kCases) {
        // Between cases just the customer id changes. The marketplace stays set when signed out,
        // which is why the signed-out search still carries its marketplaceId, and why a refusal
        // can be put down to the missing customer.
        CustomerInfo::instance().setCustomerInfo(c.signedIn ? "TSKCUSTOMER1" : "", "TSKMARKET00001", "D1", false,
                                                 true, 0);
        // A new catcher and a new answer collector for each case keep an earlier case's records
        // and ids from being counted in this one.
        Fixture::LineCatcher log;
        const int before = NetTest::receivedTamrelCalls().size();
        CefRefPtr<NetTest::AnsweredIds> answers = new NetTest::AnsweredIds;
        Clients clients{new BrowseTamrel(answers), new MusicRecsTamrel(answers)};
        StringImpl id;
        // The call is made on the browser's file thread, not on the test's. The lambda writes to
        // the local id by reference, and the lines below read it at once, so they depend on runOn
        // returning after the task has run.
        ASSERT_TRUE(NetTest::runOn(TID_FILE, [&] { id = c.call(clients); })) << c.name;
        if (!c.compartment) {
            EXPECT_TRUE(id.empty()) << c.name;
            // Both clients log as "Nuvex<client>Tamrel", at ERROR.
            const QStringList refused = log.lines.filter(QStringLiteral(" : E Nuvex"))
                                            .filter(QStringLiteral(" : %1 : ").arg(QLatin1String(c.operation)));
            // Exactly one record, so a refusal logged twice fails as well. The check ends the test
            // on failure because the next line reads the first element.
            ASSERT_EQ(refused.size(), 1) << c.name << "\n" << log.lines.join("\n").toStdString();
            EXPECT_TRUE(refused[0].contains(QString::fromStdString(c.body))) << c.name << ": " << refused[0].toStdString();
            EXPECT_EQ(NetTest::receivedTamrelCalls().size(), before) << c.name << ": nothing is sent";
            // A refused request gets no answer, so the waiting and the checks of the sent call
            // below don't apply to it.
            continue;
        }
        ASSERT_FALSE(id.empty()) << c.name << "\n" << log.lines.join("\n").toStdString();
        ASSERT_TRUE(Fixture::pollUntil([&] { return !answers->ids().empty(); })) << c.name;
        // Compares the whole list: one answer, carrying the very id that the call returned.
        EXPECT_EQ(answers->ids(), std::vector<std::wstring>{id}) << c.name;
        const QJsonArray calls = NetTest::receivedTamrelCalls();
        // Has to hold before the last call is taken below; otherwise that could be a call of an
        // earlier case.
        ASSERT_EQ(calls.size(), before + 1) << c.name;
        const QJsonObject call = calls.last().toObject();
        EXPECT_EQ(call["compartment"].toString().toStdString(), c.compartment) << c.name;
        EXPECT_EQ(call["operation"].toString().toStdString(), c.operation) << c.name;
        // Compared as text and not as parsed JSON, since parsing would hide a changed member
        // order, added blanks or a number sent as a string.
        EXPECT_EQ(call["body"].toString().toStdString(), c.body) << c.name;
    }
    // The customer lives in a shared instance, so it is cleared again for whatever test runs next
    // in this process.
    CustomerInfo::instance().setCustomerInfo("", "", "", false, false, 0);
}

}  // namespace
