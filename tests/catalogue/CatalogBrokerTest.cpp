// The broker's answers to the page's create requests: which page, item and detail each type makes
// or reuses, the answer that repeats the request with "success", the requests it refuses, and the
// release of a page by its item's Destroy.
#include "ModelFixture.h"

#include <QRegularExpression>

#include "catalogue/ArtistDetail.h"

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
        if (items.count(s.id))
            EXPECT_EQ(held->item, items[s.id]) << s.name;
        items[s.id] = held->item;
        if (held->detail && details.count(s.id))
            EXPECT_EQ(held->detail, details[s.id]) << s.name;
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
        {"a landing page", 6, "Nuvex_Popular", "UnknownLandingPage : .* , id = Nuvex_Popular "},
        {"a landing page in other letters", 6, "nuvex_popular", "UnknownLandingPage : .* , id = nuvex_popular "},
    };
    for (const Case& c : cases) {
        log.lines.clear();
        EXPECT_TRUE(request(createRequest(c.type, c.id)).empty()) << c.name;
        EXPECT_EQ(catalog->pageCount(), 0u) << c.name;
        EXPECT_EQ(log.lines.filter(QRegularExpression(QString::fromUtf8(c.logged))).size(), 1) << c.name << "\n"
                                                                          << log.lines.join("\n").toStdString();
    }
}

TEST_F(CatalogBrokerTest, TheItemsDestroyDropsThePageAndALaterRequestMakesAllAnew) {
    request(createRequest(3, "A1"));
    const CatalogItem* item = page("A1")->item.get();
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
