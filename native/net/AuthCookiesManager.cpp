#include "net/AuthCookiesManager.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/regex.hpp>

#include <cctype>
#include <exception>

#include "Util/src/LogStream.h"
#include "ipc/ProcessMessageRouter.h"
#include "ipc/TextConversion.h"
#include "platform/cef/cef_cookie.h"
#include "platform/cef/cef_task.h"
#include "platform/text/Ascii.h"

namespace Vorlyn {

namespace {

// Day, month, year and time; whatever stands before the day (a weekday) or after the seconds (a
// zone) is ignored. Compiled once, before any thread can ask.
const boost::regex kExpiryPattern(
    R"(^(.*\s+)?((\d{1,2})\s+(\w{3})\s+(\d{4})\s+(\d{1,2}):(\d{1,2}):(\d{1,2})).*$)", boost::regex::perl);

// 1 to 12 for a month's three letters (any case), 13 for anything else, which the date then refuses.
int monthFromName(const std::string& name) {
    static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                          "jul", "aug", "sep", "oct", "nov", "dec"};
    const std::string lower = Text::asciiLower(name);
    for (int i = 0; i < 12; ++i)
        if (lower == kMonths[i])
            return i + 1;
    return 13;
}

int number(const boost::smatch& match, int group) { return boost::lexical_cast<int>(match.str(group)); }

// Writes one description as a cookie for `url`; true when the store took it.
bool addAuthCookie(const CefString& url, CefRefPtr<CefDictionaryValue> description) {
    CefRefPtr<CefCookieManager> manager = CefCookieManager::GetGlobalManager();
    if (!manager)
        return false;
    CefCookie cookie;
    cookie.name = description->GetString("name");
    cookie.value = description->GetString("value");
    cookie.domain = description->GetString("domain");
    cookie.path = description->GetString("path");
    cookie.secure = description->GetBool("secure");
    cookie.httponly = description->GetBool("httpOnly");
    const std::string expires = description->GetString("expires").ToString();
    if (!expires.empty()) {
        if (std::optional<cef_time_t> time = createDateTime(expires)) {
            cookie.has_expires = true;
            cookie.expires = *time;
        }
    }
    if (manager->SetCookie(url, cookie))
        return true;
    // The value is a credential: only the cookie's name and where it was meant for are logged.
    VORLYN_LOG(Logging::Warning, "AuthCookiesManager")
        .setEventName(QStringLiteral("authCookieRefused"))
        .addMetadata(QStringLiteral("name"), toQString(cookie.name))
        .addMetadata(QStringLiteral("domain"), toQString(cookie.domain))
        .addMetadata(QStringLiteral("url"), toQString(url));
    return false;
}

// Writes the cookies of one page call on TID_IO and answers the renderer.
class AddAuthCookieTask : public CefTask {
public:
    AddAuthCookieTask(const CefString& url, CefRefPtr<CefListValue> cookies) : m_url(url), m_cookies(cookies) {}

    void Execute() override {
        bool status = true;
        const int count = static_cast<int>(m_cookies->GetSize());
        for (int i = 0; i < count; ++i) {
            CefRefPtr<CefDictionaryValue> description = m_cookies->GetDictionary(i);
            if (!description) {
                VORLYN_LOG(Logging::Error, "AuthCookiesManager")
                    .setEventName(QStringLiteral("authCookieNotAnObject"))
                    .addMetadata(QStringLiteral("index"), i);
                status = false;
                continue;
            }
            status = addAuthCookie(m_url, description) && status;
        }
        CefRefPtr<CefProcessMessage> reply =
            CefProcessMessage::Create("SetAuthCookiesComplete_AuthCookiesManagerProxy");
        reply->GetArgumentList()->SetBool(0, status);
        ProcessMessageRouter::instance().SendProcessMessage(PID_RENDERER, reply);
    }

private:
    const CefString m_url;
    const CefRefPtr<CefListValue> m_cookies;

    IMPLEMENT_REFCOUNTING(AddAuthCookieTask);
};

}  // namespace

std::optional<cef_time_t> createDateTime(const std::string& expires) {
    boost::smatch match;
    if (!boost::regex_match(expires, match, kExpiryPattern))
        return std::nullopt;
    try {
        const std::string monthText = match.str(4);
        const int month = std::isdigit(static_cast<unsigned char>(monthText[0])) ? boost::lexical_cast<int>(monthText)
                                                                                 : monthFromName(monthText);
        const int day = number(match, 3);
        const int year = number(match, 5);
        // Throws for a year, month or day out of range, and for a day the month does not have.
        const boost::gregorian::date date(static_cast<unsigned short>(year), static_cast<unsigned short>(month),
                                          static_cast<unsigned short>(day));
        cef_time_t time{};
        time.year = year;
        time.month = month;
        time.day_of_week = date.day_of_week().as_number();
        time.day_of_month = day;
        time.hour = number(match, 6);
        time.minute = number(match, 7);
        time.second = number(match, 8);
        time.millisecond = 0;
        return time;
    } catch (const boost::bad_lexical_cast& e) {
        VORLYN_LOG(Logging::Error, "AuthCookiesManager")
            .setEventName(QStringLiteral("badLexicalCastException"))
            .addMetadata(QStringLiteral("string"), QString::fromStdString(expires))
            .addMetadata(QStringLiteral("exception"), QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
        VORLYN_LOG(Logging::Error, "AuthCookiesManager")
            .setEventName(QStringLiteral("caughtStandardException"))
            .addMetadata(QStringLiteral("string"), QString::fromStdString(expires))
            .addMetadata(QStringLiteral("exception"), QString::fromUtf8(e.what()));
    } catch (...) {
        VORLYN_LOG(Logging::Error, "AuthCookiesManager")
            .setEventName(QStringLiteral("caughtException"))
            .addMetadata(QStringLiteral("string"), QString::fromStdString(expires));
    }
    return std::nullopt;
}

AuthCookiesManager::AuthCookiesManager() { ProcessMessageRouter::instance().RegisterMessageHandler(this); }

void AuthCookiesManager::declareMessageCallbacks() {
    registerMessageCallback(CefString("SetAuthCookies_AuthCookiesManager"), this, &AuthCookiesManager::setAuthCookies);
}

bool AuthCookiesManager::setAuthCookies(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message) {
    CefRefPtr<CefListValue> arguments = message ? message->GetArgumentList() : nullptr;
    if (!arguments || arguments->GetSize() != 2)
        return false;
    // A list of the wrong type reads as an empty one: nothing to write, and the page still hears.
    CefRefPtr<CefListValue> cookies = arguments->GetType(1) == VTYPE_LIST ? arguments->GetList(1)->Copy()
                                                                          : CefListValue::Create();
    CefPostTask(TID_IO, new AddAuthCookieTask(arguments->GetString(0), cookies));
    return true;
}

}  // namespace Vorlyn
