// The popular and new-in-catalogue landing pages against the stand-in's top lists: the first start
// on the stored category (or on all genres), lists served from the response cache, a category
// change and its stored record, the order of the new-in-catalogue page's two answers, a customer
// signed out, what sends the page again, its end, failed answers, and answers that a category
// change left behind arriving before or after the new ones.
#include "ModelFixture.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>
#include <map>
#include <mutex>

#include "Json/JsonDocument.h"
#include "catalogue/browser/BrowseTamrel.h"
#include "net/TamrelAnswers.h"

namespace {

using namespace ModelTest;

// Body of the genre tree answer that SetUp scripts. kCategories, the ids "12" and "999" sent by
// the category tests, and the record kRockRecord all follow from it, so a changed name or id here
// has to be changed there too.
const std::string kGenres =
    R"({"genreHierarchy":[{"nodeId":"10","name":"Jazz"},{"nodeId":"12","name":"Rock"}],)"
    R"("playlistHierarchy":[{"nodeId":"20","name":"Moods","type":"mood"}]})";
// The "categories" member a page is expected to send for kGenres: All_Genres with id 0 first, then
// the genre nodes in the order of the tree. The mood node 20 comes from playlistHierarchy and is
// not among them.
const char kCategories[] =
    R"([{"name":"All_Genres","id":"0"},{"name":"Jazz","id":"10"},{"name":"Rock","id":"12"}])";
const char* const kRanks[] = {"popularity-rank", "newly-released-nuvex", "newly-added-nuvex"};

// A top-list answer whose three lists hold one item each, titled "<what> album" and so on.
std::string topBody(const std::string& what) {
    // The text is put in unescaped, so a quote or backslash in it would break the JSON. Tests also
    // compare the cached body with this string byte for byte, so its spacing and member order
    // count.
    return R"({"albumList":[{"vuno":"A","title":")" + what + R"( album"}],"trackList":[{"vuno":"T","title":")" + what +
           R"( track"}],"playlistList":[{"vuno":"P","title":")" + what + R"( playlist"}]})";
}

// Lets an expected value be written as JSON text. An array gives an array, anything else goes
// through object(), so text that does not parse becomes an empty object and not an error.
QJsonValue json(const char* text) {
    const QJsonDocument document = QJsonDocument::fromJson(text);
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

// The key of a page's stored category. "Nuvex_Popular" gives "Popular" as the third part and the
// whole id as the fourth. An id shorter than the prefix would make substr throw.
StorageKey recordKey(const std::string& pageId) {
    return StorageKey("*", "NuvexCatalog", pageId.substr(std::string("Nuvex_").size()), pageId);
}

// The callback fills a local, so this relies on it having run before getValue returns. When it is
// not called at all, the result is an empty string.
std::string storedValue(const StorageKey& key) {
    std::string bytes;
    StorageImplHolder::instance().getValue(key, [&](const StorageItem& item) { bytes.assign(item.data.begin(), item.data.end()); });
    return bytes;
}

// Writes the bytes exactly as given, zero bytes included. The outcome handed to the callback is
// ignored, so a write that failed shows up only in what the test expects later.
void storeValue(const StorageKey& key, const std::string& bytes) {
    StorageImplHolder::instance().setValue(StorageItem(key, std::vector<char>(bytes.begin(), bytes.end())),
                                           [](const StorageKey&, bool) {});
}

// The stored category {"Rock", "12"} as boost 1.74 writes it at class version 0: name, then id,
// each a wide text of 4-byte characters.
const char kRockRecord[] =
    "\x16\x00\x00\x00\x00\x00\x00\x00serialization::archive\x12\x00\x04\x08\x04\x08\x01\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x04\x00\x00\x00\x00\x00\x00\x00R\x00\x00\x00o\x00\x00\x00""c\x00\x00\x00k\x00\x00\x00"
    "\x02\x00\x00\x00\x00\x00\x00\x00""1\x00\x00\x00""2\x00\x00\x00";

class LandingPageTest : public ModelTestBase {
protected:
    // The scripts have to stand before start() makes a broker, because start() waits for the genre
    // tree to arrive.
    void SetUp() override {
        ModelTestBase::SetUp();
        catalogueFeature(true);
        ASSERT_TRUE(NetTest::standinScript("tamrel-genreHierarchy", {"200:" + kGenres}, {"Cache-Control:max-age = 3600"}));
        // Earlier tests' scripts stay with the stand-in: every top list is the served one unless a
        // test scripts its own.
        ASSERT_TRUE(NetTest::standinScript("tamrel-getTop", {"serve"}));
        neutralRankScripts();
    }
    // The rank scripts are put back while the base fixture is still up, before its own TearDown
    // runs.
    void TearDown() override {
        // A later test's script of all top lists is not overruled by this one's of a rank type.
        neutralRankScripts();
        ModelTestBase::TearDown();
    }
    // Run at both ends of a test. A failed ASSERT_TRUE leaves only this helper and not the caller,
    // so SetUp or TearDown goes on, with the failure recorded against the test.
    static void neutralRankScripts() {
        for (const char* rank : kRanks)
            ASSERT_TRUE(NetTest::standinScript(std::string("tamrel-getTop-") + rank, {"serve"}));
    }
    // A broker whose genre tree has loaded; calls and messages from then on are the test's.
    void start() {
        // The wait comes before the baseline is taken. Otherwise messages and calls belonging to
        // the start of the broker would be counted as the page's.
        makeCatalog();
        ASSERT_TRUE(runUiUntil([&] { return !catalog->getGenreHierarchy()->getGenreData().genreHierarchy.empty(); }));
        callsBefore = NetTest::receivedTamrelCalls().size();
        // The result is dropped on purpose: this empties the queue of what was sent during the
        // start, which the next collect() would otherwise add to `sent`.
        takeSent();
        sent.clear();
        log.lines.clear();
    }
    // A new store and a broker on it.
    void restartOnFreshStore() {
        // The old broker goes before the store is replaced, so none is left working on a store
        // that is gone.
        catalog.reset();
        freshStore();
        start();
    }
    // Collects straight after delivering, so `sent` then holds what the page sent within the
    // request itself. Tests use this to tell lists served at once from those that had to be
    // fetched.
    void open(const std::string& id) {
        deliver("createObject_CatalogProxy", createRequest(6, id));
        collect();
    }
    // The page is addressed through the message name and the payload holds just the category id.
    // As in open(), whatever is sent while the message is handled is in `sent` on return.
    void changeCategory(const std::string& id, const char* category) {
        CefRefPtr<CefDictionaryValue> payload = CefDictionaryValue::Create();
        payload->SetString("Category", category);
        deliver("CategoryPageMessage_ChangePageCategory_" + id, payload);
        collect();
    }
    // Appends, so `sent` keeps the order of sending across several calls. The helpers that read
    // `sent` see nothing that has not passed through here.
    void collect() {
        for (Sent& message : takeSent())
            sent.push_back(std::move(message));
    }
    // Collects before each check, so `done` may look at `sent` through states(), loaded() or
    // sectionsSent(), and the messages that made it true are there when this returns.
    bool waitFor(const std::function<bool()>& done) {
        return runUiUntil([&] {
            collect();
            return done();
        });
    }
    // Releases the answers scripted with "@cue-" and this name. An answer scripted as
    // "200@cue-popular-1-old:..." is held until cue("popular-1-old").
    void cue(const std::string& name) { NetTest::standinPost("/standin/cue/" + name, ""); }
    // The "state" values the page sent, in order.
    std::vector<std::string> states(const std::string& id) const {
        std::vector<std::string> values;
        // Updates without a "state" member are skipped, such as the one after a genre tree load,
        // which carries just the categories and the title.
        for (const QJsonObject& update : updatesOf(sent, id)) {
            if (update.contains("state"))
                values.push_back(update["state"].toString().toStdString());
        }
        return values;
    }
    // True for any last state other than "loading", so "queryFailed" ends a wait as well. Tests
    // that care which one it was compare states() afterwards. After sent.clear() it is false until
    // the page sends a new state.
    bool loaded(const std::string& id) const {
        const std::vector<std::string> values = states(id);
        return !values.empty() && values.back() != "loading";
    }
    // The getTop bodies the stand-in received since start().
    std::vector<QJsonObject> topCalls() const {
        std::vector<QJsonObject> bodies;
        const QJsonArray calls = NetTest::receivedTamrelCalls();
        // Entries before callsBefore belong to earlier brokers or to the start of this one. The
        // body arrives as text inside the recorded call and is parsed a second time to reach its
        // members.
        for (int i = callsBefore; i < calls.size(); ++i) {
            if (calls[i].toObject()["operation"].toString() == QLatin1String("getTop"))
                bodies.push_back(QJsonDocument::fromJson(calls[i].toObject()["body"].toString().toUtf8()).object());
        }
        return bodies;
    }
    // "<Add|Remove> <index> <section id> <type>" of each section message, in index order.
    std::vector<std::string> sectionsSent() const {
        // Each line from sectionMessages begins with the message name, which is replaced by a
        // short verb. A withdrawn section has no type, so its line ends in a space, as in "Remove
        // 0 Nuvex_Popular_Section_popularity-rank_album ".
        std::vector<std::string> lines;
        for (const std::string& line : sectionMessages(sent)) {
            const bool add = line.rfind("BaseObjectMessage_AddSection_", 0) == 0;
            lines.push_back((add ? "Add " : "Remove ") + line.substr(line.find(' ') + 1));
        }
        // Compares the two characters after the verb, "0 " against "1 ", as text. That is index
        // order for one-digit indexes; "10" would come before "2 ". Being stable, the sort keeps
        // messages of the same index in the order they were sent.
        std::stable_sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
            return a.substr(a.find(' ') + 1, 2) < b.substr(b.find(' ') + 1, 2);
        });
        return lines;
    }
    // The title of the first item in the last state the section sent; "" when it sent none.
    std::string firstItemOf(const std::string& sectionId) const {
        const std::vector<QJsonObject> updates = updatesOf(sent, sectionId);
        if (updates.empty())
            return "";
        // "(no items)" sets a section that sent a state with an empty or missing list apart from
        // one that sent no state at all.
        const QJsonArray items = updates.back()["items"].toArray();
        return items.isEmpty() ? "(no items)" : items[0].toObject()["title"].toString().toStdString();
    }
    // Counts the log lines since start() that contain the text anywhere, so an event whose name is
    // part of a longer one would be counted with it.
    int logged(const char* event) const { return log.lines.filter(QString::fromLatin1(event)).size(); }

    int callsBefore = 0;
    // Messages collected since start(), or since the test last cleared it.
    std::vector<Sent> sent;
};

// The cached-lists test compares a case's id with this array by address, so cases have to name the
// constant and not repeat its text.
const char kPopular[] = "Nuvex_Popular";
const char kNew[] = "Nuvex_NewToNuvex";

// Builds a section id, for example "Nuvex_Popular_Section_popularity-rank_album" from kPopular,
// "popularity-rank" and "album".
std::string section(const char* pageId, const char* rank, const char* type) {
    return std::string(pageId) + "_Section_" + rank + "_" + type;
}

TEST_F(LandingPageTest, TheFirstStartShowsAllGenresAsksForItsListsOnceAndFillsItsSections) {
    struct Case {
        const char* id;
        std::vector<std::string> ranks;  // of the requests, in order
        std::vector<std::string> sections;
        std::vector<std::string> cacheKeys;
    } cases[] = {
        {kPopular,
         {"popularity-rank"},
         {"Add 0 Nuvex_Popular_Section_popularity-rank_album album",
          "Add 1 Nuvex_Popular_Section_popularity-rank_track track",
          "Add 2 Nuvex_Popular_Section_popularity-rank_playlist playlist"},
         {"Nuvex_Popular_0"}},
        // The newly added playlists fill no section.
        {kNew,
         {"newly-released-nuvex", "newly-added-nuvex"},
         {"Add 0 Nuvex_NewToNuvex_Section_newly-released-nuvex_album album",
          "Add 1 Nuvex_NewToNuvex_Section_newly-added-nuvex_album album",
          "Add 2 Nuvex_NewToNuvex_Section_newly-released-nuvex_playlist playlist",
          "Add 3 Nuvex_NewToNuvex_Section_newly-released-nuvex_track track",
          "Add 4 Nuvex_NewToNuvex_Section_newly-added-nuvex_track track"},
         {"Nuvex_NewToNuvexnewly-released-nuvexAll_Genres", "Nuvex_NewToNuvexnewly-added-nuvexAll_Genres"}},
    };
    // Each page gets its own store, since a stored category or cached lists from the case before
    // would change what it asks for.
    for (const Case& c : cases) {
        restartOnFreshStore();
        open(c.id);
        const std::vector<QJsonObject> updates = updatesOf(sent, c.id);
        ASSERT_FALSE(updates.empty()) << c.id;
        // The whole object is compared, so a member too many fails as well as one missing.
        EXPECT_EQ(updates[0], (QJsonObject{{"title", c.id},
                                           {"currentCategory", json(R"({"name":"All_Genres","id":"0"})")},
                                           {"categories", json(kCategories)},
                                           {"state", "loading"}}))
            << c.id;
        ASSERT_TRUE(waitFor([&] { return loaded(c.id); })) << c.id;
        // Exactly two states: the page of two lists must not report "loaded" once for each of
        // them.
        EXPECT_EQ(states(c.id), (std::vector<std::string>{"loading", "loaded"})) << c.id;
        const std::vector<QJsonObject> calls = topCalls();
        ASSERT_EQ(calls.size(), c.ranks.size()) << c.id;
        for (size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i]["rankType"].toString().toStdString(), c.ranks[i]) << c.id;
            // The default of -1 keeps a missing node from passing as node 0; the offset below is
            // read the same way.
            EXPECT_EQ(calls[i]["node"].toInt(-1), 0) << c.id;
            EXPECT_EQ(calls[i]["count"].toInt(), 24) << c.id;
            EXPECT_EQ(calls[i]["offset"].toInt(-1), 0) << c.id;
            EXPECT_EQ(calls[i]["types"].toArray(), json(R"(["album","track","playlist"])").toArray()) << c.id;
        }
        EXPECT_EQ(sectionsSent(), c.sections) << c.id;
        // The two pages name their entries differently: the popular one by page id and category
        // id, the new-in-catalogue one by page id, rank type and category name.
        for (const std::string& key : c.cacheKeys)
            EXPECT_TRUE(catalog->cache.contains(key)) << c.id << " " << key;
    }
    // A section shows the served list with the titles of its list.
    const std::vector<QJsonObject> albums = updatesOf(sent, section(kNew, "newly-added-nuvex", "album"));
    // `sent` still holds the messages of the loop's last case, so kNew has to stay the last entry
    // of the table for these checks to find its section.
    ASSERT_FALSE(albums.empty());
    EXPECT_EQ(albums.back()["title"].toString(), QStringLiteral("Newly added albums"));
    EXPECT_EQ(albums.back()["subTitle"].toString(), QStringLiteral("In node 0"));
    EXPECT_EQ(albums.back()["items"].toArray().size(), 24);
    EXPECT_EQ(albums.back()["seeAll"].toObject()["categoryId"].toString(), QStringLiteral("0"));
}

TEST_F(LandingPageTest, FreshCachedListsFillThePageWhileItFetchesAndOnlyTheMissingOnesAreAsked) {
    struct Case {
        const char* name;
        const char* id;
        std::vector<std::string> cached;
        size_t calls;
        std::vector<std::string> sectionsAtOnce;
    } cases[] = {
        {"popular", kPopular, {"Nuvex_Popular_0"}, 0, {"Add 0 Nuvex_Popular_Section_popularity-rank_album album"}},
        {"both new lists", kNew, {"Nuvex_NewToNuvexnewly-released-nuvexAll_Genres", "Nuvex_NewToNuvexnewly-added-nuvexAll_Genres"},
         0,
         {"Add 0 Nuvex_NewToNuvex_Section_newly-released-nuvex_album album",
          "Add 1 Nuvex_NewToNuvex_Section_newly-added-nuvex_album album"}},
        {"the newly released only", kNew, {"Nuvex_NewToNuvexnewly-released-nuvexAll_Genres"}, 1,
         {"Add 0 Nuvex_NewToNuvex_Section_newly-released-nuvex_album album"}},
    };
    for (const Case& c : cases) {
        // The entries go into the cache of the new broker before the page is opened. Each cached
        // answer holds nothing but an album list, so it can give one section, which is why a
        // single Add per cached key is expected at once.
        restartOnFreshStore();
        for (const std::string& key : c.cached)
            catalog->cache.put(key, R"({"albumList":[{"vuno":"C1","title":"Cached album"}]})", 100);
        open(c.id);
        // Served inside the request, before anything else runs.
        EXPECT_EQ(sectionsSent(), c.sectionsAtOnce) << c.name;
        // With both lists cached the page is "loaded" before open() returns. With one of two
        // missing it stays "loading" until the fetched one arrives.
        EXPECT_EQ(states(c.id), (c.calls ? std::vector<std::string>{"loading"} : std::vector<std::string>{"loading", "loaded"}))
            << c.name;
        ASSERT_TRUE(waitFor([&] { return loaded(c.id); })) << c.name;
        EXPECT_EQ(topCalls().size(), c.calls) << c.name;
        // The id is compared by address, which works because the table holds kPopular itself. The
        // newly released list is cached in both kNew cases, so its album section must still show
        // the cached item after the other list was fetched.
        EXPECT_EQ(firstItemOf(std::string(c.id) + "_Section_" + (c.id == kPopular ? kRanks[0] : kRanks[1]) + "_album"),
                  "Cached album")
            << c.name;
    }
}

TEST_F(LandingPageTest, ACategoryChangeIsStoredWithdrawsTheSectionsAndFetchesItsListsWhichARestartFinds) {
    struct Case {
        const char* id;
        std::vector<std::string> removed;
        std::vector<std::string> cacheKeys;
    } cases[] = {
        {kPopular,
         {"Remove 0 Nuvex_Popular_Section_popularity-rank_album ", "Remove 1 Nuvex_Popular_Section_popularity-rank_track ",
          "Remove 2 Nuvex_Popular_Section_popularity-rank_playlist "},
         {"Nuvex_Popular_12"}},
        {kNew,
         {"Remove 0 Nuvex_NewToNuvex_Section_newly-released-nuvex_album ",
          "Remove 1 Nuvex_NewToNuvex_Section_newly-added-nuvex_album ",
          "Remove 2 Nuvex_NewToNuvex_Section_newly-released-nuvex_playlist ",
          "Remove 3 Nuvex_NewToNuvex_Section_newly-released-nuvex_track ",
          "Remove 4 Nuvex_NewToNuvex_Section_newly-added-nuvex_track "},
         {"Nuvex_NewToNuvexnewly-released-nuvexRock", "Nuvex_NewToNuvexnewly-added-nuvexRock"}},
    };
    for (const Case& c : cases) {
        restartOnFreshStore();
        open(c.id);
        ASSERT_TRUE(waitFor([&] { return loaded(c.id); })) << c.id;
        // The calls made for all genres: one for the popular page, two for the other. The change
        // must add as many again, and the unknown category none, hence before * 2 further down.
        const size_t before = topCalls().size();

        // A category the genre tree does not know changes nothing.
        sent.clear();
        changeCategory(c.id, "999");
        EXPECT_TRUE(sent.empty()) << c.id;
        EXPECT_EQ(log.lines.filter(QStringLiteral("InvalidCategoryId : ")).filter(QStringLiteral("categoryId = 999")).size(), 1)
            << c.id;

        changeCategory(c.id, "12");
        // The marker %1 is filled with the page id, so the line is tied to this page's own entry
        // in the log.
        const QStringList changed = log.lines.filter(QStringLiteral(" : I %1 : ChangePageCategory : ").arg(QLatin1String(c.id)));
        ASSERT_EQ(changed.size(), 1) << c.id << "\n" << log.lines.join("\n").toStdString();
        EXPECT_TRUE(changed[0].contains(QStringLiteral("categoryId = 12"))) << changed[0].toStdString();
        // The record is full of zero bytes, so its length has to come from sizeof and not from a
        // search for the terminator; minus 1 leaves out the zero that ends the literal.
        EXPECT_EQ(storedValue(recordKey(c.id)), std::string(kRockRecord, sizeof kRockRecord - 1)) << c.id;
        const std::vector<QJsonObject> updates = updatesOf(sent, c.id);
        ASSERT_FALSE(updates.empty()) << c.id;
        // The object compared has no "categories": a change sends the new current category, while
        // the list to choose from is the same as before.
        EXPECT_EQ(updates[0], (QJsonObject{{"title", c.id},
                                           {"currentCategory", json(R"({"name":"Rock","id":"12"})")},
                                           {"state", "loading"}}))
            << c.id;
        // Nothing has been waited for since the change, so the sections are withdrawn while the
        // message is handled, before any list for Rock has come.
        EXPECT_EQ(sectionsSent(), c.removed) << c.id;
        ASSERT_TRUE(waitFor([&] { return loaded(c.id); })) << c.id;
        const std::vector<QJsonObject> calls = topCalls();
        ASSERT_EQ(calls.size(), before * 2) << c.id;
        // Starts at `before`, because the earlier calls went out for node 0.
        for (size_t i = before; i < calls.size(); ++i)
            EXPECT_EQ(calls[i]["node"].toInt(), 12) << c.id;
        for (const std::string& key : c.cacheKeys)
            EXPECT_TRUE(catalog->cache.contains(key)) << c.id << " " << key;

        // Made again (a restart keeps the store): the page is on Rock and its lists come from the
        // cache.
        catalog.reset();
        // start() without freshStore() is what makes this a restart on the same store. It also
        // moves callsBefore up, so the empty topCalls() below means no list was fetched since.
        start();
        open(c.id);
        EXPECT_EQ(updatesOf(sent, c.id).at(0)["currentCategory"].toObject()["name"].toString(), QStringLiteral("Rock"));
        EXPECT_EQ(states(c.id), (std::vector<std::string>{"loading", "loaded"})) << c.id;
        EXPECT_TRUE(topCalls().empty()) << c.id;
    }
}

TEST_F(LandingPageTest, TheStoredCategoryIsReadAndAnEmptyOrDamagedOneStartsOnAllGenres) {
    // The length is passed along because the record holds zero bytes. Its tail is the id: an
    // 8-byte count and two 4-byte characters, 16 bytes in all. The damaged cases cut into the last
    // character or replace that count.
    const std::string rock(kRockRecord, sizeof kRockRecord - 1);
    struct Case {
        const char* name;
        std::string stored;
        const char* category;
        int node;
        bool kept;  // the stored value is still there
    } cases[] = {
        {"a stored record", rock, "Rock", 12, true},
        {"an empty value", "", "All_Genres", 0, true},
        {"cut short", rock.substr(0, rock.size() - 3), "All_Genres", 0, false},
        // The id's length (before its two 4-byte characters) claiming far more than the bytes hold.
        {"a length beyond the bytes",
         rock.substr(0, rock.size() - 16) + std::string("\xff\xff\xff\xff\xff\xff\xff\x7f", 8) + rock.substr(rock.size() - 8),
         "All_Genres", 0, false},
    };
    for (const Case& c : cases) {
        catalog.reset();
        freshStore();
        // The value has to be in the store before start() makes the broker, which is why the steps
        // of restartOnFreshStore() are written out here.
        storeValue(recordKey(kPopular), c.stored);
        start();
        open(kPopular);
        ASSERT_FALSE(updatesOf(sent, kPopular).empty()) << c.name;
        EXPECT_EQ(updatesOf(sent, kPopular)[0]["currentCategory"].toObject()["name"].toString().toStdString(),
                  c.category)
            << c.name;
        // Waits for the request and not for the answer: the node asked for already shows which
        // category the page took.
        ASSERT_TRUE(waitFor([&] { return topCalls().size() == 1; })) << c.name;
        EXPECT_EQ(topCalls()[0]["node"].toInt(-1), c.node) << c.name;
        // Compares two truths: a readable record must still be there unchanged, and a damaged one
        // must no longer be found as it was.
        EXPECT_EQ(storedValue(recordKey(kPopular)) == c.stored, c.kept) << c.name;
    }
}

TEST_F(LandingPageTest, TheNewInCatalogueListsFillTheirSectionsInEitherOrderAndLoadOnceBothCame) {
    struct Case {
        const char* name;
        const char* firstRank;
        const char* secondRank;
        std::vector<std::string> firstSections;
    } cases[] = {
        {"newly added first", "newly-added-nuvex", "newly-released-nuvex",
         {"Add 1 Nuvex_NewToNuvex_Section_newly-added-nuvex_album album",
          "Add 4 Nuvex_NewToNuvex_Section_newly-added-nuvex_track track"}},
        {"newly released first", "newly-released-nuvex", "newly-added-nuvex",
         {"Add 0 Nuvex_NewToNuvex_Section_newly-released-nuvex_album album",
          "Add 2 Nuvex_NewToNuvex_Section_newly-released-nuvex_playlist playlist",
          "Add 3 Nuvex_NewToNuvex_Section_newly-released-nuvex_track track"}},
    };
    int run = 0;
    for (const Case& c : cases) {
        // The run number is part of each cue name, so a cue given in the first case cannot release
        // an answer held in the second.
        const std::string tag = std::to_string(++run);
        for (const char* rank : {c.firstRank, c.secondRank})
            ASSERT_TRUE(NetTest::standinScript(std::string("tamrel-getTop-") + rank,
                                               {"200@cue-order-" + tag + rank + ":" + topBody(rank)}));
        restartOnFreshStore();
        open(kNew);
        ASSERT_TRUE(waitFor([&] { return NetTest::standinHits(std::string("tamrel-getTop-") + c.secondRank) == 1 &&
                                         NetTest::standinHits(std::string("tamrel-getTop-") + c.firstRank) == 1; }))
            << c.name;
        cue("order-" + tag + c.firstRank);
        ASSERT_TRUE(waitFor([&] { return sectionsSent().size() == c.firstSections.size(); })) << c.name;
        EXPECT_EQ(sectionsSent(), c.firstSections) << c.name;
        // One list has filled its sections, yet the state must not move until the second has come
        // as well.
        EXPECT_EQ(states(kNew), std::vector<std::string>{"loading"}) << c.name;
        cue("order-" + tag + c.secondRank);
        ASSERT_TRUE(waitFor([&] { return loaded(kNew); })) << c.name;
        EXPECT_EQ(sectionsSent().size(), 5u) << c.name;
        EXPECT_EQ(states(kNew), (std::vector<std::string>{"loading", "loaded"})) << c.name;
        // The newly added track section must hold that list's own item in either order, which
        // shows that an answer is matched to its request and not to its place in the sequence.
        EXPECT_EQ(firstItemOf(section(kNew, "newly-added-nuvex", "track")), "newly-added-nuvex track") << c.name;
    }
}

TEST_F(LandingPageTest, WithNoCustomerNothingIsAskedPopularStaysLoadingAndNewInCatalogueShowsNothing) {
    struct Case {
        const char* id;
        std::vector<std::string> states;
    } cases[] = {
        {kPopular, {"loading"}},
        {kNew, {"loading", "loaded"}},
    };
    for (const Case& c : cases) {
        restartOnFreshStore();
        // Signed out after the start, so the genre tree is loaded, and before the page is opened.
        signIn(false);
        open(c.id);
        // There is no event to wait for when nothing is expected, so the queued tasks are run and
        // whatever they sent is collected before the checks.
        runUiTasks();
        collect();
        EXPECT_EQ(states(c.id), c.states) << c.id;
        EXPECT_TRUE(sectionsSent().empty()) << c.id;
        EXPECT_TRUE(topCalls().empty()) << c.id;
        // The checks above use EXPECT and so do not leave the loop; this line is reached after a
        // failure too, and the next case starts with a customer.
        signIn(true);
    }
}

TEST_F(LandingPageTest, ARefreshOrARepeatedRequestSendsEverythingAgainAndAGenreTreeLoadItsCategories) {
    struct Case {
        const char* name;
        std::function<void()> trigger;
        size_t sections;  // announced again, each followed by its state
        QStringList keys;  // of the page's one update
    } cases[] = {
        {"a Refresh", [] { deliver("BaseObjectMessage_Refresh_Nuvex_Popular"); }, 3,
         {"categories", "currentCategory", "state", "title"}},
        {"a repeated request", [this] { open(kPopular); }, 3,
         {"categories", "currentCategory", "state", "title"}},
        {"the genre tree loaded again", [this] { catalog->getGenreHierarchy()->requestHierarchy(); }, 0,
         {"categories", "title"}},
    };
    restartOnFreshStore();
    open(kPopular);
    ASSERT_TRUE(waitFor([&] { return loaded(kPopular); }));
    // The cases share one loaded page, so each trigger works on what the one before it left.
    // Messages are collected right after the trigger, without a wait, so they have to be sent
    // while it runs.
    for (const Case& c : cases) {
        sent.clear();
        c.trigger();
        collect();
        std::vector<std::string> order;
        for (const Sent& message : sent) {
            // The page's own update is matched by its full name, because that name is also the
            // beginning of every section update's name.
            if (message.name.rfind("BaseObjectMessage_AddSection_Nuvex_Popular", 0) == 0)
                order.push_back("add");
            else if (message.name.rfind("BaseObjectMessage_Update_Nuvex_Popular_Section_", 0) == 0)
                order.push_back("section state");
            else if (message.name == "BaseObjectMessage_Update_Nuvex_Popular")
                order.push_back("page state");
        }
        std::vector<std::string> expected;
        for (size_t i = 0; i < c.sections; ++i) {
            expected.push_back("add");
            expected.push_back("section state");
        }
        // The page's update comes after all of its sections, and for a genre tree load it is the
        // one message expected.
        expected.push_back("page state");
        EXPECT_EQ(order, expected) << c.name;
        // QJsonObject returns its keys sorted, so the lists in the table are in alphabetical
        // order.
        EXPECT_EQ(updatesOf(sent, kPopular).at(0).keys(), c.keys) << c.name;
    }
    // Counted after all three triggers: the one call is that of the first opening.
    EXPECT_EQ(topCalls().size(), 1u) << "nothing is fetched again";
}

TEST_F(LandingPageTest, AnAnswerIsCachedForItsLifetimeAndThreeHundredSecondsWhenItGivesNone) {
    struct Case {
        const char* name;
        std::vector<std::string> headers;
        int64_t lifetime;
    } cases[] = {
        {"max-age 100", {"Cache-Control:max-age = 100"}, 100},
        {"max-age 0", {"Cache-Control:max-age = 0"}, 300},
        {"no Cache-Control", {}, 300},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(NetTest::standinScript("tamrel-getTop-popularity-rank", {"200:" + topBody(c.name)}, c.headers));
        restartOnFreshStore();
        // The moment of caching is not known, so the expiry is checked against a window. With a
        // lifetime of 100 and an answer 2 seconds after `before`, it is before + 102, which lies
        // between before + 100 and the present time + 100.
        const int64_t before = catalog->cache.now();
        open(kPopular);
        ASSERT_TRUE(waitFor([&] { return loaded(kPopular); })) << c.name;
        const int64_t expiry = catalog->cache.expiryOf("Nuvex_Popular_0");
        EXPECT_GE(expiry, before + c.lifetime) << c.name;
        EXPECT_LE(expiry, catalog->cache.now() + c.lifetime) << c.name;
    }
}

TEST_F(LandingPageTest, AFailedOrUnusableAnswerShowsQueryFailedAndIsNotCached) {
    struct Case {
        const char* name;
        std::string answer;
        const char* state;
        const char* logged;
        bool cached;
    } cases[] = {
        // Every status of 400 or more is a failed call.
        {"404", R"(404:{"error":"gone"})", "queryFailed",
         R"(OnTamrelError : error = 0 , function = [^,]* , httpStatus = 404 : .*response: \{"error":"gone"\})", false},
        {"204", "204", "queryFailed", "OnTamrelResponseError : .* , httpStatus = 204 , id = ", false},
        {"not JSON", "200:<html>", "queryFailed", "topListResponseParseFailure", false},
        {"an array", "200:[1]", "queryFailed", "topListResponseParseFailure", false},
        // Lists, titles and items of the wrong types fill nothing, yet the answer was one.
        {"members of the wrong types",
         R"(200:{"albumList":{},"trackList":"x","playlistList":7,"titles":{"albumList":[]}})", "loaded", nullptr, true},
    };
    for (const Case& c : cases) {
        // A script for this rank holds for the popular page's one request; the headers are left
        // out, so the cached case falls under the default lifetime.
        ASSERT_TRUE(NetTest::standinScript("tamrel-getTop-popularity-rank", {c.answer}));
        restartOnFreshStore();
        open(kPopular);
        ASSERT_TRUE(waitFor([&] { return loaded(kPopular); })) << c.name;
        EXPECT_EQ(states(kPopular), (std::vector<std::string>{"loading", c.state})) << c.name;
        // Holds for the answer that counts as "loaded" too: lists of the wrong type add no
        // section.
        EXPECT_TRUE(sectionsSent().empty()) << c.name;
        EXPECT_EQ(catalog->cache.contains("Nuvex_Popular_0"), c.cached) << c.name;
        if (c.logged) {
            // The text is a pattern that may match anywhere in a line, and exactly one line has to
            // match, so a failure reported twice is caught. The case without a pattern is passed
            // over.
            EXPECT_EQ(log.lines.filter(QRegularExpression(QString::fromUtf8(c.logged))).size(), 1)
                << c.name << "\n" << log.lines.join("\n").toStdString();
        }
    }
}

// A failed newly released list leaves its request pending: the newly added list, in whichever
// order it comes, fills its sections but does not make the page "loaded".
TEST_F(LandingPageTest, NewInCatalogueStaysQueryFailedAfterOneOfItsListsFailed) {
    ASSERT_TRUE(NetTest::standinScript("tamrel-getTop-newly-released-nuvex", {R"(404:{"error":"gone"})"}));
    restartOnFreshStore();
    open(kNew);
    // The two answers are not held, so either may come first. Waiting for both the sections and
    // the state makes sure that both have been handled before the comparison.
    ASSERT_TRUE(waitFor([&] { return sectionsSent().size() == 2 && loaded(kNew); }));
    EXPECT_EQ(states(kNew), (std::vector<std::string>{"loading", "queryFailed"}));
    EXPECT_EQ(sectionsSent(), (std::vector<std::string>{"Add 1 Nuvex_NewToNuvex_Section_newly-added-nuvex_album album",
                                                        "Add 4 Nuvex_NewToNuvex_Section_newly-added-nuvex_track track"}));
    // Caching goes by list: the failure of one does not keep the other out of the cache.
    EXPECT_FALSE(catalog->cache.contains("Nuvex_NewToNuvexnewly-released-nuvexAll_Genres"));
    EXPECT_TRUE(catalog->cache.contains("Nuvex_NewToNuvexnewly-added-nuvexAll_Genres"));
}

TEST_F(LandingPageTest, ACachedTopListThatNoLongerReadsAsOneIsAskedForAgain) {
    // Three ways to be unusable: no JSON at all, JSON that is not an object, and an object cut off
    // in the middle. Each lies under the very key the page looks up, so it is found and then
    // refused.
    for (const char* damaged : {"<html>", "[1]", "{\"albumList\":"}) {
        restartOnFreshStore();
        catalog->cache.put("Nuvex_Popular_0", damaged, 100);
        open(kPopular);
        EXPECT_EQ(logged("cachedTopListUnusable"), 1) << damaged;
        ASSERT_TRUE(waitFor([&] { return loaded(kPopular); })) << damaged;
        EXPECT_EQ(topCalls().size(), 1u) << damaged;
        EXPECT_EQ(sectionsSent().size(), 3u) << damaged;
        // The refused entry has been replaced by the fetched answer under the same key; a body
        // starting with "<" or "[" would be the old one.
        EXPECT_EQ(catalog->cache.get("Nuvex_Popular_0").front(), '{') << damaged;
    }
}

// The page asked for all genres, then for Rock; the all-genres answer (a list, or a failure) comes
// before or after Rock's. Only Rock's is shown and cached, and the state follows Rock's alone.
TEST_F(LandingPageTest, PopularDropsAnAnswerToARequestACategoryChangeReplaced) {
    struct Case {
        const char* name;
        std::string oldAnswer;
        bool oldFirst;
    } cases[] = {
        {"the old list after the new", "200", false},
        {"the old list before the new", "200", true},
        {"the old call failing after the new", "404", false},
        {"the old call failing before the new", "404", true},
    };
    int run = 0;
    for (const Case& c : cases) {
        const std::string tag = "popular-" + std::to_string(++run);
        // The script is a sequence: the first request gets the "old" answer, the second the "new"
        // one, each held until its own cue.
        ASSERT_TRUE(NetTest::standinScript("tamrel-getTop-popularity-rank",
                                           {c.oldAnswer + "@cue-" + tag + "-old:" + topBody("All"),
                                            "200@cue-" + tag + "-new:" + topBody("Rock")}));
        restartOnFreshStore();
        open(kPopular);
        // The first request has to have arrived before the category changes. Otherwise Rock's
        // request could be the one that takes the "old" answer.
        ASSERT_TRUE(waitFor([&] { return NetTest::standinHits("tamrel-getTop-popularity-rank") == 1; })) << c.name;
        changeCategory(kPopular, "12");
        ASSERT_TRUE(waitFor([&] { return NetTest::standinHits("tamrel-getTop-popularity-rank") == 2; })) << c.name;
        // The change has just sent "loading", so that is the last state so far and has the index
        // changedAt - 1. With "loading" sent at the opening and again at the change, changedAt is
        // 2 and the comparison below starts at index 1.
        const size_t changedAt = states(kPopular).size();
        for (const char* which : c.oldFirst ? std::vector<const char*>{"old", "new"} : std::vector<const char*>{"new", "old"}) {
            cue(tag + "-" + which);
            // A dropped answer sends no message, so its log line is the one sign that it has been
            // handled. The new answer is seen by the page's state.
            if (std::string(which) == "old")
                ASSERT_TRUE(waitFor([&] { return logged("answerForAnotherRequest") == 1; })) << c.name;
            else
                ASSERT_TRUE(waitFor([&] { return loaded(kPopular); })) << c.name;
        }
        const std::vector<std::string> all = states(kPopular);
        EXPECT_EQ(std::vector<std::string>(all.begin() + changedAt - 1, all.end()),
                  (std::vector<std::string>{"loading", "loaded"}))
            << c.name;
        for (const char* type : {"album", "track", "playlist"})
            EXPECT_EQ(firstItemOf(section(kPopular, "popularity-rank", type)), std::string("Rock ") + type) << c.name;
        // A Remove would mean that the all-genres list had been shown and then taken back.
        for (const std::string& message : sectionMessages(sent))
            EXPECT_EQ(message.find("Remove"), std::string::npos) << c.name << ": nothing was shown to withdraw";
        // The exact body is compared, so the old answer stored under Rock's key would be noticed.
        EXPECT_EQ(catalog->cache.get("Nuvex_Popular_12"), topBody("Rock")) << c.name;
        EXPECT_FALSE(catalog->cache.contains("Nuvex_Popular_0")) << c.name;
    }
}

// The same for the two lists of the new-in-catalogue page: the all-genres answers come while
// Rock's are still held, and must not be taken as Rock's (nor as its newly added list).
TEST_F(LandingPageTest, NewInCatalogueDropsAnswersToRequestsACategoryChangeReplaced) {
    int run = 0;
    for (const char* oldStatus : {"200", "404"}) {
        const std::string tag = "new-" + std::to_string(++run);
        // Both ranks share the cue names, so one cue releases both old answers and the other both
        // new ones.
        for (const char* rank : {"newly-released-nuvex", "newly-added-nuvex"})
            ASSERT_TRUE(NetTest::standinScript(std::string("tamrel-getTop-") + rank,
                                               {std::string(oldStatus) + "@cue-" + tag + "-old:" + topBody("All"),
                                                "200@cue-" + tag + "-new:" + topBody(std::string("Rock ") + rank)}));
        restartOnFreshStore();
        open(kNew);
        ASSERT_TRUE(waitFor([&] { return topCalls().size() == 2; })) << oldStatus;
        changeCategory(kNew, "12");
        ASSERT_TRUE(waitFor([&] { return topCalls().size() == 4; })) << oldStatus;
        // From here `sent` holds what follows the change, so the lone "loaded" expected at the end
        // is the one state Rock's answers bring.
        sent.clear();
        cue(tag + "-old");
        // One line for each of the two dropped answers; before both are there, the silence checked
        // next would prove nothing.
        ASSERT_TRUE(waitFor([&] { return logged("answerForAnotherRequest") == 2; })) << oldStatus;
        EXPECT_TRUE(sent.empty()) << oldStatus << ": nothing shown, the state untouched";
        EXPECT_FALSE(catalog->cache.contains("Nuvex_NewToNuvexnewly-added-nuvexRock")) << oldStatus;
        EXPECT_FALSE(catalog->cache.contains("Nuvex_NewToNuvexnewly-added-nuvexAll_Genres")) << oldStatus;
        cue(tag + "-new");
        ASSERT_TRUE(waitFor([&] { return loaded(kNew); })) << oldStatus;
        EXPECT_EQ(states(kNew), std::vector<std::string>{"loaded"}) << oldStatus;
        EXPECT_EQ(firstItemOf(section(kNew, "newly-added-nuvex", "album")), "Rock newly-added-nuvex album") << oldStatus;
        EXPECT_EQ(firstItemOf(section(kNew, "newly-released-nuvex", "album")), "Rock newly-released-nuvex album")
            << oldStatus;
        EXPECT_EQ(catalog->cache.get("Nuvex_NewToNuvexnewly-added-nuvexRock"), topBody("Rock newly-added-nuvex"));
    }
}

TEST_F(LandingPageTest, AfterItsDestroyThePageHearsNothingAndAPageMadeAnewTakesItsNames) {
    // The first request is held until the cue and the following one is served at once, so the late
    // answer and the new page's answer carry different titles.
    ASSERT_TRUE(NetTest::standinScript("tamrel-getTop-popularity-rank", {"200@cue-destroyed:" + topBody("Late"), "serve"}));
    restartOnFreshStore();
    open(kPopular);
    ASSERT_TRUE(waitFor([&] { return NetTest::standinHits("tamrel-getTop-popularity-rank") == 1; }));
    // deliver() tells whether a handler took the message, so the same call shows that the names
    // are taken while the page lives and free after its Destroy.
    EXPECT_TRUE(deliver("BaseObjectMessage_Destroy_Nuvex_Popular"));
    EXPECT_FALSE(catalog->heldLandingPage(kPopular));
    sent.clear();
    // Neither the page's messages nor a genre tree load reach it any more.
    EXPECT_FALSE(deliver("BaseObjectMessage_Refresh_Nuvex_Popular"));
    // A living page answers this load with an update of its categories, so the silence here shows
    // that the destroyed page no longer listens.
    catalog->getGenreHierarchy()->requestHierarchy();
    collect();
    EXPECT_TRUE(sent.empty());
    cue("destroyed");

    // A new page fetches again (its answer is the served one) and answers the page's messages.
    open(kPopular);
    ASSERT_TRUE(waitFor([&] { return loaded(kPopular); }));
    // The title is that of a served list. "Late album" would mean that the answer to the destroyed
    // page's request had reached the new one.
    EXPECT_EQ(firstItemOf(section(kPopular, "popularity-rank", "album")), "popularity-rank album 1 of node 0");
    EXPECT_TRUE(deliver("BaseObjectMessage_Refresh_Nuvex_Popular"));
    // The section names have to be registered anew as well, not just the page's own.
    EXPECT_TRUE(deliver("BaseObjectMessage_Update_Nuvex_Popular_Section_popularity-rank_album"));
}

// A page load ends with the page's objects destroyed; the next load makes them anew. Each name is
// given up once: at the Destroy, not again when the page's last reference goes.
TEST_F(LandingPageTest, APageDestroyedAtEachLoadGivesItsNamesUpOnce) {
    for (const char* id : {kPopular, kNew}) {
        // Names the page in every failure below, including those raised inside the helpers.
        SCOPED_TRACE(id);
        restartOnFreshStore();
        // Both loads run on one broker with no restart between them, so the log checked afterwards
        // covers two rounds of making and destroying the page.
        for (int load = 0; load < 2; ++load) {
            open(id);
            ASSERT_TRUE(waitFor([&] { return loaded(id); }));
            EXPECT_TRUE(deliver(std::string("BaseObjectMessage_Destroy_") + id));
            EXPECT_FALSE(catalog->heldLandingPage(id));
        }
        for (const char* problem : {"unknownMessageName", "nameMappedToDifferentHandler"})
            EXPECT_EQ(logged(problem), 0) << problem << ":\n" << log.lines.join('\n').toStdString();
    }
}

// Keeps the last answer a client heard, as compact JSON.
class KeptAnswer : public TamrelResponseClient {
public:
    // Stores the answer as text and keeps nothing of the document it was handed.
    void OnTamrelResponse(const std::wstring&, rapidjson::Document& document, HTTPStatus::Code, int) override {
        set(JS::documentToString(document));
    }
    // Gives a failure a text of its own, such as "failed 404", so a test waiting for any text ends
    // on a failure too and shows it in its message.
    void OnTamrelError(const std::wstring&, rapidjson::Document&, cef_errorcode_t, HTTPStatus::Code status) override {
        set("failed " + std::to_string(static_cast<int>(status)));
    }
    // Returns a copy made under the lock, so it can be polled while set() runs on another thread.
    // An empty text means that nothing has come yet.
    std::string text() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_text;
    }

private:
    // A later answer replaces the earlier one.
    void set(const std::string& text) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_text = text;
    }
    std::mutex m_mutex;
    std::string m_text;
    // Supplies the reference count that CefRefPtr needs to hold this object.
    IMPLEMENT_REFCOUNTING(KeptAnswer);
};

TEST_F(LandingPageTest, TheStandinsTopListsHoldTheTypesAskedFromTheOffset) {
    struct Case {
        const char* name;
        std::vector<ItemType> types;
        int32_t offset;
        QStringList keys;
        int items;  // in each list
        const char* firstTitle;
    } cases[] = {
        {"one type", {ALBUM}, 0, {"albumList", "subTitle", "title", "titles"}, 24, "newly-added-nuvex album 1 of node 7"},
        {"several types", {ALBUM, TRACK, PLAYLIST}, 0, {"albumList", "playlistList", "titles", "trackList"}, 24,
         "newly-added-nuvex album 1 of node 7"},
        {"up to the end of the list", {ALBUM}, 27, {"albumList", "subTitle", "title", "titles"}, 3,
         "newly-added-nuvex album 28 of node 7"},
    };
    // No page is opened here; the request below is made directly, and start() provides the running
    // broker and a loaded genre tree.
    start();
    for (const Case& c : cases) {
        // A new receiver for each case, since the wait below ends at the first non-empty text and
        // an old one would still hold the answer before.
        CefRefPtr<KeptAnswer> kept = new KeptAnswer;
        CefRefPtr<BrowseTamrel> client = new BrowseTamrel(kept.get());
        ASSERT_FALSE(client->getTopWithDefaultFeatures(24, c.types, NEWLY_ADDED_NUVEX, c.offset, "7").empty()) << c.name;
        ASSERT_TRUE(runUiUntil([&] { return !kept->text().empty(); })) << c.name;
        const QJsonObject answer = QJsonDocument::fromJson(QByteArray::fromStdString(kept->text())).object();
        EXPECT_EQ(answer.keys(), c.keys) << c.name << ": " << kept->text();
        for (const QString& key : answer.keys()) {
            // Passes over "title", "subTitle" and "titles"; what is left are the lists, and each
            // must have the expected length and an entry of its own in "titles".
            if (!key.endsWith(QLatin1String("List")))
                continue;
            EXPECT_EQ(answer[key].toArray().size(), c.items) << c.name << " " << key.toStdString();
            EXPECT_EQ(answer["titles"].toObject()[key].toObject()["subTitle"].toString(), QStringLiteral("In node 7"));
        }
        // ALBUM is among the types of each case, so this list can be read without a check.
        EXPECT_EQ(answer["albumList"].toArray()[0].toObject()["title"].toString().toStdString(), c.firstTitle) << c.name;
        EXPECT_EQ(answer["titles"].toObject()["albumList"].toObject()["title"].toString(),
                  QStringLiteral("Newly added albums"));
        // With one type asked, the title also stands at the top level of the answer; with several,
        // it is found only under "titles".
        if (c.keys.contains("title")) {
            EXPECT_EQ(answer["title"].toString(), QStringLiteral("Newly added albums")) << c.name;
        }
    }
}

}  // namespace
