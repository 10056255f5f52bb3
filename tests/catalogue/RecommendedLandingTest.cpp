// The recommended and playlist landing pages: the broker's slots for them (made once, asked for
// everything on a repeated request, let go on Destroy), the recommendation widgets as sections,
// the playlist landing page's three fetches (answered, failed, served from the cache) and its
// genre cloud, and answers that cross a newer request or name none.
#include "ModelFixture.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <set>

#include "Json/JsonDocument.h"
#include "catalogue/browser/GenreCloudPageSection.h"
#include "content/ImageCache.h"

namespace {

using namespace ModelTest;

const char kRecommended[] = "Nuvex_Recommended";
const char kLanding[] = "Nuvex_PlaylistLanding";
const char kRecsOperation[] = "tamrel-getBrowseRecommendations";
// The page id followed directly by the customer's id. The answer is kept per customer, so the same
// page has another key once someone else is signed in.
const char kRecsKey[] = "Nuvex_RecommendedTSKCUSTOMER1";
// A scripted answer with the status before the colon and the body after it. Its widget id is none
// of those the stored browse answer brings, so on a refresh it counts as a new widget.
const char kOneWidget[] =
    R"(200:[{"widgetId":"tsk-rw9","recommendationType":"station","title":"Later","vunos":[{"vuno":"S1","title":"s",)"
    R"("albumArtImageUrl":"https://images.tarsekimg.com/standin/art/later.jpg"}]}])";
// Besides the nodes the cloud shows, the tree has some it must leave out: Bebop, a genre below
// another one, and the whole "era" root with its child.
const char kGenreTree[] =
    R"({"genreHierarchy":[{"nodeId":"10","name":"Rock"},{"nodeId":"20","name":"Jazz","children":[{"nodeId":"21",)"
    R"("name":"Bebop"}]}],"playlistHierarchy":[{"nodeId":"40","name":"Decades","type":"era","children":[{"nodeId":)"
    R"("41","name":"Eighties"}]},{"nodeId":"50","name":"Moods","type":"mood","children":[{"nodeId":"55","name":)"
    R"("Chill"},{"nodeId":"56","name":"Party"}]}]})";

class RecommendedLandingTest : public ModelTestBase {
protected:
    void SetUp() override {
        ModelTestBase::SetUp();
        // The genre hierarchy asks nothing unless a test wants it to.
        catalogueFeature(false);
        // The feature has to be switched off before this line, or making the catalog could already
        // start the hierarchy's own request and add messages of its own.
        makeCatalog();
        takeSent();
    }
    void create(const char* id) { deliver("createObject_CatalogProxy", createRequest(6, id)); }
    // The catalog holds its landing pages by id, and the cast is valid only because this id
    // belongs to this page type. The result is null before a create and after a Destroy, so tests
    // create the page before they ask for its state.
    CefRefPtr<Recommended> recommended() const {
        return static_cast<Recommended*>(catalog->heldLandingPage(kRecommended).get());
    }
    CefRefPtr<PlaylistLanding> playlistLanding() const {
        return static_cast<PlaylistLanding*>(catalog->heldLandingPage(kLanding).get());
    }
    // Every message sent from now until `done` holds.
    bool collectUntil(const std::function<bool()>& done) {
        // Each round moves the new messages into `all` before it asks `done`, so the condition may
        // itself look into `all`. Messages sent after the last round are not in it; tests that
        // need those run the remaining tasks and append them. Calling takeSent in between would
        // take messages away from `all`.
        return runUiUntil([&] {
            const std::vector<Sent> sent = takeSent();
            all.insert(all.end(), sent.begin(), sent.end());
            return done();
        });
    }
    // The states the page reported, repeats included. The last entry is the one the page stands
    // at, and back() needs at least one update to have been collected.
    std::vector<std::string> states(const char* id) const {
        std::vector<std::string> seen;
        for (const QJsonObject& update : updatesOf(all, id))
            seen.push_back(update["state"].toString().toStdString());
        return seen;
    }
    // The indexes of the sections announced to `id`, in order.
    std::vector<int> announced(const char* id) const {
        // The prefix ends in a blank after the id, so what follows it begins with the index. From
        // "3 Nuvex_Recommendedtsk-rw9 station" stoi reads the 3 and stops at the blank. A section
        // announced twice is in the list twice.
        std::vector<int> indexes;
        const std::string prefix = std::string("BaseObjectMessage_AddSection_") + id + " ";
        for (const std::string& message : sectionMessages(all))
            if (message.rfind(prefix, 0) == 0)
                indexes.push_back(std::stoi(message.substr(prefix.size())));
        return indexes;
    }
    QJsonObject lastState(const std::string& sectionId) const {
        // An object without keys when the section sent nothing, so a lookup in the result gives a
        // null value rather than reading past an empty list.
        const std::vector<QJsonObject> updates = updatesOf(all, sectionId);
        return updates.empty() ? QJsonObject() : updates.back();
    }
    // Counts the log lines in which the pattern occurs anywhere, so special characters in it act
    // as a regular expression.
    int logged(const QString& pattern) const { return log.lines.filter(QRegularExpression(pattern)).size(); }
    void restart() {
        // The old catalog goes before the store is replaced, and the new one is then made on the
        // fresh store. Afterwards the messages and the log are emptied, so a case in a loop sees
        // neither cached answers nor log lines from the one before it.
        catalog.reset();
        freshStore();
        makeCatalog();
        takeSent();
        all.clear();
        log.lines.clear();
    }

    std::vector<Sent> all;
};

TEST_F(RecommendedLandingTest, EachLandingIdIsMadeOnceAnsweredEachTimeAndMadeAnewAfterItsDestroy) {
    // Signed out: nothing leaves, the broker's own work is what is looked at.
    signIn(false);
    struct Case {
        const char* id;
        const char* title;
        // A function rather than a pointer, because the slot changes during the case: it is
        // filled, emptied by the Destroy and filled again.
        std::function<BaseObject*()> held;
    } cases[] = {
        {kRecommended, "Nuvex_Recommended", [&] { return catalog->heldLandingPage(kRecommended).get(); }},
        {kLanding, "Playlists", [&] { return catalog->heldLandingPage(kLanding).get(); }},
    };
    for (const Case& c : cases) {
        all.clear();
        create(c.id);
        BaseObject* first = c.held();
        ASSERT_TRUE(first) << c.id;
        // The second request for the same id must find the page already held: the pointer stays
        // the same, and the request is still answered with success.
        create(c.id);
        EXPECT_EQ(c.held(), first) << c.id;
        all = takeSent();
        std::vector<bool> answers;
        for (const Sent& sent : all)
            if (sent.name == "createObjectResponse_CatalogProxy" && sent.payload["id"] == c.id)
                answers.push_back(sent.payload["success"].toBool());
        EXPECT_EQ(answers, std::vector<bool>({true, true})) << c.id;
        const std::vector<QJsonObject> updates = updatesOf(all, c.id);
        // Checked before back() is used, which needs at least one element.
        ASSERT_FALSE(updates.empty()) << c.id;
        EXPECT_EQ(updates.back()["title"].toString().toStdString(), c.title) << c.id;

        EXPECT_TRUE(deliver(std::string("BaseObjectMessage_Destroy_") + c.id)) << c.id;
        EXPECT_EQ(c.held(), nullptr) << c.id;
        // Its names are free: nothing answers them until a page is made again.
        EXPECT_FALSE(deliver(std::string("BaseObjectMessage_Refresh_") + c.id)) << c.id;
        create(c.id);
        ASSERT_TRUE(c.held()) << c.id;
        EXPECT_TRUE(deliver(std::string("BaseObjectMessage_Refresh_") + c.id)) << c.id;
    }
    // An id in other letters names no landing page: no answer, nothing made or sent again.
    takeSent();
    // Remembered to show that the wrongly spelled ids neither replace nor drop the pages held. The
    // pointers are only compared; the catalog keeps the objects.
    const BaseObject* held[] = {catalog->heldLandingPage(kRecommended).get(), catalog->heldLandingPage(kLanding).get()};
    for (const char* other : {"nuvex_recommended", "Nuvex_Playlistlanding"}) {
        create(other);
        EXPECT_TRUE(takeSent().empty()) << other;
        EXPECT_EQ(catalog->heldLandingPage(kRecommended).get(), held[0]) << other;
        EXPECT_EQ(catalog->heldLandingPage(kLanding).get(), held[1]) << other;
        EXPECT_EQ(logged(QStringLiteral("UnknownLandingPage : .* , id = ") + other + " "), 1) << other;
    }
    EXPECT_EQ(NetTest::standinHits(kRecsOperation), 0);
}

TEST_F(RecommendedLandingTest, RecommendedShowsEachWidgetAsASectionAndCachesTheAnswerForItsLifetime) {
    // Three ways to a lifetime: without the header an answer is kept 300 seconds, a max-age of 0
    // gives 3600, and another value is taken as it is. Zero is therefore not the same as a missing
    // header, and it does not mean "do not store".
    struct Case {
        const char* name;
        std::vector<std::string> headers;
        int lifetime;
    } cases[] = {
        {"no Cache-Control", {}, 300},
        {"max-age 0", {"Cache-Control:max-age = 0"}, 3600},
        {"max-age 120", {"Cache-Control:max-age = 120"}, 120},
    };
    for (const Case& c : cases) {
        // Without a fresh store the answer kept by the previous case would serve this page and the
        // new header would never be seen.
        restart();
        ASSERT_TRUE(NetTest::standinScript(kRecsOperation, {"200~catalogue-browse-recs"}, c.headers));
        create(kRecommended);
        ASSERT_TRUE(collectUntil([&] { return recommended()->state() == LOADED; })) << c.name;
        EXPECT_EQ(states(kRecommended), std::vector<std::string>({"loading", "loaded"})) << c.name;
        // A section id is the page id followed directly by the widget id, and the positions follow
        // the order of the widgets in the answer.
        EXPECT_EQ(sectionMessages(all),
                  std::vector<std::string>({"BaseObjectMessage_AddSection_Nuvex_Recommended 0 Nuvex_Recommendedtsk-rw1 album",
                                            "BaseObjectMessage_AddSection_Nuvex_Recommended 1 Nuvex_Recommendedtsk-rw2 playlist",
                                            "BaseObjectMessage_AddSection_Nuvex_Recommended 2 Nuvex_Recommendedtsk-rw3 playlist"}))
            << c.name;
        const QJsonObject albums = lastState("Nuvex_Recommendedtsk-rw1");
        EXPECT_EQ(albums["title"], "Albums for you") << c.name;
        EXPECT_EQ(albums["subTitle"], "After your listening") << c.name;
        EXPECT_EQ(albums["items"].toArray().size(), 2) << c.name;
        const QJsonObject seeAll = albums["seeAll"].toObject();
        EXPECT_EQ(seeAll.keys(), (QStringList{"browseType", "cacheKey", "itemType", "subTitle", "title", "widgetId"}));
        EXPECT_EQ(seeAll["browseType"], "getBrowseRecs");
        EXPECT_EQ(seeAll["itemType"], "album");
        EXPECT_EQ(seeAll["widgetId"], "tsk-rw1");
        // The browse list opened by "seeAll" finds its items in the cache under the key it is
        // given, so what is stored there must equal what the section shows.
        EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(catalog->cache.get(seeAll["cacheKey"].toString().toStdString()))).array(),
                  albums["items"].toArray());
        // Seconds have passed since the answer was stored, so the time left may be a little below
        // the lifetime but not above it. For 120 anything from 115 to 120 passes.
        const int64_t left = catalog->cache.expiryOf(kRecsKey) - catalog->cache.now();
        EXPECT_LE(left, c.lifetime) << c.name;
        EXPECT_GE(left, c.lifetime - 5) << c.name;
    }
    // One request of 24 items a widget, no widget named.
    const QJsonArray received = QJsonDocument::fromJson(QByteArray::fromStdString(NetTest::standinGet("/standin/received/tamrel"))).array();
    const QJsonObject body = QJsonDocument::fromJson(received.last().toObject()["body"].toString().toUtf8()).object();
    EXPECT_EQ(body["maxResultsPerWidget"].toInt(), 24);
    EXPECT_FALSE(body.contains("widgetIdTokenMap"));

    // A page made while the answer is fresh shows it at once and asks nothing.
    deliver("BaseObjectMessage_Destroy_Nuvex_Recommended");
    takeSent();
    // Nothing is waited for between this and reading the messages, so the page must be filled from
    // the cache within the create itself. "loading" does not appear among its states, and the
    // service's count stays at the one request of the last case.
    create(kRecommended);
    all = takeSent();
    EXPECT_EQ(states(kRecommended), std::vector<std::string>({"loaded", "loaded"}));
    EXPECT_EQ(announced(kRecommended), std::vector<int>({0, 1, 2}));
    EXPECT_EQ(logged("addSectionCalledForExistingSection"), 0);
    EXPECT_EQ(NetTest::standinHits(kRecsOperation), 1);
}

TEST_F(RecommendedLandingTest, RecommendedKeepsItsSectionsAndAddsNewWidgetsAfterThem) {
    // The answers are used up in this order: the first by the create, the other three by one
    // Refresh each in the steps below. Steps and answers have to be kept in the same order.
    ASSERT_TRUE(NetTest::standinScript(kRecsOperation, {"200~catalogue-browse-recs", kOneWidget, "200:[]", "404:gone"}));
    create(kRecommended);
    ASSERT_TRUE(collectUntil([&] { return recommended()->state() == LOADED; }));
    struct Step {
        const char* name;
        // Each step waits for the thing its answer changes. In the second the page is already
        // loaded and sends no section, so the stored "[]" is the sign that the answer has come;
        // waiting for LOADED would end too early.
        std::function<bool()> done;
        const char* state;
        std::vector<std::string> sections;
    } steps[] = {
        {"a new widget goes after the held ones", [&] { return lastState("Nuvex_Recommendedtsk-rw9").contains("items"); },
         "loaded", {"BaseObjectMessage_AddSection_Nuvex_Recommended 3 Nuvex_Recommendedtsk-rw9 station"}},
        {"no widget changes nothing", [&] { return catalog->cache.get(kRecsKey) == "[]"; }, "loaded", {}},
        {"a failure keeps the sections", [&] { return recommended()->state() == QUERY_FAILED; },
         "queryFailed", {}},
    };
    for (const Step& s : steps) {
        // The held answer expires: the Refresh asks the service.
        catalog->cache.put(kRecsKey, "", 0);
        all.clear();
        deliver("BaseObjectMessage_Refresh_Nuvex_Recommended");
        ASSERT_TRUE(collectUntil(s.done)) << s.name;
        // The condition can hold before the last message has left, for instance when the new
        // section has its items but the page's state is still to come. The tasks left over are run
        // and their messages added before anything is compared.
        runUiTasks();
        const std::vector<Sent> late = takeSent();
        all.insert(all.end(), late.begin(), late.end());
        // Nothing is withdrawn, and a held section whose widget did not change sends nothing.
        EXPECT_EQ(sectionMessages(all), s.sections) << s.name;
        EXPECT_EQ(states(kRecommended).back(), s.state) << s.name;
        EXPECT_TRUE(updatesOf(all, "Nuvex_Recommendedtsk-rw1").empty()) << s.name;
    }
    EXPECT_EQ(logged("E Nuvex_Recommended : OnTamrelError : .*httpStatus = 404"), 1) << log.lines.join("\n").toStdString();
}

TEST_F(RecommendedLandingTest, ARepeatedRequestAnnouncesTheHeldSectionsWithTheirStatesBeforeThePagesState) {
    ASSERT_TRUE(NetTest::standinScript(kRecsOperation, {"200~catalogue-browse-recs"}));
    create(kRecommended);
    ASSERT_TRUE(collectUntil([&] { return recommended()->state() == LOADED; }));
    // A page object made anew (the renderer restarted without a Destroy) asks for the live page.
    create(kRecommended);
    // Read directly, without running the loop until a condition holds: the held page has all it
    // needs and answers within the request.
    const std::vector<Sent> sent = takeSent();
    std::vector<std::string> order;
    for (const Sent& message : sent) {
        // rfind with position 0 can only match at the beginning, so this tests for the prefix
        // without searching the rest of the name.
        if (message.name.rfind("BaseObjectMessage_AddSection_", 0) == 0)
            order.push_back("add " + message.payload["Id"].toString().toStdString());
        else if (message.name.rfind("BaseObjectMessage_Update_", 0) == 0)
            order.push_back("state " + message.name.substr(std::string("BaseObjectMessage_Update_").size()));
    }
    // Each section is announced directly before its own state, so the renderer knows the section
    // when its content comes. The page's state is last, when all three sections are in place.
    EXPECT_EQ(order, std::vector<std::string>({"add Nuvex_Recommendedtsk-rw1", "state Nuvex_Recommendedtsk-rw1",
                                               "add Nuvex_Recommendedtsk-rw2", "state Nuvex_Recommendedtsk-rw2",
                                               "add Nuvex_Recommendedtsk-rw3", "state Nuvex_Recommendedtsk-rw3",
                                               "state Nuvex_Recommended"}));
    EXPECT_EQ(updatesOf(sent, "Nuvex_Recommendedtsk-rw2").back()["items"].toArray().size(), 1);
    EXPECT_EQ(updatesOf(sent, kRecommended).back()["state"], "loaded");
    EXPECT_EQ(NetTest::standinHits(kRecsOperation), 1);
}

// The first request's answer is held back until its cue, while the Refresh sends a second request
// that is answered at once. When the first finally arrives, it must change neither the page nor
// the cache.
TEST_F(RecommendedLandingTest, AnAnswerToARequestARefreshReplacedIsDroppedAndLeavesTheState) {
    struct Case {
        const char* name;
        // substr(4) cuts the "200:" off the constant, since the status and the cue are already in
        // front of it here.
        std::string late;
    } cases[] = {
        {"a late answer", "200@cue-rec-late-answer:" + std::string(kOneWidget).substr(4)},
        {"a late failure", "404@cue-rec-late-failure:gone"},
    };
    for (const Case& c : cases) {
        restart();
        ASSERT_TRUE(NetTest::standinScript(kRecsOperation, {c.late, "200~catalogue-browse-recs"}));
        create(kRecommended);
        // The Refresh must not come before the first request has reached the service. Otherwise
        // the second request could get the answer that is held back.
        ASSERT_TRUE(runUiUntil([&] { return NetTest::standinHits(kRecsOperation) == 1; })) << c.name;
        deliver("BaseObjectMessage_Refresh_Nuvex_Recommended");
        ASSERT_TRUE(collectUntil([&] { return recommended()->state() == LOADED; })) << c.name;
        const std::string cached = catalog->cache.get(kRecsKey);
        // Cuts the cue's name out of the script, from behind "cue-" to the first colon. In the
        // first case "cue-" is at 4 and the colon at 23, so 23 - 4 - 4 = 15 characters from
        // position 8 give "rec-late-answer".
        NetTest::standinPost(std::string("/standin/cue/") + c.late.substr(c.late.find("cue-") + 4, c.late.find_first_of(":") - c.late.find("cue-") - 4), "");
        // A dropped answer leaves no trace in messages or cache, so the log line is what tells the
        // test that it has arrived. Checking earlier would prove nothing.
        ASSERT_TRUE(collectUntil([&] { return log.any(QStringLiteral("supersededResponse")); })) << c.name;
        EXPECT_EQ(states(kRecommended).back(), "loaded") << c.name;
        EXPECT_EQ(recommended()->state(), LOADED) << c.name;
        EXPECT_EQ(announced(kRecommended), std::vector<int>({0, 1, 2})) << c.name;
        EXPECT_EQ(catalog->cache.get(kRecsKey), cached) << c.name;
        EXPECT_EQ(logged("W Nuvex_Recommended : supersededResponse : "), 1) << c.name;
        EXPECT_EQ(logged("OnTamrelResponseError|OnTamrelError"), 0) << c.name;
    }
}

TEST_F(RecommendedLandingTest, AnAnswerIsStoredForTheCustomerWhoAskedEvenWhenAnotherSignedInMeanwhile) {
    ASSERT_TRUE(NetTest::standinScript(kRecsOperation, {"200@cue-rec-customer~catalogue-browse-recs"}));
    create(kRecommended);
    // The request has to be on its way before the customer changes, as it is the one signed in
    // when asking whose key the answer belongs to.
    ASSERT_TRUE(runUiUntil([&] { return NetTest::standinHits(kRecsOperation) == 1; }));
    CustomerInfo::instance().setCustomerInfo("TSKCUSTOMER2", "TSKMARKET00001", "D1", false, true, 0);
    NetTest::standinPost("/standin/cue/rec-customer", "");
    ASSERT_TRUE(runUiUntil([&] { return catalog->cache.contains(kRecsKey); }));
    EXPECT_FALSE(catalog->cache.contains("Nuvex_RecommendedTSKCUSTOMER2"));
    // The customer is one for the whole process, so the usual one is put back for the tests that
    // follow.
    signIn(true);
}

TEST_F(RecommendedLandingTest, RecommendedAsksAgainWhenTheCachedAnswerShowsNothingAndNeverWithoutACustomer) {
    // The first four rows put an entry in the cache that is still fresh but gives no section to
    // show, so the service is asked once. In the last nothing is stored and nobody is signed in:
    // no request leaves and the page stays at loading.
    struct Case {
        const char* name;
        const char* cached;
        bool signedIn;
        int hits;
        const char* state;
    } cases[] = {
        {"no widget", "[]", true, 1, "loaded"},
        {"not an array", R"({"widgetId":"x"})", true, 1, "loaded"},
        {"not JSON", "<html>", true, 1, "loaded"},
        {"an incomplete widget", R"([{"widgetId":"x"}])", true, 1, "loaded"},
        {"no customer", nullptr, false, 0, "loading"},
    };
    for (const Case& c : cases) {
        restart();
        signIn(c.signedIn);
        ASSERT_TRUE(NetTest::standinScript(kRecsOperation, {"200~catalogue-browse-recs"}));
        if (c.cached)
            catalog->cache.put(kRecsKey, c.cached, 100);
        create(kRecommended);
        // Where no request is expected the page never gets to LOADED, and waiting for it would end
        // in a failure.
        if (c.hits) {
            ASSERT_TRUE(collectUntil([&] { return recommended()->state() == LOADED; })) << c.name;
        }
        // Runs what is still queued before the count, so that a request sent by mistake gets the
        // chance to show up in the case that expects none.
        runUiTasks();
        EXPECT_EQ(NetTest::standinHits(kRecsOperation), c.hits) << c.name;
        EXPECT_STREQ(loadStateName(recommended()->state()), c.state) << c.name;
    }
    signIn(true);
}

TEST_F(RecommendedLandingTest, RecommendedHandsTheArtOfEveryItemToTheArtCache) {
    QTemporaryDir folder;
    // Made before the page, so that it is there when the widgets arrive. The folder is declared
    // first and is therefore destroyed after this local reference.
    CefRefPtr<Image::Cache> art = new Image::Cache(folder.path(), folder.path() + "/staging");
    ASSERT_TRUE(NetTest::standinScript(kRecsOperation, {"200~catalogue-browse-recs"}));
    create(kRecommended);
    const std::vector<std::wstring> urls = {L"https://images.tarsekimg.com/standin/art/ferry.jpg",
                                            L"https://images.tarsekimg.com/standin/art/quay.jpg",
                                            L"https://images.tarsekimg.com/standin/art/mornings.jpg",
                                            L"https://images.tarsekimg.com/standin/art/tides.jpg"};
    // Asked again on each round of the loop, as the pictures come in one by one. It stops at the
    // first one missing and holds only when all four are in the cache under the key made from
    // their address.
    auto held = [&] {
        for (const std::wstring& url : urls)
            if (!art->contains(QString::fromStdWString(Image::Cache::generateTempCacheKey(url))))
                return false;
        return true;
    };
    EXPECT_TRUE(runUiUntil(held));
}

// The playlist landing page with each fetch answered by the service (the scripted answer), failed,
// or served from the cache (no answer scripted).
struct LandingCase {
    // Printed with each failed check, as it is what tells the rows of the loop apart.
    const char* name;
    std::string recs;  // empty: served from the cache
    std::string top;   // the answer of each getTop asked
    // Each cached list takes one request away from "tamrel-getTop". The count checked is
    // int(!popularCached) + int(!newCached), so one cached list leaves 1 and two leave 0.
    bool popularCached;
    bool newCached;
    const char* state;
    std::vector<int> sections;  // besides the cloud
    // The log lines expected for failed fetches. An answer of 200 without a usable widget is not
    // one of them, but a 204 is.
    int errors;
};

TEST_F(RecommendedLandingTest, PlaylistLandingLoadsWhenAnyFetchIsAnsweredAndFailsOnlyWhenAllFail) {
    const std::string top = "200~catalogue-top-playlists";
    const std::string recs = "200~catalogue-browse-recs";
    const std::string albumsOnly =
        R"(200:[{"widgetId":"a","recommendationType":"album","title":"A","vunos":[{"vuno":"B1","albumName":"x",)"
        R"("albumArtImageUrl":"https://images.tarsekimg.com/standin/art/a.jpg"}]}])";
    // Position 0 belongs to the recommendations, 1 to the popular lists, 2 to the new ones and 3
    // to the cloud. A failed fetch leaves its position empty and the others do not move up: with
    // failed recommendations the page shows 1 and 2. Only when none of the three is answered does
    // the state become queryFailed.
    const LandingCase cases[] = {
        {"all answered", recs, top, false, false, "loaded", {0, 1, 2}, 0},
        {"all cached", "", top, true, true, "loaded", {0, 1, 2}, 0},
        {"recommendations failed", "404:gone", top, false, false, "loaded", {1, 2}, 1},
        {"popular failed, new cached", recs, "404:gone", false, true, "loaded", {0, 2}, 1},
        {"popular cached, new failed", "", "404:gone", true, false, "loaded", {0, 1}, 1},
        {"all failed", "404:gone", "404:gone", false, false, "queryFailed", {}, 3},
        {"another success status", "204", "204", false, false, "queryFailed", {}, 3},
        {"only album widgets", albumsOnly, top, false, false, "loaded", {1, 2}, 0},
    };
    const char cachedRecs[] =
        R"([{"widgetId":"tsk-c1","recommendationType":"Playlist","title":"Kept","vunos":[{"vuno":"P5","title":"p",)"
        R"("albumArtImageUrl":"https://images.tarsekimg.com/standin/art/p.jpg"}]}])";
    const char cachedTop[] = R"({"playlistList":[{"vuno":"P6","title":"t","description":"d"}]})";
    for (const LandingCase& c : cases) {
        restart();
        if (c.recs.empty())
            catalog->cache.put(PlaylistLanding::cacheKey(PlaylistLanding::RECOMMENDATIONS), cachedRecs, 100);
        // Both lists may be stored with the same text, since each goes under the key of its own
        // fetch.
        if (c.popularCached)
            catalog->cache.put(PlaylistLanding::cacheKey(PlaylistLanding::POPULAR), cachedTop, 100);
        if (c.newCached)
            catalog->cache.put(PlaylistLanding::cacheKey(PlaylistLanding::NEW), cachedTop, 100);
        // An answer is scripted even for the cached case. Should the page ask after all, it gets a
        // failure, and the hit count below shows it.
        ASSERT_TRUE(NetTest::standinScript(kRecsOperation, {c.recs.empty() ? "500:unused" : c.recs})) << c.name;
        ASSERT_TRUE(NetTest::standinScript("tamrel-getTop", {c.top})) << c.name;
        create(kLanding);
        CefRefPtr<PlaylistLanding> page = playlistLanding();
        // This ends as soon as the page leaves LOADING, whatever the other fetches are doing. The
        // tasks run and the messages added after it let the checks below count those too.
        ASSERT_TRUE(collectUntil([&] { return page->state() != LOADING; })) << c.name;
        runUiTasks();
        const std::vector<Sent> late = takeSent();
        all.insert(all.end(), late.begin(), late.end());
        EXPECT_EQ(states(kLanding).back(), c.state) << c.name;
        // A set, because the fetches may be answered in any order and a section may be announced
        // more than once. What matters is which positions are filled; 3 is skipped because the
        // cloud does not depend on the three fetches.
        std::set<int> shown;
        for (int index : announced(kLanding))
            if (index != 3)
                shown.insert(index);
        EXPECT_EQ(std::vector<int>(shown.begin(), shown.end()), c.sections) << c.name;
        EXPECT_EQ(logged("E Nuvex_PlaylistLanding : OnTamrelError : "), c.errors) << c.name << "\n"
                                                                                  << log.lines.join("\n").toStdString();
        EXPECT_EQ(NetTest::standinHits(kRecsOperation), c.recs.empty() ? 0 : 1) << c.name;
        EXPECT_EQ(NetTest::standinHits("tamrel-getTop"), int(!c.popularCached) + int(!c.newCached)) << c.name;
        // Every answer of 200 is stored, also one that shows nothing.
        for (PlaylistLanding::Fetch fetch : {PlaylistLanding::RECOMMENDATIONS, PlaylistLanding::POPULAR, PlaylistLanding::NEW})
            if (page->fetchStatus(fetch) == PlaylistLanding::ANSWERED) {
                EXPECT_TRUE(catalog->cache.contains(PlaylistLanding::cacheKey(fetch))) << c.name << " " << fetch;
            }
    }
    // The sections as the service's answers fill them.
    restart();
    ASSERT_TRUE(NetTest::standinScript(kRecsOperation, {recs}));
    ASSERT_TRUE(NetTest::standinScript("tamrel-getTop", {top}));
    create(kLanding);
    ASSERT_TRUE(collectUntil([&] { return playlistLanding()->state() == LOADED; }));
    // The messages are looked up one by one and not compared as a list, as the order in which the
    // three answers arrive is not fixed.
    const std::vector<std::string> messages = sectionMessages(all);
    for (const char* section : {" 0 Nuvex_PlaylistLandingtsk-rw2 playlist",
                                " 1 Nuvex_PlaylistLanding_Section_popularity-rank_playlist playlist",
                                " 2 Nuvex_PlaylistLanding_Section_newly-released-nuvex_playlist playlist",
                                " 3 Nuvex_PlaylistLanding_GenreCloud genre"})
        EXPECT_NE(std::find(messages.begin(), messages.end(), std::string("BaseObjectMessage_AddSection_Nuvex_PlaylistLanding") + section),
                  messages.end())
            << section;
    // Only the first playlist widget is shown.
    EXPECT_EQ(lastState("Nuvex_PlaylistLandingtsk-rw2")["title"], "Playlists for you");
    EXPECT_TRUE(updatesOf(all, "Nuvex_PlaylistLandingtsk-rw3").empty());
    const QJsonObject popular = lastState("Nuvex_PlaylistLanding_Section_popularity-rank_playlist");
    EXPECT_EQ(popular["title"], "Playlists everyone plays");
    EXPECT_EQ(popular["items"].toArray().size(), 2);
    EXPECT_EQ(popular["seeAll"].toObject()["rankType"], "popularity-rank");
}

TEST_F(RecommendedLandingTest, PlaylistLandingAsksForAFetchWhoseStoredAnswerShowsNothing) {
    // Each stored text is still within its lifetime but is not JSON, has the wrong outer type, or
    // lacks a usable list. The page has to treat such an entry as absent and ask again.
    struct Case {
        const char* name;
        PlaylistLanding::Fetch fetch;
        const char* stored;
    } cases[] = {
        {"recommendations not JSON", PlaylistLanding::RECOMMENDATIONS, "<html>"},
        {"recommendations an object", PlaylistLanding::RECOMMENDATIONS, R"({"widgetId":"x"})"},
        {"recommendations without a widget", PlaylistLanding::RECOMMENDATIONS, "[]"},
        {"popular an array", PlaylistLanding::POPULAR, "[1]"},
        {"popular list not an array", PlaylistLanding::POPULAR, R"({"playlistList":"x"})"},
        {"new without its list", PlaylistLanding::NEW, R"({"albumList":[]})"},
    };
    const char cachedTop[] = R"({"playlistList":[{"vuno":"P6","title":"t","description":"d"}]})";
    const char cachedRecs[] =
        R"([{"widgetId":"w","recommendationType":"playlist","title":"Kept","vunos":[{"vuno":"P5","title":"p",)"
        R"("albumArtImageUrl":"https://images.tarsekimg.com/standin/art/p.jpg"}]}])";
    for (const Case& c : cases) {
        restart();
        // Every other fetch is served.
        for (PlaylistLanding::Fetch fetch : {PlaylistLanding::RECOMMENDATIONS, PlaylistLanding::POPULAR, PlaylistLanding::NEW})
            catalog->cache.put(PlaylistLanding::cacheKey(fetch),
                               fetch == c.fetch ? c.stored : fetch == PlaylistLanding::RECOMMENDATIONS ? cachedRecs : cachedTop,
                               100);
        // Both operations are scripted for every case, as the fetch under test changes from row to
        // row.
        ASSERT_TRUE(NetTest::standinScript(kRecsOperation, {"200~catalogue-browse-recs"}));
        ASSERT_TRUE(NetTest::standinScript("tamrel-getTop", {"200~catalogue-top-playlists"}));
        create(kLanding);
        CefRefPtr<PlaylistLanding> page = playlistLanding();
        // Read directly after the create: the fetch with the useless entry is waiting for the
        // service and has not been counted as answered from the cache.
        EXPECT_EQ(page->fetchStatus(c.fetch), PlaylistLanding::PENDING) << c.name;
        ASSERT_TRUE(collectUntil([&] { return page->state() == LOADED; })) << c.name;
        // The sum over both operations is 1, so the one bad entry caused a request and the two
        // good ones did not.
        EXPECT_EQ(NetTest::standinHits(kRecsOperation) + NetTest::standinHits("tamrel-getTop"), 1) << c.name;
        EXPECT_NE(catalog->cache.get(PlaylistLanding::cacheKey(c.fetch)), c.stored) << c.name;
    }
}

TEST_F(RecommendedLandingTest, ThePlaylistLandingPageShowsACustomerOnlyTheirOwnRecommendations) {
    // The key depends on who is signed in at the time of the call, so it is taken now, for the
    // first customer. The second key below is taken after the change.
    const std::string firstKey = PlaylistLanding::cacheKey(PlaylistLanding::RECOMMENDATIONS);
    catalog->cache.put(firstKey,
                       R"([{"widgetId":"mine","recommendationType":"playlist","title":"Mine","vunos":[{"vuno":"P5",)"
                       R"("title":"p","albumArtImageUrl":"https://images.tarsekimg.com/standin/art/p.jpg"}]}])",
                       100);
    ASSERT_TRUE(NetTest::standinScript(kRecsOperation, {"200@cue-landing-customer~catalogue-browse-recs"}));
    ASSERT_TRUE(NetTest::standinScript("tamrel-getTop", {"200~catalogue-top-playlists"}));
    CustomerInfo::instance().setCustomerInfo("TSKCUSTOMER2", "TSKMARKET00001", "D1", false, true, 0);
    const std::string secondKey = PlaylistLanding::cacheKey(PlaylistLanding::RECOMMENDATIONS);
    EXPECT_NE(secondKey, firstKey);
    create(kLanding);
    // The request must have left while the second customer is signed in, before the first one
    // comes back on the next line.
    ASSERT_TRUE(runUiUntil([&] { return NetTest::standinHits(kRecsOperation) == 1; }));
    // The answer comes after the first customer is back: it is the second one's.
    signIn(true);
    NetTest::standinPost("/standin/cue/landing-customer", "");
    ASSERT_TRUE(collectUntil([&] { return playlistLanding()->state() == LOADED; }));
    // The first customer's stored widget is still fresh. If the page had looked it up for the
    // second customer, a section with this id would have sent its state.
    EXPECT_TRUE(updatesOf(all, "Nuvex_PlaylistLandingmine").empty());
    EXPECT_EQ(lastState("Nuvex_PlaylistLandingtsk-rw2")["title"], "Playlists for you");
    EXPECT_TRUE(catalog->cache.contains(secondKey));
    // The entry of the first customer is as it was: the late answer went under the second key
    // although the first customer was signed in again when it came.
    EXPECT_NE(catalog->cache.get(firstKey).find("Mine"), std::string::npos);
}

TEST_F(RecommendedLandingTest, PlaylistLandingDropsAnAnswerOrFailureOfNoPendingFetch) {
    // Both operations wait for the same cue, so all three fetches stay pending until it is posted,
    // and one post then releases them together.
    ASSERT_TRUE(NetTest::standinScript(kRecsOperation, {"200@cue-landing-unknown~catalogue-browse-recs"}));
    ASSERT_TRUE(NetTest::standinScript("tamrel-getTop", {"200@cue-landing-unknown~catalogue-top-playlists"}));
    create(kLanding);
    CefRefPtr<PlaylistLanding> page = playlistLanding();
    // The requests are all out by now, one for recommendations and two for the top lists, so each
    // fetch has its request id when the strange answers are handed in.
    ASSERT_TRUE(runUiUntil([&] {
        return NetTest::standinHits(kRecsOperation) == 1 && NetTest::standinHits("tamrel-getTop") == 2;
    }));
    takeSent();
    rapidjson::Document top;
    JS::getDocument(R"({"playlistList":[{"vuno":"P9","title":"x","description":"d"}]})", top);
    // The page is called directly, with an id it never gave out. The document itself is a good
    // playlist answer, so nothing but the id can be the reason for dropping it.
    page->OnTamrelResponse(L"not-a-request", top, HTTPStatus::OK, 0);
    // A fetch served from the cache has an empty id: an answer without one is no answer of it.
    page->OnTamrelResponse(L"", top, HTTPStatus::OK, 0);
    page->OnTamrelResponse(L"not-a-request", top, HTTPStatus::NOT_FOUND, 0);
    page->OnTamrelError(L"not-a-request", top, ERR_TIMED_OUT, HTTPStatus::NONE);
    for (PlaylistLanding::Fetch fetch : {PlaylistLanding::RECOMMENDATIONS, PlaylistLanding::POPULAR, PlaylistLanding::NEW})
        EXPECT_EQ(page->fetchStatus(fetch), PlaylistLanding::PENDING) << fetch;
    EXPECT_TRUE(takeSent().empty());
    EXPECT_FALSE(catalog->cache.contains(PlaylistLanding::cacheKey(PlaylistLanding::NEW)));
    // Four in all: the three answers and the one failure handed in above, each logged once.
    EXPECT_EQ(logged("W Nuvex_PlaylistLanding : unknownRequestId : "), 4);
    EXPECT_EQ(page->state(), LOADING);

    // The answers the page was waiting for still count: the dropped ones have neither used up a
    // fetch nor changed its id.
    NetTest::standinPost("/standin/cue/landing-unknown", "");
    ASSERT_TRUE(collectUntil([&] { return page->state() == LOADED; }));
    EXPECT_EQ(lastState("Nuvex_PlaylistLanding_Section_newly-released-nuvex_playlist")["items"].toArray().size(), 2);
}

TEST_F(RecommendedLandingTest, TheGenreCloudListsTheMoodsThenTheGenresAndFollowsEveryLoadOfTheHierarchy) {
    catalogueFeature(true);
    ASSERT_TRUE(NetTest::standinScript("tamrel-genreHierarchy", {"200@cue-landing-genres:" + std::string(kGenreTree)}));
    // Nobody may be signed in while the catalog is made again, or it could ask for the hierarchy
    // itself, before there is a page.
    signIn(false);
    restart();
    // Signed in only now: the page's cloud is what asks the hierarchy for its data.
    signIn(true);
    create(kLanding);
    all = takeSent();
    std::vector<std::string> order;
    for (const Sent& message : all) {
        if (message.name == "BaseObjectMessage_AddSection_Nuvex_PlaylistLanding")
            order.push_back("add " + message.payload["Index"].toVariant().toString().toStdString());
        else if (message.name.rfind("BaseObjectMessage_Update_", 0) == 0)
            order.push_back(message.name.substr(std::string("BaseObjectMessage_Update_").size()));
    }
    // The cloud is at position 3 from the start, as it does not wait for the fetches. It is added
    // a second time within the same create, which announces the held section again with its state
    // and accounts for the one warning below.
    EXPECT_EQ(order, std::vector<std::string>({"add 3", "Nuvex_PlaylistLanding_GenreCloud", "add 3",
                                               "Nuvex_PlaylistLanding_GenreCloud", "Nuvex_PlaylistLanding"}));
    const QJsonObject first = lastState("Nuvex_PlaylistLanding_GenreCloud");
    EXPECT_EQ(first["title"], "explore_playlists_by_genre");
    EXPECT_EQ(first["subTitle"], "");
    // The list of items is sent although it is empty, before the hierarchy is loaded. Unlike the
    // other kinds of section the cloud has no "seeAll", since its entries are themselves what
    // opens a list.
    EXPECT_EQ(first["items"].toArray(), QJsonArray());
    EXPECT_FALSE(first.contains("seeAll"));
    EXPECT_EQ(logged("addSectionCalledForExistingSection"), 1);

    ASSERT_TRUE(runUiUntil([&] { return NetTest::standinHits("tamrel-genreHierarchy") == 1; }));
    // Emptied before the cue, so that the two states waited for next are those the loaded
    // hierarchy causes.
    all.clear();
    NetTest::standinPost("/standin/cue/landing-genres", "");
    ASSERT_TRUE(collectUntil([&] { return updatesOf(all, "Nuvex_PlaylistLanding_GenreCloud").size() == 2; }));
    const std::vector<QJsonObject> after = updatesOf(all, "Nuvex_PlaylistLanding_GenreCloud");
    EXPECT_EQ(after[0], after[1]) << "the new items, then the state once more";
    const QJsonArray cloud = after[1]["items"].toArray();
    QStringList entries;
    for (const QJsonValue& entry : cloud)
        entries << entry["name"].toString() + "/" + entry["id"]["genreType"].toString() + "/" +
                       entry["id"]["categoryId"].toString();
    // The children of the mood root come first, then the genres of the top level. Decades is
    // missing because its type is "era", Bebop because it lies below Jazz.
    EXPECT_EQ(entries, (QStringList{"Chill/mood/55", "Party/mood/56", "Rock/genre/10", "Jazz/genre/20"}));
    EXPECT_EQ(cloud[0].toObject(),
              QJsonDocument::fromJson(R"({"name":"Chill","id":{"browseType":"playlistSearch","title":"Playlists",)"
                                      R"("itemType":"playlist","rankType":"popularity-rank","categoryId":"55",)"
                                      R"("genreType":"mood"}})").object());

    // The other hierarchy types, and the titles of other item types.
    struct Case {
        HierarchyType hierarchyType;
        ItemType itemType;
        const char* names;
        const char* title;
    } cases[] = {
        {GENRES, ALBUM, "Rock,Jazz", "Albums"},
        {PLAYLISTS, TRACK, "Chill,Party", "Songs"},
        {GENRES_AND_PLAYLISTS, STATION, "Chill,Party,Rock,Jazz", "Stations"},
        {GENRES, ARTIST, "Rock,Jazz", "artist"},
    };
    for (const Case& c : cases) {
        // Built on its own, with no page around it. buildCloud takes the nodes from the hierarchy
        // the catalog has loaded by now, so this loop has to stay behind the part that waits for
        // it.
        GenreCloudPageSection section(L"cloud", c.hierarchyType, c.itemType, L"playlistSearch", catalog.get());
        rapidjson::Document document;
        JS::getDocument(section.buildCloud(), document);
        std::string names;
        for (const auto& entry : document.GetArray()) {
            names += (names.empty() ? "" : ",") + std::string(entry["name"].GetString());
            // The title follows the item type, not the node: albums, tracks and stations have a
            // title of their own, while an artist cloud gets the plain type name "artist".
            EXPECT_STREQ(entry["id"]["title"].GetString(), c.title);
        }
        EXPECT_EQ(names, c.names) << c.hierarchyType;
    }
}

}  // namespace
