// The page's authentication cookies in the browser process, against the engine's cookie store and
// the stand-in service: what a request message writes (every cookie tried, the reply true only
// when all were taken), requests of the wrong shape that write and answer nothing, the expiry each
// cookie gets, and the cookies reaching the service with a later request, non-ASCII text as its
// UTF-8 bytes.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "RequestRecorder.h"
#include "ServiceFixture.h"
#include "support/FakeBrowser.h"
#include "ipc/ProcessMessageRouter.h"
#include "net/AuthCookiesManager.h"
#include "net/NoRetryPolicy.h"
#include "net/URLRequestUtil.h"
#include "platform/cef/cef_cookie.h"

using namespace Vorlyn;

namespace {

// Sends cookie-setting messages through the process message router and checks two results: the
// replies gathered in the fake browser's `sent` list and the cookies then held by the global
// cookie manager. description() and request() build the message, and handle() dispatches it and
// waits for the IO thread. replies() and stored() read the outcome, so they are of use only after
// handle() has returned. The cookie store is shared by the whole process, so the fixture clears it
// before and after each test, and the table test also clears it between cases.
const char kUrl[] = "https://www.tarsek.com/";

// The cookies the store holds for a URL, by name, read on TID_IO.
class CookieCollector : public CefCookieVisitor {
public:
    // Returning true keeps the visit going to the next cookie, and leaving the last argument
    // untouched keeps the visited cookie in the store. The map is keyed by name alone, so two
    // cookies of one name under different domains would show as one; the tests give the cookies of
    // a request distinct names.
    bool Visit(const CefCookie& cookie, int, int, bool&) override {
        std::lock_guard<std::mutex> lock(mutex);
        cookies[cookie.name.ToString()] = cookie;
        return true;
    }
    std::mutex mutex;
    std::map<std::string, CefCookie> cookies;
    IMPLEMENT_REFCOUNTING(CookieCollector);
};

struct Cookie {
    std::string name;
    std::string value;
    std::string domain;
    std::string expires;
};

CefRefPtr<CefDictionaryValue> description(const Cookie& c) {
    CefRefPtr<CefDictionaryValue> d = CefDictionaryValue::Create();
    d->SetString("name", c.name);
    d->SetString("value", c.value);
    d->SetString("domain", c.domain);
    d->SetString("path", "/");
    // An empty text leaves the key out altogether, so the manager sees a cookie without an expiry
    // rather than one with an empty expiry.
    if (!c.expires.empty())
        d->SetString("expires", c.expires);
    d->SetBool("secure", true);
    d->SetBool("httpOnly", true);
    return d;
}

CefRefPtr<CefProcessMessage> request(const std::vector<CefRefPtr<CefDictionaryValue>>& cookies) {
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("SetAuthCookies_AuthCookiesManager");
    CefRefPtr<CefListValue> list = CefListValue::Create();
    for (size_t i = 0; i < cookies.size(); ++i) {
        // A null entry puts a string where a dictionary belongs, which keeps the list's length and
        // gives the manager an element of the wrong type at that index.
        if (cookies[i])
            list->SetDictionary(int(i), cookies[i]);
        else
            list->SetString(int(i), "not a cookie");
    }
    // The order is fixed: the URL at index 0, the cookie list at index 1, and nothing else.
    message->GetArgumentList()->SetString(0, kUrl);
    message->GetArgumentList()->SetList(1, list);
    return message;
}

class AuthCookies : public testing::Test {
protected:
    void SetUp() override {
        ProcessMessageRouter::instance().setBrowser(browser);
        CefCookieManager::GetGlobalManager()->DeleteCookies("", "");
    }
    void TearDown() override {
        CefCookieManager::GetGlobalManager()->DeleteCookies("", "");
        ProcessMessageRouter::instance().clearBrowser(browser);
    }

    // The manager's handling of `message`, as the router would dispatch it; then the replies sent
    // once the IO thread has done what it was given.
    bool handle(CefRefPtr<CefProcessMessage> message) {
        const bool handled = ProcessMessageRouter::instance().OnProcessMessageReceived(browser, PID_RENDERER, message);
        // The empty task runs behind the work already given to the IO thread, so once it is done
        // the cookies are set and the reply is in `sent`. Without this wait the checks would race
        // with that thread.
        EXPECT_TRUE(NetTest::runOn(TID_IO, [] {}));
        return handled;
    }
    // The replies so far as "<target>:<status>"; forgets them.
    std::vector<std::string> replies() {
        std::vector<std::string> texts;
        for (const auto& [target, message] : browser->sent) {
            EXPECT_EQ(message->GetName().ToString(), "SetAuthCookiesComplete_AuthCookiesManagerProxy");
            CefRefPtr<CefListValue> arguments = message->GetArgumentList();
            // A reply reads as "true" when it holds exactly one argument and that argument is
            // true. A reply with no argument or with two reads as "false", so a malformed one
            // cannot pass for success.
            texts.push_back(std::string(target == PID_RENDERER ? "renderer" : "browser") + ":" +
                            (arguments->GetSize() == 1 && arguments->GetBool(0) ? "true" : "false"));
        }
        // Emptied so that the next case of a loop compares its own replies alone.
        browser->sent.clear();
        return texts;
    }
    std::map<std::string, CefCookie> stored() {
        CefRefPtr<CookieCollector> collector = new CookieCollector;
        // The `true` asks for HttpOnly cookies as well. description() marks its cookies so, and
        // they would be missing from the result otherwise.
        EXPECT_TRUE(CefCookieManager::GetGlobalManager()->VisitUrlCookies(kUrl, true, collector));
        // The visit runs on the IO thread after the call above has returned, so the map is
        // complete only after this wait. With no cookie to visit it stays empty.
        EXPECT_TRUE(NetTest::runOn(TID_IO, [] {}));
        std::lock_guard<std::mutex> lock(collector->mutex);
        return collector->cookies;
    }

    AuthCookiesManager manager;
    CefRefPtr<Fixture::FakeBrowser> browser = new Fixture::FakeBrowser(11);
};

TEST_F(AuthCookies, EveryCookieIsTriedAndTheReplySaysWhetherAllWereTaken) {
    const struct {
        const char* what;
        std::vector<CefRefPtr<CefDictionaryValue>> cookies;
        const char* reply;
        std::vector<std::string> stored;
    } cases[] = {
        {"none", {}, "renderer:true", {}},
        {"two that fit", {description({"a", "1", "www.tarsek.com", ""}), description({"b", "2", "", ""})},
         "renderer:true", {"a", "b"}},
        {"one for another domain first",
         {description({"elsewhere", "1", "tarsekmirror.com", ""}), description({"kept", "2", "tarsek.com", ""})},
         "renderer:false", {"kept"}},
        {"one that is no object", {nullptr, description({"kept", "2", "", ""})}, "renderer:false", {"kept"}},
        {"a nameless one", {description({"", "2", "", ""})}, "renderer:false", {}},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(handle(request(c.cookies))) << c.what;
        EXPECT_EQ(replies(), std::vector<std::string>{c.reply}) << c.what;
        std::vector<std::string> names;
        // The map yields names in sorted order, so the expected lists in the table must be
        // alphabetical.
        for (const auto& [name, cookie] : stored())
            names.push_back(name);
        EXPECT_EQ(names, c.stored) << c.what;
        // Two cases in a row expect "kept"; without clearing, the cookie of the first would
        // satisfy the second.
        CefCookieManager::GetGlobalManager()->DeleteCookies("", "");
    }
}

TEST_F(AuthCookies, ARequestOfAnotherArgumentCountWritesAndAnswersNothing) {
    // Two is the accepted count and is left out. The conditions below add up, so a count of 3 has
    // a valid URL and list, and the extra argument alone makes it wrong.
    for (int count : {0, 1, 3}) {
        CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("SetAuthCookies_AuthCookiesManager");
        CefRefPtr<CefListValue> list = CefListValue::Create();
        list->SetDictionary(0, description({"a", "1", "", ""}));
        if (count >= 1)
            message->GetArgumentList()->SetString(0, kUrl);
        if (count >= 2)
            message->GetArgumentList()->SetList(1, list);
        if (count >= 3)
            message->GetArgumentList()->SetList(2, list);
        EXPECT_FALSE(handle(message)) << count;
        EXPECT_TRUE(replies().empty()) << count;
        EXPECT_TRUE(stored().empty()) << count;
    }
}

// An expiry that names a date is kept; one that does not makes a session cookie rather than an
// expiry in the past, which would delete the cookie as it is set.
TEST_F(AuthCookies, CookiesKeepTheExpiryTheirTextNamesOrLastTheSession) {
    EXPECT_TRUE(handle(request({description({"dated", "1", "", "Fri, 09 Jun 2045 10:18:14 GMT"}),
                                description({"iso", "2", "", "2045-06-09T10:18:14Z"}),
                                description({"noDay", "3", "", "31 Jun 2045 10:00:00"}),
                                description({"session", "4", "", ""})})));
    // The unreadable expiries of "iso" and "noDay" do not count as refusals, so the reply is still
    // true.
    EXPECT_EQ(replies(), std::vector<std::string>{"renderer:true"});
    std::map<std::string, CefCookie> cookies = stored();
    // Stops here if a cookie is missing: the lookups by name below would insert a blank cookie
    // without expiry, and the session checks would then pass on it.
    ASSERT_EQ(cookies.size(), 4u);
    EXPECT_TRUE(cookies["dated"].has_expires);
    // 9 June 2045 is day 27553 after 1 January 1970, and 10:18:14 is second 37094 of the day:
    // 27553 * 86400 + 37094 = 2380616294. A reading in local time would miss this by the zone's
    // offset.
    EXPECT_EQ(CefTime(cookies["dated"].expires).GetTimeT(), 2380616294);
    for (const char* session : {"iso", "noDay", "session"})
        EXPECT_FALSE(cookies[session].has_expires) << session;
    EXPECT_TRUE(cookies["dated"].secure);
    EXPECT_TRUE(cookies["dated"].httponly);
}

TEST_F(AuthCookies, ALaterRequestCarriesTheCookiesToTheServiceAsUtf8) {
    EXPECT_TRUE(handle(request({description({"tsk-session", "d\xc3\xa9mo-\xe2\x82\xac", "www.tarsek.com", ""}),
                                description({"tsk-plain", "ascii", "", ""})})));
    EXPECT_EQ(replies(), std::vector<std::string>{"renderer:true"});
    // Six UTF-16 units from nine UTF-8 bytes, as the accented letter takes two bytes and the euro
    // sign three.
    EXPECT_EQ(stored()["tsk-session"].value.ToString16(), u"d\u00e9mo-\u20ac") << "the text the page gave";

    CefRefPtr<NetTest::Recorder> recorder = new NetTest::Recorder;
    // The cookie flag is needed, since the engine attaches no stored cookies to a request without
    // it.
    NetTest::start(createCefRequest("https://www.tarsek.com/standin/cookies", UR_FLAG_ALLOW_COOKIES, "GET"), recorder,
                   new NoRetryPolicy);
    // Must hold before the next line, which takes the first report from the list.
    ASSERT_TRUE(recorder->waitForReport());
    const std::string body = recorder->reports().front().body;
    const QJsonObject received = QJsonDocument::fromJson(QByteArray::fromStdString(body)).object()["cookies"].toObject();
    EXPECT_EQ(received["tsk-session"].toString(), QString::fromUtf8("d\xc3\xa9mo-\xe2\x82\xac")) << body;
    EXPECT_EQ(received["tsk-plain"].toString(), QStringLiteral("ascii")) << body;
    // The parsed comparison above would also accept a body that spells the characters as JSON
    // escapes; this search accepts the raw bytes alone.
    EXPECT_NE(body.find("d\xc3\xa9mo-\xe2\x82\xac"), std::string::npos) << "the value's UTF-8 bytes, unchanged";
}

}  // namespace
