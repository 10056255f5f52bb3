// The broker's answers to the page's create requests: which page, item and detail each type makes
// or reuses, the landing pages it makes once and refreshes after, the answer that repeats the
// request with "success", the requests it refuses, and the release of a page by its item's or its
// landing page's Destroy.
#include "ModelFixture.h"

#include <QRegularExpression>

#include "catalogue/browser/ArtistDetail.h"

namespace {

using namespace ModelTest;

class CatalogBrokerTest : public ModelTestBase {
protected:
    void SetUp() override {
        ModelTestBase::SetUp();
        // Signed out: no lookup leaves, the broker's own work is what is looked at.
        signIn(false);
        makeCatalog();
        takeSent();
    }
    // Sends the request; the answers it got.
    std::vector<QJsonObject> request(CefRefPtr<CefDictionaryValue> payload) {
        deliver("createObject_CatalogProxy", payload);
        std::vector<QJsonObject> answers;
        for (const Sent& sent : takeSent()) {
            if (sent.name == "createObjectResponse_CatalogProxy")
                answers.push_back(sent.payload);
        }
        return answers;
    }
    CefRefPtr<CatalogPage> page(const char* vuno) { return catalog->findPage(StringImpl(vuno)); }
};

TEST_F(CatalogBrokerTest, EachTypeMakesOrReusesThePageOfItsVunoAndAnswersWithSuccess) {
    struct Step {
        const char* name;
        int type;
        const char* id;
        const char* contributorVuno;
        bool success;
        size_t pages;
    } steps[] = {
        {"an album", 0, "A1", "", true, 1},
        {"the album again", 0, "A1", "", true, 1},
        {"its detail", 3, "A1", "", true, 1},
        {"its detail again", 3, "A1", "", true, 1},
        {"a playlist's detail first", 4, "P1", "", true, 2},
        {"the playlist", 1, "P1", "", true, 2},
        {"an artist", 2, "R1", "C1", true, 3},
        {"its detail with another contributor", 5, "R1", "C2", true, 3},
        {"an album request for the artist's vuno", 0, "R1", "", true, 3},
        {"an item without a vuno", 0, "", "", false, 3},
        {"a detail without a vuno", 5, "", "", false, 3},
    };
    std::map<std::string, CefRefPtr<CatalogItem>> items;
    std::map<std::string, CefRefPtr<CatalogDetail>> details;
    for (const Step& s : steps) {
        const std::vector<QJsonObject> answers = request(createRequest(s.type, s.id, s.contributorVuno));
        ASSERT_EQ(answers.size(), 1u) << s.name;
        EXPECT_EQ(answers[0]["success"].toBool(), s.success) << s.name;
        EXPECT_EQ(catalog->pageCount(), s.pages) << s.name;
        CefRefPtr<CatalogPage> held = page(s.id);
        if (!s.success)
            continue;
        ASSERT_TRUE(held) << s.name;
        // Once made, an item and a detail stay the same objects.
        if (items.count(s.id)) {
            EXPECT_EQ(held->item, items[s.id]) << s.name;
        }
        items[s.id] = held->item;
        if (held->detail && details.count(s.id)) {
            EXPECT_EQ(held->detail, details[s.id]) << s.name;
        }
        if (held->detail)
            details[s.id] = held->detail;
    }
    EXPECT_FALSE(page("A1")->detail == nullptr);
    EXPECT_TRUE(page("P1")->detail);
    // The artist page's item is the artist its detail made, with the first contributor vuno.
    CefRefPtr<ArtistDetail> artistDetail = static_cast<ArtistDetail*>(page("R1")->detail.get());
    EXPECT_EQ(page("R1")->item.get(), artistDetail->getArtist().get());
    EXPECT_EQ(artistDetail->getArtist()->getContributorVuno(), L"C1");
    EXPECT_EQ(log.lines.filter(QStringLiteral("emptyObjectId")).size(), 2);
}

TEST_F(CatalogBrokerTest, TheAnswerRepeatsEveryKeyOfTheRequestAndAddsSuccess) {
    CefRefPtr<CefDictionaryValue> payload = createRequest(0, "A1", "C9");
    payload->SetString("extra", "kept");
    payload->SetDictionary("nested", CefDictionaryValue::Create());
    const std::vector<QJsonObject> answers = request(payload);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].keys(),
              (QStringList{"contributorVuno", "extra", "id", "nested", "success", "type"}));
    EXPECT_EQ(answers[0]["contributorVuno"].toString(), QStringLiteral("C9"));
    EXPECT_EQ(answers[0]["extra"].toString(), QStringLiteral("kept"));
}

TEST_F(CatalogBrokerTest, UnknownTypesAndLandingPagesGetNoAnswerAndMakeNothing) {
    struct Case {
        const char* name;
        int type;
        const char* id;
        const char* logged;
    } cases[] = {
        {"type 7", 7, "A1", "UnknownObjectRequest : .* , type = 7 , vuno = A1 "},
        {"a negative type", -1, "A1", "UnknownObjectRequest : .* , type = -1 , vuno = A1 "},
        {"a landing page in other letters", 6, "nuvex_popular", "UnknownLandingPage : .* , id = nuvex_popular "},
        {"a landing page id with more", 6, "Nuvex_Popular ", "UnknownLandingPage : .* , id = Nuvex_Popular : "},
        {"an unknown landing page", 6, "Nuvex_Elsewhere", "UnknownLandingPage : .* , id = Nuvex_Elsewhere "},
        {"a landing page without an id", 6, "", "UnknownLandingPage : .* , id =  "},
    };
    for (const Case& c : cases) {
        log.lines.clear();
        EXPECT_TRUE(request(createRequest(c.type, c.id)).empty()) << c.name;
        EXPECT_EQ(catalog->pageCount(), 0u) << c.name;
        EXPECT_FALSE(catalog->heldLandingPage("Nuvex_Popular")) << c.name;
        EXPECT_EQ(log.lines.filter(QRegularExpression(QString::fromUtf8(c.logged))).size(), 1) << c.name << "\n"
                                                                          << log.lines.join("\n").toStdString();
    }
}

TEST_F(CatalogBrokerTest, ALandingPageIsMadeOnceAndAskedToSendEverythingAgainOnARepeatedRequest) {
    struct Step {
        const char* name;
        const char* id;
        bool made;  // a new page, else the held one
    } steps[] = {
        {"the popular page", "Nuvex_Popular", true},
        {"the new-in-catalogue page", "Nuvex_NewToNuvex", true},
        {"the popular page again", "Nuvex_Popular", false},
        {"the new-in-catalogue page again", "Nuvex_NewToNuvex", false},
    };
    std::map<std::string, const BaseObject*> held;
    for (const Step& s : steps) {
        deliver("createObject_CatalogProxy", createRequest(6, s.id));
        const std::vector<Sent> sent = takeSent();
        // The page's whole state first (every member but "categories", with no genre tree), the
        // answer last.
        const std::vector<QJsonObject> updates = updatesOf(sent, s.id);
        ASSERT_FALSE(updates.empty()) << s.name;
        EXPECT_EQ(updates[0].keys(), (QStringList{"currentCategory", "state", "title"})) << s.name;
        EXPECT_EQ(updates.size(), s.made ? sent.size() - 1 : 1u) << s.name;
        EXPECT_EQ(sent.back().name, "createObjectResponse_CatalogProxy") << s.name;
        EXPECT_TRUE(sent.back().payload["success"].toBool()) << s.name;
        const BaseObject* page = catalog->heldLandingPage(s.id).get();
        ASSERT_TRUE(page) << s.name;
        EXPECT_EQ(page != held[s.id], s.made) << s.name;
        held[s.id] = page;
    }
    EXPECT_EQ(catalog->pageCount(), 0u) << "a landing page is no item page";

    // Its Destroy empties the slot and frees the names: a later request makes a new page.
    EXPECT_TRUE(deliver("BaseObjectMessage_Destroy_Nuvex_Popular"));
    EXPECT_FALSE(catalog->heldLandingPage("Nuvex_Popular"));
    EXPECT_FALSE(deliver("BaseObjectMessage_Refresh_Nuvex_Popular"));
    EXPECT_EQ(catalog->heldLandingPage("Nuvex_NewToNuvex").get(), held["Nuvex_NewToNuvex"]);
    ASSERT_EQ(request(createRequest(6, "Nuvex_Popular")).size(), 1u);
    EXPECT_TRUE(catalog->heldLandingPage("Nuvex_Popular"));
    EXPECT_TRUE(deliver("BaseObjectMessage_Refresh_Nuvex_Popular"));
}

// A page's detail object goes as the page lets go of it: the sections' Destroy under the detail id
// first, then the item's. Each reaches a model that holds its name, for every kind, and a detail
// made anew for a later page answers under the same name again.
TEST_F(CatalogBrokerTest, ADetailAnswersItsDestroyBeforeTheItemsDropsThePage) {
    for (const auto& kind : {std::pair<int, const char*>{3, "A1"}, {4, "P1"}, {5, "R1"}}) {
        SCOPED_TRACE(kind.second);
        const std::string id = kind.second;
        for (int load = 0; load < 2; ++load) {
            request(createRequest(kind.first, kind.second));
            ASSERT_TRUE(page(kind.second) && page(kind.second)->detail);
            EXPECT_TRUE(deliver("BaseObjectMessage_Destroy_" + id + "_detail"));
            EXPECT_TRUE(deliver("BaseObjectMessage_Destroy_" + id));
            EXPECT_FALSE(page(kind.second));
        }
    }
    for (const char* problem : {"unknownMessageName", "nameMappedToDifferentHandler"})
        EXPECT_EQ(log.lines.filter(QString::fromLatin1(problem)).size(), 0) << problem << ":\n"
                                                                            << log.lines.join('\n').toStdString();
}

TEST_F(CatalogBrokerTest, TheItemsDestroyDropsThePageAndALaterRequestMakesAllAnew) {
    request(createRequest(3, "A1"));
    // Held, so that the new item cannot take the address the first one freed.
    const CefRefPtr<CatalogItem> first = page("A1")->item;
    const CatalogItem* item = first.get();
    deliver("BaseObjectMessage_Destroy_A1");
    EXPECT_EQ(catalog->pageCount(), 0u);
    const std::vector<QJsonObject> answers = request(createRequest(3, "A1"));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0]["success"].toBool());
    EXPECT_TRUE(page("A1")->item && page("A1")->detail);
    EXPECT_NE(page("A1")->item.get(), item);
    // Nothing of the first item holds the vuno's messages: the new item answers them.
    EXPECT_TRUE(deliver("BaseObjectMessage_Refresh_A1"));

    catalog->releaseCatalogItem(L"unknown");
    EXPECT_EQ(log.lines.filter(QRegularExpression("releaseCatalogItemError : .* , vuno = unknown ")).size(), 1)
        << log.lines.join("\n").toStdString();
    EXPECT_EQ(catalog->pageCount(), 1u);
}

}  // namespace
