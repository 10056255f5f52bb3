// The expiry texts the page gives its authentication cookies, read as UTC dates: the forms that
// name a date, those that do not have the form (no record), and those that have it but name no
// real date (an ERROR record saying which conversion failed). None of them may give a date that
// is not the one written.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "net/AuthCookiesManager.h"
#include "support/RecordCatcher.h"

using namespace Vorlyn;

namespace {

std::string text(const std::optional<cef_time_t>& t) {
    if (!t)
        return "none";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d w%d %02d:%02d:%02d.%03d", t->year, t->month, t->day_of_month,
                  t->day_of_week, t->hour, t->minute, t->second, t->millisecond);
    return buffer;
}

TEST(CookieExpiry, TextsGiveTheirUtcDateOrNone) {
    const struct {
        const char* expires;
        const char* date;
        const char* event;  // the ERROR record's event name, "" for none
    } cases[] = {
        {"Wed, 09 Jun 2021 10:18:14 GMT", "2021-06-09 w3 10:18:14.000", ""},
        {"09 JUN 2021 10:18:14", "2021-06-09 w3 10:18:14.000", ""},
        {"9 Jun 2021 1:2:3", "2021-06-09 w3 01:02:03.000", ""},
        {"09 006 2021 10:00:00", "2021-06-09 w3 10:00:00.000", ""},
        {"Sun, 29 Feb 2032 23:59:59 GMT", "2032-02-29 w0 23:59:59.000", ""},
        // Hour, minute and second are taken as written.
        {"01 Jan 2030 99:99:99", "2030-01-01 w2 99:99:99.000", ""},
        {"31 Jun 2021 10:00:00", "none", "caughtStandardException"},
        {"29 Feb 2021 10:00:00", "none", "caughtStandardException"},
        {"09 Foo 2021 10:00:00", "none", "caughtStandardException"},
        {"09 013 2021 10:00:00", "none", "caughtStandardException"},
        {"09 0ab 2021 10:00:00", "none", "badLexicalCastException"},
        {"2021-06-09T10:18:14Z", "none", ""},
        {"Wed, 09 Jun 21 10:18:14 GMT", "none", ""},
        {"", "none", ""},
    };
    for (const auto& c : cases) {
        TestSupport::RecordCatcher records;
        EXPECT_EQ(text(createDateTime(c.expires)), c.date) << c.expires;
        const std::vector<Logging::OpEvent> logged = records.of(QStringLiteral("AuthCookiesManager"));
        if (*c.event == '\0') {
            EXPECT_TRUE(logged.empty()) << c.expires;
            continue;
        }
        ASSERT_EQ(logged.size(), 1u) << c.expires;
        EXPECT_EQ(logged[0].eventName(), QLatin1String(c.event)) << c.expires;
        EXPECT_EQ(logged[0].level(), Logging::Error) << c.expires;
        EXPECT_EQ(logged[0].metadata().value("string").toString(), QLatin1String(c.expires));
        EXPECT_FALSE(logged[0].metadata().value("exception").toString().isEmpty()) << c.expires;
    }
}

}  // namespace
