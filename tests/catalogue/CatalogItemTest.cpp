// Items, lookups, the artist and its explorer, and the details: what each shows of an answer,
// how each ends a failed call (nothing kept alive, a Refresh asks again, the artist still loads),
// what is stored and shown again after a restart, and answers that arrive on the IO thread.
#include "ModelFixture.h"

#include <QJsonArray>
#include <QRegularExpression>

#include "Json/JsonDocument.h"
#include "catalogue/browser/AlbumDetail.h"
#include "catalogue/browser/ArtistDetail.h"
#include "catalogue/browser/ArtistExplorerClient.h"
#include "catalogue/browser/UiThreadResponseClient.h"

namespace {

using namespace ModelTest;

// The JSON answers written out in the tests below repeat this id as plain text, so a change here
// has to be made there too.
const char kAlbum[] = "B0TSKALB01";
const char kArtist[] = "B0TSKART01";

// The two lists at the end build up over a whole test. A test that runs several cases, or starts a
// second broker, clears them itself before it waits again.
class CatalogItemTest : public ModelTestBase {
protected:
    void SetUp() override {
        ModelTestBase::SetUp();
        makeCatalog();
    }
    // The type decides what the page holds. After 0 the tests read the page's item, after 3 its
    // detail is an AlbumDetail, after 5 an ArtistDetail, and 4 makes a playlist detail.
    void create(int type, const char* vuno, const char* contributorVuno = "") {
        deliver("createObject_CatalogProxy", createRequest(type, vuno, contributorVuno));
    }
    // Callers use the result without a null check, so call it only between the create and the
    // Destroy of that page.
    CefRefPtr<CatalogPage> page(const char* vuno) { return catalog->findPage(StringImpl(vuno)); }
    // Every Update of `id` sent from now until `done` holds for the last one.
    bool collectUntil(const std::string& id, const std::function<bool(const QJsonObject&)>& done) {
        // takeSent hands over the messages sent since the last call, so each poll has to save what
        // it took. What is not about `id` is still kept in allSent, for checks on order and
        // sections.
        return runUiUntil([&] {
            const std::vector<Sent> sent = takeSent();
            allSent.insert(allSent.end(), sent.begin(), sent.end());
            for (const QJsonObject& update : updatesOf(sent, id))
                updates.push_back(update);
            // The last update may come from an earlier call, as updates is not emptied on entry.
            // The empty check has to come first because back() on an empty vector is undefined.
            return !updates.empty() && done(updates.back());
        });
    }
    static QJsonArray receivedExplorerTargets() {
        return QJsonDocument::fromJson(QByteArray::fromStdString(NetTest::standinGet("/standin/received/explorer"))).array();
    }
    std::vector<QJsonObject> updates;
    std::vector<Sent> allSent;
};

TEST_F(CatalogItemTest, AnAlbumKeepsItsCatalogueTracksAndIsInTheLibraryWhenEveryKeptTrackIs) {
    signIn(false);
    create(0, kAlbum);
    CefRefPtr<CatalogItem> album = page(kAlbum)->item;
    // The head stops inside the open tracks array. Each case adds its tracks and closes the text
    // with "]}".
    const char* head = R"({"vuno":"B0TSKALB01","title":"T","isTavikItem":"true","reviews":{"average":"4","total":"1"},"artist":{"name":"A"},"tracks":[)";
    // Both flags are JSON strings and not booleans, which is why their letter case and the empty
    // string matter.
    auto track = [](const char* vuno, const char* tavik, const char* library) {
        return std::string(R"({"vuno":")") + vuno + R"(","title":"t","isTavikItem":")" + tavik +
               R"(","isInLibrary":")" + library + R"(","album":{"title":"T"},"artist":{"name":"A"}})";
    };
    // The two flags are compared differently: "True" for isTavikItem drops the track, while "TRUE"
    // for isInLibrary counts as true. Only kept tracks decide inLibrary, so t3 with "false" does
    // not spoil the first case, and an album with no kept track counts as in the library.
    struct Case {
        const char* name;
        std::string tracks;
        std::vector<std::string> kept;
        bool inLibrary;
    } cases[] = {
        {"only exact true stays", track("t1", "true", "true") + "," + track("t2", "True", "true") + "," +
                                      track("t3", "false", "false"),
         {"t1"}, true},
        {"true in any letters", track("t1", "true", "true") + "," + track("t2", "true", "TRUE"), {"t1", "t2"}, true},
        {"one False", track("t1", "true", "true") + "," + track("t2", "true", "False"), {"t1", "t2"}, false},
        {"one empty", track("t1", "true", "") + "," + track("t2", "true", "true"), {"t1", "t2"}, false},
        {"no track kept", track("t1", "false", "false"), {}, true},
    };
    // The same album takes all the answers in turn, so each case also shows that the tracks of the
    // one before were replaced and not added to.
    for (const Case& c : cases) {
        rapidjson::Document document;
        JS::getDocument(head + c.tracks + "]}", document);
        album->lookupResponse(document);
        const QJsonObject shown = QJsonDocument::fromJson(QByteArray::fromStdString(album->itemData())).object();
        std::vector<std::string> kept;
        for (const QJsonValue& kept_track : shown["tracks"].toArray())
            kept.push_back(kept_track.toObject()["vuno"].toString().toStdString());
        EXPECT_EQ(kept, c.kept) << c.name << ": " << album->itemData();
        // toBool gives true only for a real JSON boolean, so the true cases also check that the
        // string flags were turned into one.
        EXPECT_EQ(shown["isInLibrary"].toBool(), c.inLibrary) << c.name << ": " << album->itemData();
    }
    // Answers the album states refuse leave the shown text as it was.
    const std::string before = album->itemData();
    // An array, an object that has a vuno but no title, reviews or artist, and text that does not
    // parse.
    for (const char* refused : {"[1]", R"({"vuno":"B0TSKALB01"})", "not json"}) {
        rapidjson::Document document;
        JS::getDocument(refused, document);
        album->lookupResponse(document);
        EXPECT_EQ(album->itemData(), before) << refused;
    }
    // One line for each refused answer and none for the five accepted ones, since the log has not
    // been cleared in this test so far.
    EXPECT_EQ(log.lines.filter(QStringLiteral("LookupResponseParseError")).size(), 3);

    // A refused answer of any size is logged as its first characters and its length.
    const std::string large = R"({"vuno":"B0TSKALB01","junk":")" + std::string(1 << 20, 'x') + R"("})";
    rapidjson::Document document;
    JS::getDocument(large, document);
    // Drops the three lines from above, so that the count of one below is for the large answer
    // alone.
    log.lines.clear();
    album->lookupResponse(document);
    const QStringList refused = log.lines.filter(QStringLiteral("LookupResponseParseError"));
    ASSERT_EQ(refused.size(), 1);
    EXPECT_LT(refused[0].size(), 1000);
    EXPECT_TRUE(refused[0].contains(QStringLiteral("response: {\"vuno\":\"B0TSKALB01\",\"junk\":\"xxx")));
    // The length is that of the whole answer: 1,048,576 letters plus 31 characters around them,
    // 1,048,607 bytes. The text is written without spaces, so its length is also that of the
    // document written back compactly.
    EXPECT_TRUE(refused[0].contains(QStringLiteral(" ... (%1 bytes)").arg(large.size()))) << refused[0].left(400).toStdString();
}

TEST_F(CatalogItemTest, AFailedLookupLetsTheItemGoAndARefreshLooksUpAgain) {
    struct Case {
        const char* name;
        const char* answer;
        const char* logged;
    } cases[] = {
        {"an error status", "404:gone", "OnTamrelError"},
        {"another success status", "204", "OnTamrelResponseError"},
        {"a body that is not JSON", "200:<html>", "LookupResponseParseError"},
    };
    for (const Case& c : cases) {
        // An album stored by the case before would be shown on create, and the wait for a
        // non-empty itemData would then prove nothing about the Refresh.
        freshStore();
        ASSERT_TRUE(NetTest::standinScript("tamrel-lookup", {c.answer, "200~catalogue-album"})) << c.name;
        log.lines.clear();
        create(0, kAlbum);
        // The failure has to be handled before the Refresh is sent, because a Refresh during a
        // pending lookup is skipped.
        ASSERT_TRUE(runUiUntil([&] { return log.any(QString::fromUtf8(c.logged)); })) << c.name;
        deliver("BaseObjectMessage_Refresh_" + std::string(kAlbum));
        EXPECT_TRUE(runUiUntil([&] { return !page(kAlbum)->item->itemData().empty(); })) << c.name;
        EXPECT_EQ(NetTest::standinHits("tamrel-lookup"), 2) << c.name;
        // Nothing holds the item once its page is gone: its messages reach no handler.
        deliver("BaseObjectMessage_Destroy_" + std::string(kAlbum));
        log.lines.clear();
        // deliver returns false when no handler took the message, which is how the tests see that
        // an object is gone.
        EXPECT_FALSE(deliver("BaseObjectMessage_Refresh_" + std::string(kAlbum))) << c.name;
    }
}

TEST_F(CatalogItemTest, ReleasedItemsAndDetailsLeaveNothingHeldForThem) {
    // Items released before their lookups answer, and details released with their recommendations
    // shown: afterwards the broker, the router and the response cache hold nothing for them.
    ASSERT_TRUE(NetTest::standinScript("tamrel-lookup", {"200~catalogue-album"}));
    ASSERT_TRUE(NetTest::standinScript("tamrel-getAddToLibraryRecommendations", {"200~catalogue-recs"}));
    const int kCycles = 40;
    // Eight ids are used five times each. Numbers 0 and 4 are details every time and the other six
    // are items, so an id always comes back as the same kind and would meet anything left from its
    // last use.
    for (int i = 0; i < kCycles; ++i) {
        const std::string vuno = "B0TSKREL" + std::to_string(i % 8);
        const bool detail = i % 4 == 0;
        // Drops the messages of earlier cycles, which may carry the same section id, so that the
        // states read below belong to this cycle.
        takeSent();
        create(detail ? 3 : 0, vuno.c_str());
        std::string sectionKey;
        if (detail) {
            // This reference ends with the block, before the Destroy. Held any longer, it would
            // keep the detail alive and the checks below would fail because of the test itself.
            CefRefPtr<AlbumDetail> shown = static_cast<AlbumDetail*>(page(vuno.c_str())->detail.get());
            ASSERT_TRUE(runUiUntil([&] { return shown->getAddToLibraryClient()->done(); })) << i;
            const std::vector<QJsonObject> states = updatesOf(takeSent(), vuno + "tsk-w1");
            ASSERT_FALSE(states.empty()) << i;
            // The key under which the section's full list is cached is known only from the update
            // sent to the page, so it is read while the section still exists.
            sectionKey = states.back()["seeAll"].toObject()["cacheKey"].toString().toStdString();
            ASSERT_TRUE(catalog->cache.contains(sectionKey)) << i;
        }
        deliver("BaseObjectMessage_Destroy_" + vuno);
        // Nothing holds the item, its detail or its section: their messages reach no handler, and
        // the section's list is gone from the cache.
        EXPECT_FALSE(deliver("BaseObjectMessage_Refresh_" + vuno)) << i;
        EXPECT_FALSE(deliver("BaseObjectMessage_Refresh_" + vuno + "tsk-w1")) << i;
        if (detail) {
            EXPECT_FALSE(catalog->cache.contains(sectionKey)) << i;
        }
    }
    EXPECT_EQ(catalog->pageCount(), 0u);
}

TEST_F(CatalogItemTest, AnAnswerPastTheBoundIsRefusedWithOneShortLineAndChangesNothing) {
    // A chunked HTTP answer does not state its length in advance, so there the bound can only be
    // kept by counting while the body arrives.
    for (const char* answer : {"200~huge-50", "200~huge-50,chunked"}) {
        freshStore();
        log.lines.clear();
        ASSERT_TRUE(NetTest::standinScript("tamrel-lookup", {answer, "200~catalogue-album"})) << answer;
        create(0, kAlbum);
        ASSERT_TRUE(runUiUntil([&] { return log.any(QStringLiteral("OnTamrelError")); })) << answer;
        EXPECT_TRUE(page(kAlbum)->item->itemData().empty()) << answer;
        EXPECT_EQ(log.lines.filter(QStringLiteral("URLRequestBodyTooLarge")).size(), 1) << answer;
        // Holds for each line logged in the case, so no part of the code may copy the large body
        // into the log.
        for (const QString& line : log.lines)
            EXPECT_LT(line.size(), 1000) << answer << ": " << line.left(300).toStdString();
        // The failed lookup let the item go: a Refresh asks again.
        deliver("BaseObjectMessage_Refresh_" + std::string(kAlbum));
        EXPECT_TRUE(runUiUntil([&] { return !page(kAlbum)->item->itemData().empty(); })) << answer;
        deliver("BaseObjectMessage_Destroy_" + std::string(kAlbum));
    }
}

TEST_F(CatalogItemTest, ARefreshWhileALookupIsPendingIsSkippedAndTheAnswerIsShownAndStored) {
    ASSERT_TRUE(NetTest::standinScript("tamrel-lookup", {"200@cue-lookup1:" + std::string(R"({"vuno":"B0TSKALB01","title":"Held","isTavikItem":"true","reviews":{"average":"4","total":"1"},"artist":{"name":"A"}})")}));
    create(0, kAlbum);
    ASSERT_TRUE(runUiUntil([&] { return NetTest::standinHits("tamrel-lookup") == 1; }));
    deliver("BaseObjectMessage_Refresh_" + std::string(kAlbum));
    const QStringList skipped = log.lines.filter(QStringLiteral("skippingRequestData"));
    ASSERT_EQ(skipped.size(), 1);
    // The line names the request being waited for. Its id has the form of a UUID: 36 characters,
    // lower-case hex digits and dashes.
    EXPECT_TRUE(skipped[0].contains(QRegularExpression("pendingRequest = [0-9a-f-]{36}"))) << skipped[0].toStdString();
    NetTest::standinPost("/standin/cue/lookup1", "");
    ASSERT_TRUE(collectUntil(kAlbum, [](const QJsonObject& album) { return album["title"] == "Held"; }));
    // Still one request: the skipped Refresh was not queued to run later.
    EXPECT_EQ(NetTest::standinHits("tamrel-lookup"), 1);

    // A new broker (a restart) shows the stored text before its own lookup answers.
    deliver("BaseObjectMessage_Destroy_" + std::string(kAlbum));
    // There is no freshStore here, unlike in the tests with cases, because the stored text has to
    // outlive the old broker.
    catalog.reset();
    ASSERT_TRUE(NetTest::standinScript("tamrel-lookup", {"200@cue-lookup2~catalogue-album"}));
    // Removes what the old broker sent, so that the single update expected below can only come
    // from the new one.
    takeSent();
    makeCatalog();
    create(0, kAlbum);
    // Read straight after the create, with the new lookup still held by its cue, so the update can
    // only be the stored text.
    const std::vector<QJsonObject> first = updatesOf(takeSent(), kAlbum);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0]["title"], "Held");
    NetTest::standinPost("/standin/cue/lookup2", "");
    updates.clear();
    EXPECT_TRUE(collectUntil(kAlbum, [](const QJsonObject& album) { return album["title"] == "Harbour Lights"; }));
}

TEST_F(CatalogItemTest, AStoredItemIsShownWhileYoungerThanThreeDaysModulo32Bits) {
    // Times are in milliseconds, and three days are 3 * 86,400,000 = 259,200,000, which is itself
    // too old. The age is the unsigned difference: 0x100 - 0xFFFFFF00 wraps to 0x200, or 512 ms,
    // and is young. After a machine restart 1000 - 5000000 wraps to 4,289,968,296, far past the
    // limit, so the item counts as old.
    struct Case {
        const char* name;
        uint32_t stored;
        uint32_t now;
        bool young;
    } cases[] = {
        {"a moment ago", 1000, 2000, true},
        {"a millisecond short of three days", 0, 259199999, true},
        {"three days", 0, 259200000, false},
        {"across the 32-bit wrap (49.7 days of uptime)", 0xFFFFFF00u, 0x100u, true},
        {"before a restart of the machine", 5000000, 1000, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CatalogItem::isYoung(c.stored, c.now), c.young) << c.name;
}

// An artist detail made with the stand-in's details and search, and the explorer as scripted.
struct ArtistCase {
    const char* name;
    const char* vuno;
    std::vector<std::string> explorer;  // scripted answers; none: the stand-in's page
    std::string details;
    // The page is put into the cache before the artist is made, and no explorer request is
    // expected.
    bool explorerCached;
    const char* state;
    // Whether the last update carries the explorer's page. The same value is expected for the page
    // being in the cache.
    bool artistInfo;
    // Section indexes in the order they are announced. An empty list means that no section is
    // announced at all.
    std::vector<int> sections;
};

TEST_F(CatalogItemTest, TheArtistLoadsOnceItsDetailAndExplorerAreDoneWhateverTheExplorerAnswers) {
    // The explorer and the details fail independently. Without an explorer page the artist still
    // loads with all four sections and only artistInfo is missing. With failed details the state
    // is queryFailed and no section appears, yet artistInfo is shown. Details naming another
    // artist leave sections 0 and 1.
    const ArtistCase cases[] = {
        {"explorer page", kArtist, {}, "200~catalogue-artist", false, "loaded", true, {0, 1, 2, 3}},
        {"no explorer page", kArtist, {"404:none"}, "200~catalogue-artist", false, "loaded", false, {0, 1, 2, 3}},
        {"an explorer page that is not JSON", kArtist, {"200:<html>"}, "200~catalogue-artist", false, "loaded",
         false, {0, 1, 2, 3}},
        {"explorer page cached", kArtist, {"500:unused"}, "200~catalogue-artist", true, "loaded", true,
         {0, 1, 2, 3}},
        {"details naming another artist", "B0OTHER01", {}, "200~catalogue-artist", false, "loaded", true, {0, 1}},
        {"details failing", kArtist, {}, "404:none", false, "queryFailed", true, {}},
    };
    for (const ArtistCase& c : cases) {
        freshStore();
        catalog.reset();
        makeCatalog();
        takeSent();
        updates.clear();
        allSent.clear();
        // The key is made from the artist's vuno, not the contributor's. The 500 scripted for this
        // case would show up as a missing artistInfo if the cache were passed over.
        if (c.explorerCached)
            catalog->cache.put(std::string("artistExplorer_") + c.vuno, R"({"bio":"cached"})", 100);
        if (c.explorer.empty())
            NetTest::standinScript("explorer-artist", {"200:{\"bio\":\"page\"}"});
        else
            NetTest::standinScript("explorer-artist", c.explorer);
        NetTest::standinScript("tamrel-artistDetails", {c.details});
        NetTest::standinScript("tamrel-search", {"200~catalogue-search"});
        create(5, c.vuno, "C0TSKART01");
        // Kept so that the wait below can ask about the explorer, and released at the end of the
        // case, before the next one replaces the catalog.
        CefRefPtr<Artist> artist = static_cast<ArtistDetail*>(page(c.vuno)->detail.get())->getArtist();
        // Both conditions are needed: the details and the explorer are separate requests, and the
        // checks below look at the results of both.
        ASSERT_TRUE(collectUntil(c.vuno, [&](const QJsonObject& json) {
            return json["state"] != "loading" && !artist->explorerPending();
        })) << c.name << "\n" << log.lines.join("\n").toStdString();
        const QJsonObject last = updates.back();
        EXPECT_EQ(last["state"].toString().toStdString(), c.state) << c.name;
        EXPECT_EQ(last.contains("artistInfo"), c.artistInfo) << c.name;
        EXPECT_EQ(last["contributorVunos"].toArray(), QJsonArray{"C0TSKART01"}) << c.name;
        // A failed answer or one that is not JSON is not cached, so a later artist object would
        // ask again.
        EXPECT_EQ(catalog->cache.contains(std::string("artistExplorer_") + c.vuno), c.artistInfo) << c.name;
        EXPECT_EQ(NetTest::standinHits("explorer-artist"), c.explorerCached ? 0 : 1) << c.name;
        std::vector<int> announced;
        // A message reads like "BaseObjectMessage_AddSection_X_detail 0 ...". The number starts
        // after the first space, and stoi stops at the next one.
        for (const std::string& message : sectionMessages(allSent))
            announced.push_back(std::stoi(message.substr(message.find(' ') + 1)));
        EXPECT_EQ(announced, c.sections) << c.name;
        // The page has to hear of a section before it gets that section's content, so no section
        // may be updated ahead of its AddSection message.
        EXPECT_EQ(updatedBeforeAnnounced(allSent), std::vector<std::string>{}) << c.name;
        // The detail has an id of its own, the vuno with "_detail", and is destroyed before the
        // page it belongs to.
        deliver("BaseObjectMessage_Destroy_" + std::string(c.vuno) + "_detail");
        deliver("BaseObjectMessage_Destroy_" + std::string(c.vuno));
        artist = nullptr;
    }
}

TEST_F(CatalogItemTest, TheExplorerIsAskedForTheContributorAsOnePathSegment) {
    // Characters that would end the segment or the path are escaped: / as %2F, ? as %3F, # as %23.
    // The dots stay as they are, which is harmless once the slashes are escaped. Other text is
    // escaped byte by byte as UTF-8, so the two bytes C3 B8 become %C3%B8 and a space %20.
    struct Case {
        const char* contributorVuno;
        const char* path;
    } cases[] = {
        {"C0TSKART01", "/gp/tonvik/explorer-artist/C0TSKART01"},
        {"../../cloud?x=1#y", "/gp/tonvik/explorer-artist/..%2F..%2Fcloud%3Fx%3D1%23y"},
        {"n\xC3\xB8rd a", "/gp/tonvik/explorer-artist/n%C3%B8rd%20a"},
    };
    for (const Case& c : cases) {
        // Checks the address as built. The request further down then checks that the same path
        // arrives, not decoded or shortened on the way.
        EXPECT_EQ(ArtistExplorerClient::explorerUrl(StringImpl(c.contributorVuno)).ToString(),
                  std::string("https://www.tarsek.com") + c.path);
        const int before = receivedExplorerTargets().size();
        // Each its own artist: an explorer page is cached by artist.
        CefRefPtr<Artist> artist = Artist::create(StringImpl(std::string("B0X") + c.contributorVuno), catalog.get(),
                                                  StringImpl(c.contributorVuno));
        ASSERT_TRUE(runUiUntil([&] { return !artist->explorerPending(); })) << c.contributorVuno;
        const QJsonArray targets = receivedExplorerTargets();
        ASSERT_EQ(targets.size(), before + 1) << c.contributorVuno << "\n" << log.lines.join("\n").toStdString();
        EXPECT_EQ(targets.last().toString().toStdString(), c.path);
    }
}

TEST_F(CatalogItemTest, AContributorVunoOfDotsIsNotAskedForAndTheExplorerCountsAsDone) {
    // Escaping does not help here: dots are left unescaped, and a segment of only "." or ".." is
    // resolved away by URL rules, so the request would go to a different path.
    for (const char* dots : {".", ".."}) {
        const int before = receivedExplorerTargets().size();
        CefRefPtr<Artist> artist = Artist::create(StringImpl(std::string("B0Y") + dots), catalog.get(), StringImpl(dots));
        // Asked right after the create, before any task has run: the explorer has to count as done
        // at once, or the artist would wait for an answer that never comes.
        EXPECT_FALSE(artist->explorerPending()) << dots;
        // Gives a request that was posted as a task the chance to go out, so that the unchanged
        // count below means something.
        runUiTasks();
        EXPECT_EQ(receivedExplorerTargets().size(), before) << dots;
    }
    EXPECT_EQ(log.lines.filter(QStringLiteral("invalidContributorVuno")).size(), 2);
}

TEST_F(CatalogItemTest, AnAlbumDetailShowsTheFirstAddToLibraryWidgetAndEitherWayLetsItsClientGo) {
    struct Case {
        const char* name;
        const char* answer;
        bool section;
    } cases[] = {
        {"widgets", "200~catalogue-recs", true},
        {"an error", "404:none", false},
        {"no widget", "200:[]", false},
    };
    for (const Case& c : cases) {
        freshStore();
        catalog.reset();
        makeCatalog();
        takeSent();
        NetTest::standinScript("tamrel-getAddToLibraryRecommendations", {c.answer});
        NetTest::standinScript("tamrel-lookup", {"200~catalogue-album"});
        create(3, kAlbum);
        CefRefPtr<AlbumDetail> detail = static_cast<AlbumDetail*>(page(kAlbum)->detail.get());
        // done() also becomes true after an error or an empty list, so this wait ends in all three
        // cases.
        ASSERT_TRUE(runUiUntil([&] { return detail->getAddToLibraryClient()->done(); })) << c.name;
        const std::vector<Sent> sent = takeSent();
        const std::vector<std::string> sections = sectionMessages(sent);
        if (c.section) {
            // The message names the detail, the index of the section, the id of the section and
            // its kind. The section's id is the album's vuno followed by "tsk-w1", and its updates
            // are found by that id.
            EXPECT_EQ(sections,
                      std::vector<std::string>{"BaseObjectMessage_AddSection_B0TSKALB01_detail 0 B0TSKALB01tsk-w1 album"});
            const std::vector<QJsonObject> states = updatesOf(sent, "B0TSKALB01tsk-w1");
            ASSERT_FALSE(states.empty());
            EXPECT_EQ(states.back()["title"], "Customers also added");
            EXPECT_EQ(states.back()["items"].toArray().size(), 1);
        } else {
            EXPECT_TRUE(sections.empty()) << c.name;
        }
        // The album shows the lookup's catalogue tracks.
        ASSERT_TRUE(runUiUntil([&] { return !page(kAlbum)->item->itemData().empty(); }));
        const QJsonObject album = QJsonDocument::fromJson(QByteArray::fromStdString(page(kAlbum)->item->itemData())).object();
        EXPECT_EQ(album["tracks"].toArray().size(), 2) << c.name;
        EXPECT_TRUE(album["isInLibrary"].toBool()) << c.name;
        // Lets go of the test's own reference first, so that the Destroy does not leave the detail
        // alive because of it.
        detail = nullptr;
        deliver("BaseObjectMessage_Destroy_" + std::string(kAlbum));
    }
}

TEST_F(CatalogItemTest, PlaylistDetailsShareOneTopPlaylistsAnswer) {
    // The subTitle is a number on purpose. The answer is still used and its section announced, but
    // without a title.
    const std::string top = R"(200:{"title":"Top playlists","subTitle":7,"playlistList":[{"vuno":"P9","title":"x","description":"d"}]})";
    ASSERT_TRUE(NetTest::standinScript("tamrel-getTop", {top}));
    // The stand-in counts only the calls of a scripted operation; "serve" answers as it would.
    ASSERT_TRUE(NetTest::standinScript("tamrel-lookup", {"serve"}));
    signIn(true);
    create(4, "P1");
    // The hit is counted when the request arrives, before the answer is handled. P2 can share the
    // answer only once the catalog keeps it in lastTopPlaylists.
    ASSERT_TRUE(runUiUntil([&] { return NetTest::standinHits("tamrel-getTop") == 1 && !catalog->lastTopPlaylists.IsNull(); }));
    runUiTasks();
    create(4, "P2");
    // Nothing was taken before, so this holds the messages of both playlists. No task runs between
    // the create of P2 and this line, so its section has to come from the kept answer during the
    // create.
    const std::vector<Sent> sent = takeSent();
    const std::vector<std::string> sections = sectionMessages(sent);
    EXPECT_NE(std::find(sections.begin(), sections.end(),
                        "BaseObjectMessage_AddSection_P1_detail 0 P1_detail_Section_popularity-rank_playlist playlist"),
              sections.end());
    EXPECT_NE(std::find(sections.begin(), sections.end(),
                        "BaseObjectMessage_AddSection_P2_detail 0 P2_detail_Section_popularity-rank_playlist playlist"),
              sections.end());
    const std::vector<QJsonObject> states = updatesOf(sent, "P2_detail_Section_popularity-rank_playlist");
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0]["title"].toString(), QString()) << "a subtitle that is not a string leaves both out";
    EXPECT_EQ(NetTest::standinHits("tamrel-getTop"), 1);
    // Only the top playlists are shared. Lookups are still sent, at least two for the two
    // playlists.
    EXPECT_TRUE(runUiUntil([&] { return NetTest::standinHits("tamrel-lookup") >= 2; }));
}

// Records where each answer was handled.
class ThreadProbe : public TamrelResponseClient {
public:
    // One text per call, in the order of the calls, starting with the thread it ran on.
    std::vector<std::string> answers;
    void OnTamrelResponse(const std::wstring& id, rapidjson::Document& document, HTTPStatus::Code status, int ttl) override {
        // The id is narrowed character by character, which is right only for ASCII ids such as
        // those used here.
        answers.push_back((CefCurrentlyOn(TID_UI) ? "UI " : "other ") + std::string(id.begin(), id.end()) + " " +
                          JS::documentToString(document) + " " + std::to_string(status) + " " + std::to_string(ttl));
    }
    void OnTamrelError(const std::wstring& id, rapidjson::Document&, cef_errorcode_t error, HTTPStatus::Code status) override {
        answers.push_back((CefCurrentlyOn(TID_UI) ? "UI " : "other ") + std::string(id.begin(), id.end()) + " error " +
                          std::to_string(error) + " " + std::to_string(status));
    }
    IMPLEMENT_REFCOUNTING(ThreadProbe);
};

TEST_F(CatalogItemTest, AnAnswerOnTheIOThreadIsHandledOnTheUIThreadWithItsDocument) {
    CefRefPtr<ThreadProbe> probe = new ThreadProbe;
    CefRefPtr<UiThreadResponseClient> adapter = new UiThreadResponseClient(probe.get());
    // Both documents are locals of this function and are gone when it returns. The adapter
    // therefore has to take over their content during the call, since the UI task runs later.
    ASSERT_TRUE(NetTest::runOn(TID_IO, [&] {
        rapidjson::Document document;
        JS::getDocument(R"({"a":[1,2]})", document);
        adapter->OnTamrelResponse(L"r1", document, HTTPStatus::OK, 300);
        rapidjson::Document error;
        adapter->OnTamrelError(L"r2", error, ERR_TIMED_OUT, HTTPStatus::NONE);
    }));
    // The UI tasks do not run until the wait below, so an answer found here would have been
    // handled directly on the IO thread.
    EXPECT_TRUE(probe->answers.empty()) << "nothing is handled on the IO thread";
    ASSERT_TRUE(runUiUntil([&] { return probe->answers.size() == 2; }));
    // The answers arrive in the order of the calls, with status and lifetime unchanged. An error
    // passes on its code and status, where HTTPStatus::NONE shows as 0.
    EXPECT_EQ(probe->answers[0], R"(UI r1 {"a":[1,2]} 200 300)");
    EXPECT_EQ(probe->answers[1], "UI r2 error " + std::to_string(ERR_TIMED_OUT) + " 0");
}

}  // namespace
