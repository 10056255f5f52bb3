// The page's "Nuvex" module in a script context of this process, with the browser played by the
// test: what each page function answers and refuses, which calls reuse or replace a registered
// object, the descriptors sent to have the browser's models made, what the page objects show of
// the updates the browser sends them, and the destroy message of an object that goes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/renderer/NuvexApiObject.h"
#include "ipc/ProcessMessageRouter.h"
#include "ipc/ProcessMessageUtil.h"
#include "stations/ScriptContext.h"
#include "support/FakeBrowser.h"

using namespace Vorlyn;

namespace {

// What the page sees of a refused call.
const char kRefused[] = "threw: Uncaught Error: incorrectArguments";

class NuvexPage : public StationsTest::ScriptContextTest {
protected:
    static void SetUpTestSuite() { ProcessMessageRouter::instance().setBrowser(browser()); }
    static CefRefPtr<Fixture::FakeBrowser> browser() {
        static CefRefPtr<Fixture::FakeBrowser> fake = new Fixture::FakeBrowser(1);
        return fake;
    }

    void SetUp() override {
        ScriptContextTest::SetUp();
        module = Nuvex::ApiObject::create();
        bind("Nuvex", module.get());
        browser()->sent.clear();
    }
    void TearDown() override {
        module->onContextReleased(nullptr, nullptr, m_context);
        module = nullptr;
        ScriptContextTest::TearDown();
    }

    // The names of the messages sent since the last call, with the "id" of a create request.
    static std::vector<std::string> sent() {
        std::vector<std::string> names;
        for (const auto& entry : browser()->sent) {
            std::string name = entry.second->GetName().ToString();
            if (CefRefPtr<CefDictionaryValue> payload = getMessagePayload(entry.second->GetArgumentList()))
                if (payload->HasKey("type"))
                    name += " " + payload->GetString("id").ToString() + " " + std::to_string(payload->GetInt("type"));
            names.push_back(name);
        }
        browser()->sent.clear();
        return names;
    }
    // The browser's update of the object `id`: the document `json`.
    static bool update(const std::string& id, const std::string& json) {
        CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("BaseObjectMessage_Update_" + id);
        CefRefPtr<CefDictionaryValue> payload = CefDictionaryValue::Create();
        payload->SetString("Object", json);
        message->GetArgumentList()->SetDictionary(0, payload);
        return ProcessMessageRouter::instance().OnProcessMessageReceived(browser(), PID_BROWSER, message);
    }

    // The browser's section message `kind` ("AddSection", "RemoveSection") to the object `id`.
    static bool section(const std::string& kind, const std::string& id, int index, const std::string& sectionId,
                        const std::string& type = std::string()) {
        CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("BaseObjectMessage_" + kind + "_" + id);
        CefRefPtr<CefDictionaryValue> payload = CefDictionaryValue::Create();
        payload->SetInt("Index", index);
        payload->SetString("Id", sectionId);
        if (!type.empty())
            payload->SetString("Type", type);
        message->GetArgumentList()->SetDictionary(0, payload);
        return ProcessMessageRouter::instance().OnProcessMessageReceived(browser(), PID_BROWSER, message);
    }

    CefRefPtr<Nuvex::ApiObject> module;
};

TEST_F(NuvexPage, EachFunctionAnswersReusesOrRefuses) {
    const struct {
        const char* code;
        const char* result;
    } cases[] = {
        {"(a = Nuvex.getAlbum({vuno: 'B0TSKALB01'}), a === Nuvex.getAlbum({vuno: 'B0TSKALB01'}))", "true"},
        {"Nuvex.getAlbumDetail({vuno: 'B0TSKALB01'}) === a", "true"},
        {"Nuvex.getPlaylist({vuno: 'B0TSKALB01'}) === a", "true"},
        {"Nuvex.getArtist({vuno: 'B0TSKART01', contributorVuno: 'B0TSKART02'}) !== a", "true"},
        {"Nuvex.getAlbum({})", kRefused},
        {"Nuvex.getAlbum({vuno: ''})", kRefused},
        {"Nuvex.getAlbum('B0TSKALB01')", kRefused},
        {"Nuvex.getPopular() === Nuvex.getPopular()", "true"},
        // An id a page of another kind holds is no album's detail page.
        {"Nuvex.getAlbumDetail({vuno: 'Nuvex_Popular'})", kRefused},
        {"(s = Nuvex.getSearchResults({keyword: 'n\u00f8rd'}), s === Nuvex.getSearchResults({keyword: 'n\u00f8rd'}))",
         "true"},
        {"Nuvex.getSearchResults({keyword: 'jazz'}) !== s", "true"},
        {"Nuvex.getSearchResults({})", kRefused},
        {"Nuvex.changeKeyword({pageId: 'Nuvex_SearchResults', keyword: 'x'})", "true"},
        {"Nuvex.changeKeyword({pageId: 'B0TSKALB01', keyword: 'x'})", "false"},
        {"Nuvex.changeKeyword({pageId: 'Nuvex_SearchResults'})", kRefused},
        {"Nuvex.changeCategory({pageId: 'Nuvex_Popular', categoryId: 'jazz'})", "true"},
        {"Nuvex.changeCategory({pageId: 'Nuvex_Nowhere', categoryId: 'jazz'})", "false"},
        {"Nuvex.requestMoreData({pageId: 'Nuvex_BrowseData', numItems: 5})", "false"},
        {"(b = Nuvex.getBrowseData({genre: 'jazz', totalCount: 40}), b !== Nuvex.getBrowseData({}))", "true"},
        {"Nuvex.requestMoreData({pageId: 'Nuvex_BrowseData', numItems: 5})", "true"},
        {"Nuvex.getBrowseData('jazz')", kRefused},
        {"Nuvex.refresh('B0TSKALB01') + ' ' + Nuvex.refresh('nothing')", "true false"},
        {"Nuvex.release('B0TSKALB01') + ' ' + Nuvex.release('B0TSKALB01')", "true false"},
        {"Nuvex.getAlbum({vuno: 'B0TSKALB01'}) !== a", "true"},
        {"Nuvex.release(5)", kRefused},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.code), c.result) << c.code;
}

// A search's id held by an album's object is refused, not taken for search results.
TEST_F(NuvexPage, AnIdHeldByAnotherKindOfObjectIsRefused) {
    EXPECT_EQ(run("typeof Nuvex.getAlbum({vuno: 'Nuvex_SearchResults'})"), "object");
    EXPECT_EQ(run("Nuvex.getSearchResults({keyword: 'jazz'})"), kRefused);
    EXPECT_EQ(run("Nuvex.changeKeyword({pageId: 'Nuvex_SearchResults', keyword: 'x'})"), "false");
}

TEST_F(NuvexPage, EachNewObjectAsksTheBrowserForItsModelAndAGoneOneSaysSo) {
    run("Nuvex.getPopular(), Nuvex.getPopular(), Nuvex.getBrowseData({genre: 'jazz', totalCount: 40, page: 2.5})");
    ASSERT_FALSE(browser()->sent.empty());
    // The broker reads the total as a number; the other members go as their text, a number's empty.
    const CefRefPtr<CefDictionaryValue> browse = getMessagePayload(browser()->sent.back().second->GetArgumentList());
    ASSERT_TRUE(browse);
    EXPECT_EQ(browse->GetType("totalCount"), VTYPE_INT);
    EXPECT_EQ(browse->GetInt("totalCount"), 40);
    EXPECT_EQ(browse->GetString("genre").ToString(), "jazz");
    EXPECT_EQ(browse->GetType("page"), VTYPE_STRING);
    EXPECT_EQ(browse->GetString("page").ToString(), "");
    const std::vector<std::string> made = sent();
    // A landing page asked for again is refreshed, not made again.
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[0].rfind("createObject_CatalogProxy Nuvex_Popular ", 0), 0u) << made[0];
    EXPECT_EQ(made[1], "BaseObjectMessage_Refresh_Nuvex_Popular");
    EXPECT_EQ(made[2].rfind("createObject_CatalogProxy Nuvex_BrowseData ", 0), 0u) << made[2];

    EXPECT_EQ(run("String(Nuvex.release('Nuvex_Popular'))"), "true");
    EXPECT_EQ(sent(), std::vector<std::string>{"BaseObjectMessage_Destroy_Nuvex_Popular"});
}

TEST_F(NuvexPage, APageShowsTheUpdatesItReadsAndKeepsItsValuesOtherwise) {
    run("p = Nuvex.getPopular()");
    ASSERT_TRUE(update("Nuvex_Popular", R"({"title": "Popular", "state": "loaded", "categories": [{"id": "jazz"}],
                                            "currentCategory": "jazz", "other": 1})"));
    const std::string shown = R"({"currentCategory":"jazz","categories":[{"id":"jazz"}],"title":"Popular","state":"loaded"})";
    EXPECT_EQ(run("JSON.stringify({currentCategory: p.currentCategory, categories: p.categories, title: p.title, "
                  "state: p.state})"),
              shown);
    const char* const ignored[] = {
        "[1, 2]",
        "\"text\"",
        "not json",
        R"({"title": 5, "state": null})",
    };
    for (const char* json : ignored) {
        update("Nuvex_Popular", json);
        EXPECT_EQ(run("JSON.stringify({currentCategory: p.currentCategory, categories: p.categories, title: p.title, "
                      "state: p.state})"),
                  shown)
            << json;
    }
}

// An item asked for as a detail page shows the detail id and gains the sections the browser adds;
// a removed section leaves a hole and, unlike a page object, tells the browser nothing.
TEST_F(NuvexPage, ADetailPageShowsTheSectionsTheBrowserAddsAndRemoves) {
    run("d = Nuvex.getAlbum({vuno: 'B0TSKALB01'})");
    EXPECT_EQ(run("d === Nuvex.getAlbumDetail({vuno: 'B0TSKALB01'})"), "true");
    // "sections" comes with the first section.
    EXPECT_EQ(run("d._id + ' ' + typeof d.sections"), "B0TSKALB01_detail undefined");
    sent();

    ASSERT_TRUE(section("AddSection", "B0TSKALB01_detail", 0, "sec-tracks", "trackList"));
    ASSERT_TRUE(section("AddSection", "B0TSKALB01_detail", 1, "sec-more", "albumList"));
    EXPECT_EQ(run("d.sections.length + ' ' + d.sections[0]._id + ' ' + d.sections[1]._id"), "2 sec-tracks sec-more");
    EXPECT_EQ(sent().size(), 2u) << "each section asks for its model";

    ASSERT_TRUE(section("RemoveSection", "B0TSKALB01_detail", 0, "sec-tracks"));
    EXPECT_EQ(run("d.sections.length + ' ' + typeof d.sections[0] + ' ' + d.sections[1]._id"), "2 undefined sec-more");
    EXPECT_EQ(sent(), std::vector<std::string>{});
}

}  // namespace
