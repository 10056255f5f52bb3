// The per-object messages of catalogue objects in this process: the names each interface declares,
// what each send operation puts into its message, and what the receiving side makes of it, of a
// message missing keys, and of one that carries no dictionary.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "catalogue/ObjectMessageInterfaces.h"
#include "ipc/ProcessMessageRouter.h"
#include "ipc/ProcessMessageUtil.h"
#include "support/FakeBrowser.h"

using namespace Vorlyn;
using namespace Vorlyn::Nuvex;

namespace {

// Records every receiving operation, as "<operation> <arguments>".
class Recorder : public BrowseDataMessageInterface {
public:
    // The id goes straight to the base interface, which ends its message names with it, so two
    // recorders with the same id answer to the same names.
    explicit Recorder(const std::string& id) : BrowseDataMessageInterface(id) {}

    // Calls in the order received. The receiving operations below append here and nothing in the
    // class clears the list, so a test that wants one case at a time clears it first. An empty
    // text argument still leaves its separating space, which is why some expected strings end in
    // blanks.
    std::vector<std::string> calls;

    void onUpdateObject(const std::string& json) override { calls.push_back("update " + json); }
    void onDestroyObject() override { calls.push_back("destroy"); }
    void onRefreshObject() override { calls.push_back("refresh"); }
    void onAddSection(int32_t index, const std::string& id, const std::string& type) override {
        calls.push_back("addSection " + std::to_string(index) + " " + id + " " + type);
    }
    void onRemoveSection(int32_t index, const std::string& id) override {
        calls.push_back("removeSection " + std::to_string(index) + " " + id);
    }
    void onChangePageCategory(const std::string& category) override { calls.push_back("category " + category); }
    void onAddResults(int32_t startIndex, const std::string& data) override {
        calls.push_back("addResults " + std::to_string(startIndex) + " " + data);
    }
    void onClearResults() override { calls.push_back("clearResults"); }
    void onRequestMoreData(int32_t numItems) override { calls.push_back("more " + std::to_string(numItems)); }
};

// The keyword operation needs a recorder of its own: the name sets in the first test show the
// search and browse interfaces as two separate extensions of the category one, so a browse
// recorder has no keyword message to receive.
class KeywordRecorder : public SearchResultsMessageInterface {
public:
    using SearchResultsMessageInterface::SearchResultsMessageInterface;
    std::vector<std::string> calls;
    void onChangeKeyword(const std::string& keyword) override { calls.push_back("keyword " + keyword); }
};

class ObjectMessages : public ::testing::Test {
protected:
    // Runs once for the suite. The router is a single instance for the process, and giving it the
    // fake browser is what makes the send operations end up in the list that sent() reads.
    static void SetUpTestSuite() { ProcessMessageRouter::instance().setBrowser(browser()); }

    static CefRefPtr<Fixture::FakeBrowser> browser() {
        // Made on the first call and shared by the tests of the suite. Messages one test leaves in
        // it are therefore still there when the next begins.
        static CefRefPtr<Fixture::FakeBrowser> fake = new Fixture::FakeBrowser(1);
        return fake;
    }
    // The messages sent since the last call, as they left.
    static std::vector<CefRefPtr<CefProcessMessage>> sent() {
        // Copies the messages out and then empties the browser's list, so a second call directly
        // after returns nothing. Calling it for the clearing alone, with the result ignored, drops
        // what earlier tests left behind.
        std::vector<CefRefPtr<CefProcessMessage>> messages;
        for (const auto& entry : browser()->sent)
            messages.push_back(entry.second);
        browser()->sent.clear();
        return messages;
    }
    // Returns the declared names as plain strings in a sorted set, so a comparison ignores the
    // order of declaration. Some tests ignore the result and make the call because a router asks a
    // handler for its names before it passes messages on, and those tests hand messages over with
    // no router in between.
    static std::set<std::string> names(ProcessMessageHandler& handler) {
        std::set<CefString> declared;
        handler.getHandledMessageNames(declared);
        std::set<std::string> texts;
        for (const CefString& name : declared)
            texts.insert(name.ToString());
        return texts;
    }
    // The dictionary of a sent message, its keys (the engine keeps them sorted) with their values.
    static std::string payload(CefRefPtr<CefProcessMessage> message) {
        // A message without a dictionary gives "(none)" while an empty dictionary gives an empty
        // text, so the two stay apart. A removed section at -1 reads "Id=s:sec,Index=i:-1".
        // Whatever is not an int is read as a string.
        CefRefPtr<CefDictionaryValue> dictionary = getMessagePayload(message->GetArgumentList());
        if (!dictionary)
            return "(none)";
        std::vector<CefString> keys;
        dictionary->GetKeys(keys);
        std::string text;
        for (const CefString& key : keys) {
            // The prefix keeps a number and a text with the same digits apart: the int 2 prints as
            // "i:2", the string "2" as "s:2". A send operation that changed the type of a key
            // would then fail the comparison.
            const CefValueType type = dictionary->GetType(key);
            text += (text.empty() ? "" : ",") + key.ToString() + "=" +
                    (type == VTYPE_INT ? "i:" + std::to_string(dictionary->GetInt(key))
                                       : "s:" + dictionary->GetString(key).ToString());
        }
        return text;
    }
};

TEST_F(ObjectMessages, EachInterfaceDeclaresItsNamesEachFollowedByTheObjectId) {
    const std::string id = "Nuvex_BrowseData";
    const std::set<std::string> base = {"BaseObjectMessage_Update_" + id, "BaseObjectMessage_Destroy_" + id,
                                        "BaseObjectMessage_Refresh_" + id, "BaseObjectMessage_AddSection_" + id,
                                        "BaseObjectMessage_RemoveSection_" + id};
    // The sets are built the way the interfaces extend each other: five base names, one more for
    // the category page, then either one for search (7) or three for browse (9). Browse starts
    // again from the category set, so it must not declare the keyword name.
    std::set<std::string> category = base;
    category.insert("CategoryPageMessage_ChangePageCategory_" + id);
    std::set<std::string> search = category;
    search.insert("SearchResultsMessage_ChangeKeyword_" + id);
    std::set<std::string> browse = category;
    browse.insert({"BrowseDataMessage_AddResults_" + id, "BrowseDataMessage_ClearResults_" + id,
                   "BrowseDataMessage_RequestMoreData_" + id});

    BaseObjectMessageInterface baseInterface(id);
    CategoryPageMessageInterface categoryInterface(id);
    SearchResultsMessageInterface searchInterface(id);
    BrowseDataMessageInterface browseInterface(id);
    // Whole sets are compared, so a name declared in addition fails here just as a missing one
    // does.
    EXPECT_EQ(names(baseInterface), base);
    EXPECT_EQ(names(categoryInterface), category);
    EXPECT_EQ(names(searchInterface), search);
    EXPECT_EQ(names(browseInterface), browse);
    // A set swallows duplicates, so two equal names in the lists above would go unnoticed in the
    // comparison. The sizes 5+1+3 and 5+1+1 show that the names are all distinct.
    EXPECT_EQ(browse.size(), 9u);
    EXPECT_EQ(search.size(), 7u);

    // An empty id gives the bare prefixes; the static names are the interface's own.
    BaseObjectMessageInterface empty("");
    EXPECT_EQ(names(empty).count("BaseObjectMessage_Update_"), 1u);
    // The name can be had from the static function with an id or from the field of an instance.
    // The static send operations for sections take a finished name, so both ways must give the
    // same text or the message would not be recognised.
    EXPECT_EQ(BaseObjectMessageInterface::addSectionMessageName(id), browseInterface.addSectionName);
    EXPECT_EQ(BaseObjectMessageInterface::removeSectionMessageName(id).ToString(),
              "BaseObjectMessage_RemoveSection_" + id);
}

TEST_F(ObjectMessages, EverySentMessageReachesItsReceivingOperationWithItsValues) {
    // Drops what earlier tests left in the shared browser. Without this the first case could find
    // more than one message.
    sent();
    const std::string id = "AL\xC3\xA9\xE6\x97\xA5";  // an id outside ASCII names the messages too
    // Sender and receiver are separate objects that share nothing but the id, so a message can
    // find its receiver by name alone, as it must between processes.
    Recorder from(id);
    Recorder to(id);
    KeywordRecorder keywordFrom(id);
    KeywordRecorder keywordTo(id);
    // As registration with a router does.
    names(to);
    names(keywordTo);
    // Text with quotes, a two-byte and a four-byte UTF-8 character. The last one takes two UTF-16
    // units inside a CefString, so the conversion has to work in both directions for the text to
    // come back unchanged.
    const std::string text = "{\"t\":\"caf\xC3\xA9 \xF0\x9F\x8E\xB5\"}";

    // Each row gives the send, the name without its id, the expected dictionary and the call
    // expected at the receiver. The numbers include -1 and both ends of the 32-bit range. The
    // smallest is written as -2147483647 - 1 because 2147483648 does not fit an int, so putting a
    // minus before it would not give an int constant.
    const struct {
        std::function<void()> send;
        const char* name;
        std::string payload;
        std::string call;
    } cases[] = {
        {[&] { from.sendUpdate(text); }, "BaseObjectMessage_Update_", "Object=s:" + text, "update " + text},
        {[&] { from.sendDestroy(); }, "BaseObjectMessage_Destroy_", "", "destroy"},
        {[&] { from.sendRefresh(); }, "BaseObjectMessage_Refresh_", "", "refresh"},
        {[&] { BaseObjectMessageInterface::sendAddSection(from.addSectionName, 2, "sec-\xC3\xA9", "list"); },
         "BaseObjectMessage_AddSection_", "Id=s:sec-\xC3\xA9,Index=i:2,Type=s:list",
         "addSection 2 sec-\xC3\xA9 list"},
        {[&] { BaseObjectMessageInterface::sendRemoveSection(from.removeSectionName, -1, "sec"); },
         "BaseObjectMessage_RemoveSection_", "Id=s:sec,Index=i:-1", "removeSection -1 sec"},
        {[&] { from.sendChangePageCategory("genre-1"); }, "CategoryPageMessage_ChangePageCategory_",
         "Category=s:genre-1", "category genre-1"},
        {[&] { from.sendAddResults(2147483647, "[1,2]"); }, "BrowseDataMessage_AddResults_",
         "Data=s:[1,2],StartIndex=i:2147483647", "addResults 2147483647 [1,2]"},
        {[&] { from.sendClearResults(); }, "BrowseDataMessage_ClearResults_", "", "clearResults"},
        {[&] { from.sendRequestMoreData(-2147483647 - 1); }, "BrowseDataMessage_RequestMoreData_",
         "NumItems=i:-2147483648", "more -2147483648"},
    };
    for (const auto& c : cases) {
        c.send();
        const std::vector<CefRefPtr<CefProcessMessage>> messages = sent();
        // Exactly one message must have left. The assertion ends the test here, since the lines
        // below read element 0.
        ASSERT_EQ(messages.size(), 1u) << c.name;
        EXPECT_EQ(messages[0]->GetName().ToString(), c.name + id);
        EXPECT_EQ(payload(messages[0]), c.payload) << c.name;
        // Cleared for each case so that the comparison proves exactly one call, with no second
        // operation set off by the same message.
        to.calls.clear();
        EXPECT_TRUE(to.handleProcessMessage(nullptr, PID_BROWSER, messages[0])) << c.name;
        EXPECT_EQ(to.calls, std::vector<std::string>{c.call});
    }

    keywordFrom.sendChangeKeyword("r\xC3\xA9sum\xC3\xA9");
    const std::vector<CefRefPtr<CefProcessMessage>> messages = sent();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(payload(messages[0]), "Keyword=s:r\xC3\xA9sum\xC3\xA9");
    // The source process is given as the renderer here and as the browser process in the cases
    // above. Both are accepted, so the receiving side goes by the name and the payload.
    EXPECT_TRUE(keywordTo.handleProcessMessage(nullptr, PID_RENDERER, messages[0]));
    EXPECT_EQ(keywordTo.calls, std::vector<std::string>{"keyword r\xC3\xA9sum\xC3\xA9"});
}

TEST_F(ObjectMessages, MissingKeysReadAsEmptyTextAndZeroAndAMessageWithoutADictionaryIsRefused) {
    Recorder recorder("X");
    names(recorder);
    // A std::function rather than a template parameter, so that nullptr can stand for "leave the
    // argument list empty"; messageWith tests it before the call.
    typedef std::function<void(CefRefPtr<CefListValue>)> Fill;
    const auto messageWith = [](const CefString& name, const Fill& fill) {
        CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
        if (fill)
            fill(message->GetArgumentList());
        return message;
    };
    const Fill emptyDictionary = [](CefRefPtr<CefListValue> list) { list->SetDictionary(0, CefDictionaryValue::Create()); };
    const Fill number = [](CefRefPtr<CefListValue> list) { list->SetInt(0, 5); };
    // Here a dictionary is present, but in slot 1 behind a string. Such a message is refused like
    // the others, which shows that the payload counts in slot 0 alone.
    const Fill dictionaryLater = [](CefRefPtr<CefListValue> list) {
        list->SetString(0, "x");
        list->SetDictionary(1, CefDictionaryValue::Create());
    };

    // The expected texts follow from the recorder's separators: with index 0 and both texts empty,
    // addSection gives "addSection 0" and two blanks, while removeSection has one text fewer and
    // ends in one.
    const std::vector<std::pair<CefString, std::string>> withEmptyDictionary = {
        {recorder.updateName, "update "},
        {recorder.addSectionName, "addSection 0  "},
        {recorder.removeSectionName, "removeSection 0 "},
        {recorder.changePageCategoryName, "category "},
        {recorder.addResultsName, "addResults 0 "},
        {recorder.requestMoreDataName, "more 0"},
        {recorder.refreshName, "refresh"},
    };
    for (const auto& c : withEmptyDictionary) {
        recorder.calls.clear();
        EXPECT_TRUE(recorder.handleProcessMessage(nullptr, PID_BROWSER, messageWith(c.first, emptyDictionary)));
        EXPECT_EQ(recorder.calls, std::vector<std::string>{c.second}) << c.first.ToString();
    }

    // All nine names of the browse interface, including Destroy, Refresh and ClearResults, which
    // carry no values. Their senders still put in an empty dictionary, and without one these
    // messages are refused too.
    const CefString every[] = {recorder.updateName,      recorder.destroyName,   recorder.refreshName,
                               recorder.addSectionName,  recorder.removeSectionName,
                               recorder.changePageCategoryName, recorder.addResultsName,
                               recorder.clearResultsName, recorder.requestMoreDataName};
    // Cleared once, before the loop and not inside it, so the check at the end covers all 27
    // refused messages: nine names with three argument lists each.
    recorder.calls.clear();
    for (const CefString& name : every) {
        EXPECT_FALSE(recorder.handleProcessMessage(nullptr, PID_BROWSER, messageWith(name, nullptr))) << name.ToString();
        EXPECT_FALSE(recorder.handleProcessMessage(nullptr, PID_BROWSER, messageWith(name, number))) << name.ToString();
        EXPECT_FALSE(recorder.handleProcessMessage(nullptr, PID_BROWSER, messageWith(name, dictionaryLater)))
            << name.ToString();
    }
    EXPECT_TRUE(recorder.calls.empty());

    // An object that handles nothing takes every message and does nothing with it.
    BaseObjectMessageInterface plain("X");
    names(plain);
    EXPECT_TRUE(plain.handleProcessMessage(nullptr, PID_BROWSER, messageWith(plain.refreshName, emptyDictionary)));
}

}  // namespace
