// The section contract of every catalogue model: announcing, filling and withdrawing sections by
// position, what each kind of section sends as its state (its "seeAll" is the browse list it
// opens), and its items kept in the response cache under one key per section.
#include "ModelFixture.h"

#include <QJsonArray>

#include "catalogue/browser/ArtistPageSection.h"
#include "catalogue/browser/CategoryPage.h"
#include "catalogue/browser/RecommendationPageSection.h"
#include "catalogue/browser/SearchResultsPageSection.h"

namespace {

using namespace ModelTest;

// Adds nothing to BaseObject but the reference counting that CefRefPtr needs, so what the tests
// see of sections is the behaviour of the base class itself.
class Model : public BaseObject {
public:
    Model(const std::string& id, Catalog* catalog) : BaseObject(id, catalog) {}
    IMPLEMENT_REFCOUNTING(Model);
};

class PageSectionTest : public ModelTestBase {
protected:
    // The model takes a raw pointer to the catalog, so the catalog has to exist first. The final
    // takeSent drops what making the two has sent, and each test starts with an empty list.
    void SetUp() override {
        ModelTestBase::SetUp();
        makeCatalog();
        model = new Model("M1", catalog.get());
        takeSent();
    }
    void TearDown() override {
        // The model was given the catalog as a raw pointer, so it is let go while the fixture it
        // depends on is still whole. The base TearDown must stay last.
        model = nullptr;
        ModelTestBase::TearDown();
    }
    // A top list of albums, so its announcement ends in "album". It is returned without being
    // added, leaving the position to the test.
    std::shared_ptr<PageSection> top(const wchar_t* id) {
        return std::make_shared<GetTopPageSection>(id, ALBUM, POPULARITY_RANK, catalog.get());
    }
    CefRefPtr<Model> model;
};

TEST_F(PageSectionTest, ASecondSectionAtATakenPositionIsRefusedAndTheHeldOneAnnouncedAgain) {
    model->addSection(3, top(L"first"));
    // Position 3 is held, so this section is not taken. Both expected announcements therefore name
    // "first" with its type album, and the id of the refused section shows up only in the log and
    // as index -1.
    model->addSection(3, std::make_shared<RecommendationPageSection>(L"second", L"Playlist", L"w", L"", catalog.get()));
    EXPECT_EQ(sectionMessages(takeSent()),
              (std::vector<std::string>{"BaseObjectMessage_AddSection_M1 3 first album",
                                        "BaseObjectMessage_AddSection_M1 3 first album"}));
    const QStringList warnings = log.lines.filter(QStringLiteral("addSectionCalledForExistingSection"));
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("sectionId = second"))) << warnings[0].toStdString();
    EXPECT_EQ(model->sectionIndexOf(L"first"), 3);
    EXPECT_EQ(model->sectionIndexOf(L"second"), -1);
}

TEST_F(PageSectionTest, AnUpdateSendsTheStateOnlyWhenSomethingChangedAndCachesOnlyNewItems) {
    const std::shared_ptr<PageSection> section = top(L"s");
    model->addSection(0, section);
    takeSent();
    // The rows are steps in one sequence, each compared with the state the previous row left, so
    // their order matters. In the third, only the category goes from 0 to 7: the state is sent
    // again, but the items are still [1] and the cache is not written.
    struct Case {
        const char* name;
        std::string items;
        const wchar_t* title;
        const wchar_t* categoryId;
        bool sent;
        bool cached;
    } cases[] = {
        {"first content", "[1]", L"T", L"0", true, true},
        {"the same again", "[1]", L"T", L"0", false, false},
        {"a new category only", "[1]", L"T", L"7", true, false},
        {"a new title only", "[1]", L"U", L"7", true, false},
        {"new items", "[1,2]", L"U", L"7", true, true},
    };
    std::string firstKey;
    for (const Case& c : cases) {
        // A marker in the section's entry shows whether the update wrote it.
        if (!section->sectionCacheKey().empty())
            catalog->cache.put(section->sectionCacheKey().toUtf8(), "marker", 100);
        model->updateSection(0, c.items, c.title, L"", c.categoryId);
        EXPECT_EQ(updatesOf(takeSent(), "s").size(), c.sent ? 1u : 0u) << c.name;
        // Where a marker was planted before the update, reading "marker" back means the entry was
        // not touched, and reading the items means it was rewritten. Looking at the items alone
        // would not tell a skipped write from one that stored the same text again.
        EXPECT_EQ(catalog->cache.get(section->sectionCacheKey().toUtf8()), c.cached ? c.items : "marker") << c.name;
        // The key found after the first update becomes the reference for the later rows. The
        // browse list opened from the section reads its items under this key, so new content must
        // not move them to another one.
        if (firstKey.empty())
            firstKey = section->sectionCacheKey().toUtf8();
        EXPECT_EQ(section->sectionCacheKey().toUtf8(), firstKey) << c.name << ": one key for the section's life";
    }
    // Nothing is held at position 4. The update sends no message and leaves one log line naming
    // the title whose content was lost.
    model->updateSection(4, "[]", L"lost", L"", L"0");
    EXPECT_TRUE(takeSent().empty());
    const QStringList failures = log.lines.filter(QStringLiteral("updateSectionFailure"));
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].contains(QStringLiteral("title = lost"))) << failures[0].toStdString();
}

TEST_F(PageSectionTest, RemovingAllSectionsWithdrawsEachLowestPositionFirst) {
    // Added in the order 5, 0, 2, and announced in that order. The removal below goes 0, 2, 5, so
    // it follows the positions and not the order of adding. The type given as "Track" is announced
    // in lower case.
    model->addSection(5, top(L"c"));
    model->addSection(0, std::make_shared<ArtistPageSection>(L"a", L"Track", catalog.get(), L"V"));
    model->addSection(2, top(L"b"));
    EXPECT_EQ(sectionMessages(takeSent()),
              (std::vector<std::string>{"BaseObjectMessage_AddSection_M1 5 c album",
                                        "BaseObjectMessage_AddSection_M1 0 a track",
                                        "BaseObjectMessage_AddSection_M1 2 b album"}));
    model->removeAllSections();
    // The expected texts end in a blank because a removal carries an index and an id but no type,
    // and the place of the type stays empty.
    EXPECT_EQ(sectionMessages(takeSent()),
              (std::vector<std::string>{"BaseObjectMessage_RemoveSection_M1 0 a ",
                                        "BaseObjectMessage_RemoveSection_M1 2 b ",
                                        "BaseObjectMessage_RemoveSection_M1 5 c "}));
    EXPECT_FALSE(model->hasSection(0) || model->hasSection(2) || model->hasSection(5));
}

TEST_F(PageSectionTest, EachKindOfSectionSendsItsSeeAllForTheBrowseListItOpens) {
    struct Case {
        const char* name;
        // A factory rather than a finished section: the row only describes how to make it, and the
        // loop hands in the catalog when the case's turn comes.
        std::function<std::shared_ptr<PageSection>(Catalog*)> make;
        const char* id;
        // The state after an update with items [1], title T, subtitle S; "KEY" stands for the key.
        const char* state;
    } cases[] = {
        {"top list", [](Catalog* c) { return std::make_shared<GetTopPageSection>(L"top", PLAYLIST, POPULARITY_RANK, c); },
         "top",
         R"({"title":"T","subTitle":"S","seeAll":{"browseType":"getTop","title":"T","subTitle":"S","itemType":"playlist",)"
         R"("rankType":"popularity-rank","categoryId":"0","cacheKey":"KEY"},"items":[1]})"},
        {"recommendation widget, its type lower-cased",
         [](Catalog* c) { return makeRecommendationSection(L"rec", L"Playlist", L"w1", L"24", c); }, "rec",
         R"({"title":"T","subTitle":"S","seeAll":{"browseType":"getBrowseRecs","title":"T","subTitle":"S",)"
         R"("itemType":"playlist","widgetId":"w1","cacheKey":"KEY"},"items":[1]})"},
        {"artist's list", [](Catalog* c) { return std::make_shared<ArtistPageSection>(L"art", L"Album", c, L"V1"); },
         "art",
         R"({"title":"T","subTitle":"S","seeAll":{"browseType":"ArtistDetails","title":"T","subTitle":"S",)"
         R"("itemType":"album","cacheKey":"KEY","vuno":"V1"},"items":[1]})"},
        {"search list with a total",
         [](Catalog* c) {
             // The page id P and the item type make the section id P_Section_track. The total of
             // 120 appears twice in the state, as totalCount for the browse list and as
             // seeAllCount for the section. The [0] given here is replaced by the [1] of the
             // update.
             return std::make_shared<SearchResultsPageSection>(L"P", TRACK, L"n\u00f8rd", 120, "[0]", c, L"");
         },
         "P_Section_track",
         R"({"title":"T","subTitle":"S","seeAll":{"browseType":"search","title":"T","subTitle":"S","itemType":"track",)"
         R"("rankType":"relevancerank","keyword":"nørd","cacheKey":"KEY","totalCount":120},"seeAllCount":120,"items":[1]})"},
    };
    for (const Case& c : cases) {
        const std::shared_ptr<PageSection> section = c.make(catalog.get());
        takeSent();
        // The section is updated directly, without a model around it. It sends its state under its
        // own id, so the message name needs no page.
        section->update("[1]", L"T", L"S", L"0");
        const std::vector<Sent> sent = takeSent();
        ASSERT_EQ(sent.size(), 1u) << c.name;
        EXPECT_EQ(sent[0].name, std::string("BaseObjectMessage_Update_") + c.id) << c.name;
        QString expected = QString::fromUtf8(c.state);
        // The key is not known when the table is written, so it is put in here. The replacement is
        // case-sensitive, which leaves "cacheKey" and "keyword" alone. The comparison is by text,
        // so the order in which the members are written counts as well.
        expected.replace(QStringLiteral("KEY"), QString::fromStdWString(section->sectionCacheKey()));
        EXPECT_EQ(sent[0].payload["Object"].toString().toStdString(), expected.toStdString()) << c.name;
    }
}

TEST_F(PageSectionTest, ASectionWithoutItemsOrCountSendsOnlyItsTextsAndSeeAllAndARefreshSendsItAgain) {
    const std::shared_ptr<PageSection> section = makeRecommendationSection(L"r", L"album", L"w", L"", catalog.get());
    // The section was never added to a model, yet the refresh reaches it, so a section listens
    // under its own id from the time it is made.
    deliver("BaseObjectMessage_Refresh_r");
    const std::vector<QJsonObject> states = updatesOf(takeSent(), "r");
    // All messages since the start of the test are looked at, so a single state means that making
    // the section sent none and the refresh sent one. It has neither "items" nor "seeAllCount", as
    // neither was ever given.
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].keys(), (QStringList{"seeAll", "subTitle", "title"}));
}

TEST_F(PageSectionTest, TopSectionIdsJoinTheModelIdRankAndItemType) {
    EXPECT_EQ(topSectionId(L"Nuvex_Popular", ALBUM, POPULARITY_RANK), L"Nuvex_Popular_Section_popularity-rank_album");
    EXPECT_EQ(topSectionId(L"X_detail", PLAYLIST, TOP_SELLERS), L"X_detail_Section_top-sellers_playlist");
}

TEST_F(PageSectionTest, CategoryListsNeedTheTreesTheirTypeWrites) {
    GenreData data;
    data.genreHierarchy = {allGenresEntry(), {L"10", L"", L"Jazz", L"", {{L"11", L"10", L"Bebop", L"", {}}}}};
    // Copied before the playlist tree is filled in, so this one has genres alone. Moving the copy
    // below the next statement would turn the last case into a repeat of the second.
    GenreData noPlaylists = data;
    // Two roots of different type. In the expected output the mood root is written with its child
    // Calm, while the activity root is left out, although findNodeName below still finds its child
    // Run.
    data.playlistHierarchy = {{L"20", L"", L"Moods", L"mood", {{L"21", L"20", L"Calm", L"", {}}}},
                              {L"30", L"", L"Other", L"activity", {{L"31", L"30", L"Run", L"", {}}}}};
    struct Case {
        const char* name;
        const GenreData* data;
        HierarchyType type;
        const char* written;
    } cases[] = {
        {"genres", &data, GENRES, R"({"categories":[{"name":"All_Genres","id":"0"},{"name":"Jazz","id":"10"}]})"},
        {"moods and genres", &data, GENRES_AND_PLAYLISTS,
         R"({"categories":[{"name":"Moods","categories":[{"name":"Calm","id":"21"}]},{"name":"Genres","categories":)"
         R"([{"name":"All_Genres","id":"0"},{"name":"Jazz","id":"10"}]}]})"},
        {"playlists alone", &data, PLAYLISTS, "{}"},
        {"moods without a playlist tree", &noPlaylists, GENRES_AND_PLAYLISTS, "{}"},
    };
    for (const Case& c : cases) {
        rapidjson::StringBuffer buffer;
        JsonWriter writer(buffer);
        // writeCategories writes one member of an object that the caller has open, or nothing at
        // all. Hence the braces here, and "{}" as the result when a tree the type needs is
        // missing.
        writer.StartObject();
        CategoryPage::writeCategories(writer, *c.data, c.type);
        writer.EndObject();
        EXPECT_STREQ(buffer.GetString(), c.written) << c.name;
    }
    EXPECT_EQ(data.findNodeName(L"11"), L"Bebop") << "children are searched";
    EXPECT_EQ(data.findNodeName(L"31"), L"Run") << "then the playlist tree";
    // An unknown id gives an empty name, not an error.
    EXPECT_EQ(data.findNodeName(L"99"), L"");
}

}  // namespace
