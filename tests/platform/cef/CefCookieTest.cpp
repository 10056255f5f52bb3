// The cookie store against what a server, a page or a damaged file can hand it: lifetimes
// beyond any time, dates of every form, and lines of the stored file that are no cookie.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>

#include "cef/testing/cef_test_hooks.h"
#include "cef/engine/network/CookieFile.h"
#include "cef/engine/network/CookieStore.h"
#include "cef/engine/network/HttpDate.h"

using namespace cef_engine;

namespace {

// The latest time a cookie can expire at.
time_t latest() { return CefTime(std::numeric_limits<time_t>::max()).GetTimeT(); }

// Goes through CefTime as latest() does, so both sides of a comparison are limited and rounded
// alike.
time_t expiryOf(const CefCookie& c) { return CefTime(c.expires).GetTimeT(); }

// The store's cookies named `name`, from every URL.
std::vector<CefCookie> named(const std::string& name) {
    std::vector<CefCookie> out;
    for (const CefCookie& c : CookieStore::instance().cookies(std::string(), true))
        if (c.name.ToString() == name) out.push_back(c);
    return out;
}

// A folder of its own for one test, removed with what it holds.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp writes the folder's name over the X's, so the pattern must be a writable array.
        // When it fails the path stays empty, which the test checks before using it.
        char pattern[] = "/tmp/tarsek-cookies-XXXXXX";
        path_ = mkdtemp(pattern) ? pattern : "";
    }
    ~TempFolder() {
        // rmdir removes only an empty folder, so the files go first. Removing one that does not
        // exist just fails and does no harm.
        std::remove((path_ + "/Cookies").c_str());
        std::remove((path_ + "/Cookies.new").c_str());
        rmdir(path_.c_str());
    }
    // A copy would remove the same folder a second time, or while the other still uses it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Gives an empty string when the file cannot be opened.
std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A server's Set-Cookie and a page's document.cookie take the same path into the store.
TEST(CefCookies, LifetimesBeyondWhatATimeHoldsExpireAtTheLatestTime) {
    CookieStore& store = CookieStore::instance();
    // The store is one for the whole process, so the test empties it before it starts and again
    // when it ends.
    store.clear();
    const time_t now = time(nullptr);
    // A lifetime counts from now, so even 9223372036854775 seconds, the latest time itself, goes
    // past the limit once added. Zero or less removes the cookie whatever the size of the number,
    // while a value that is no number is ignored and leaves a cookie without an expiry. When both
    // attributes are given, Max-Age wins over Expires.
    struct Case {
        const char* line;
        bool kept;
        bool expires;
        time_t at;  // when `expires`; 0 for about an hour from now
    } cases[] = {
        {"a=1; Max-Age=9223372036854775807", true, true, latest()},
        {"a=1; Max-Age=99999999999999999999999999", true, true, latest()},
        {"a=1; Max-Age=9223372036854775", true, true, latest()},
        {"a=1; Expires=Wed, 09 Jun 99999999999 10:18:14 GMT", true, true, latest()},
        {"a=1; Expires=Wed, 09 Jun 2147483647 10:18:14 GMT", true, true, latest()},
        {"a=1; Max-Age=3600", true, true, 0},
        {"a=1; Max-Age=3600; Expires=Wed, 09 Jun 99999999999 10:18:14 GMT", true, true, 0},
        {"a=1; Max-Age=0", false, false, 0},
        {"a=1; Max-Age=-1", false, false, 0},
        {"a=1; Max-Age=-9223372036854775808", false, false, 0},
        {"a=1; Max-Age=-99999999999999999999999999", false, false, 0},
        {"a=1; Max-Age=soon", true, false, 0},
        {"a=1; Max-Age=12x", true, false, 0},
        {"a=1; Max-Age=", true, false, 0},
    };
    for (const Case& c : cases) {
        // The older cookie gives the lines with no lifetime something to remove, and makes the
        // others prove that they replace its value and do not add a second cookie.
        store.storeFromHeader("https://www.tarsek.com/", "a=stale");
        store.storeFromHeader("https://www.tarsek.com/", c.line);
        std::vector<CefCookie> found = named("a");
        ASSERT_EQ(found.size(), c.kept ? 1u : 0u) << c.line;
        // Nothing was found in this case, so found[0] below must not be reached.
        if (!c.kept) continue;
        EXPECT_EQ(found[0].value.ToString(), "1") << c.line;
        EXPECT_EQ(found[0].has_expires, c.expires) << c.line;
        if (!c.expires) continue;
        // The exact time is known only for the limit. An hour's lifetime is compared with the
        // clock read before the loop, with a minute to spare for a slow run.
        if (c.at)
            EXPECT_EQ(expiryOf(found[0]), c.at) << c.line;
        else
            EXPECT_NEAR(double(expiryOf(found[0]) - now), 3600.0, 60.0) << c.line;
    }
    store.clear();
}

// The first three rows are the same moment in three forms, the second with a two-digit year. Case,
// weekday and zone may vary or be left out, as in the fourth. A year too large to hold becomes the
// latest time, but a day, hour, minute or second out of range makes the whole date no date.
TEST(CefCookies, HttpDatesReadEveryFormAndRefuseWhatIsNoDate) {
    struct Case {
        const char* text;
        std::optional<time_t> time;
    } cases[] = {
        {"Wed, 09 Jun 2021 10:18:14 GMT", 1623233894},
        {"Wednesday, 09-Jun-21 10:18:14 GMT", 1623233894},
        {"Wed Jun  9 10:18:14 2021", 1623233894},
        {"09 jun 1999 23:59:59", 928972799},
        {"Thu, 01 Jan 1970 00:00:01 GMT", 1},
        {"Fri, 31 Dec 9999 23:59:59 GMT", 253402300799},
        {"Wed, 09 Jun 99999999999999999999 10:18:14 GMT", latest()},
        {"Wed, 09 Jun 1600 10:18:14 GMT", std::nullopt},
        {"Wed, 32 Jun 2021 10:18:14 GMT", std::nullopt},
        {"Wed, 00 Jun 2021 10:18:14 GMT", std::nullopt},
        {"Wed, 09 Jun 2021 24:00:00 GMT", std::nullopt},
        {"Wed, 09 Jun 2021 10:60:00 GMT", std::nullopt},
        {"Wed, 09 Jun 2021 10:18:99999999999 GMT", std::nullopt},
        {"Wed, 09 Jun 2021 100:18:14 GMT", std::nullopt},
        {"Wed, 09 Jun 2021 10:18 GMT", std::nullopt},
        {"Wed, 09 2021 10:18:14 GMT", std::nullopt},
        {"Wed, 09 Jun 10:18:14 GMT", std::nullopt},
        {"Wed, 09 Jun 2021 GMT", std::nullopt},
        {"", std::nullopt},
        {"tomorrow", std::nullopt},
    };
    // Comparing optionals keeps a refused date apart from any time, even 0.
    for (const Case& c : cases) EXPECT_EQ(parseHttpDate(c.text), c.time) << c.text;
}

TEST(CefCookies, TheStoredFileKeepsItsCookiesAndRefusesLinesThatAreNoCookie) {
    TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    // Nine fields parted by tabs, among them the domain first, the path third, the expiry seventh,
    // then the name and the value. It is kept in a variable because the file written back must
    // begin with exactly these bytes.
    const std::string good = "www.tarsek.com\t1\t/\t1\t0\t1600000000\t4102444800\tgood\tv\n";
    {
        // The stream lives in a block of its own so that the text is flushed and the file closed
        // before the store opens it. Of the twelve lines four are cookies: times too large or too
        // small are brought into range and an empty value is allowed. The other eight have a field
        // that is empty, of the wrong form, missing or one too many.
        std::ofstream out(folder.path() + "/Cookies");
        out << good                                                                           //
            << "www.tarsek.com\t1\t/\t1\t0\t1600000000\t99999999999999999999999\tforever\tv\n"  //
            << "www.tarsek.com\t1\t/\t1\t0\t-99999999999999999999999\t4102444800\tancient\tv\n"  //
            << "www.tarsek.com\t1\t/\t0\t0\t1600000000\t4102444800\tnovalue\t\n"                 //
            << "www.tarsek.com\t1\t\t1\t0\t1600000000\t4102444800\temptypath\tv\n"               //
            << "www.tarsek.com\t1\tapp\t1\t0\t1600000000\t4102444800\trelativepath\tv\n"         //
            << "\t1\t/\t1\t0\t1600000000\t4102444800\tnodomain\tv\n"                             //
            << "www.tarsek.com\t2\t/\t1\t0\t1600000000\t4102444800\tbadflag\tv\n"                //
            << "www.tarsek.com\t1\t/\t1\t0\tlater\t4102444800\tbadtime\tv\n"                     //
            << "www.tarsek.com\t1\t/\t1\t0\t1600000000\t4102444800\tbad name\tv\n"               //
            << "www.tarsek.com\t1\t/\t1\t0\t1600000000\t4102444800\n"                            //
            << "www.tarsek.com\t1\t/\t1\t0\t1600000000\t4102444800\textra\tv\tx\n";
    }
    CookieStore& store = CookieStore::instance();
    store.open(folder.path());
    // The cookies come in the order of the file, even the one with the earliest time, and the
    // empty value keeps its equals sign. Their path "/" covers /app/x.
    EXPECT_EQ(store.cookieHeader("https://www.tarsek.com/app/x", true), "good=v; forever=v; ancient=v; novalue=");
    ASSERT_EQ(named("forever").size(), 1u);
    // The expiry of 23 digits was limited to the latest time, not refused or wrapped round.
    EXPECT_EQ(expiryOf(named("forever")[0]), latest());
    int logged = 0;
    // The message names this test's own folder, so exactly one line can be asked for however much
    // else the log holds.
    for (const std::string& line : CefTestEngineLog())
        if (line.find("8 malformed lines of " + folder.path() + "/Cookies skipped") != std::string::npos) ++logged;
    EXPECT_EQ(logged, 1);

    // Written back, the file holds the cookies it was read with, and reads back the same.
    ASSERT_TRUE(store.flush());
    const std::string written = fileText(folder.path() + "/Cookies");
    EXPECT_EQ(written.substr(0, good.size()), good);
    // Starts at a value no count can have, so the 0 checked below must have been set by the
    // reader.
    int malformed = -1;
    std::vector<StoredCookie> again = readCookieFile(written, &malformed);
    EXPECT_EQ(malformed, 0);
    EXPECT_EQ(again.size(), 4u);
    // Writing the cookies once more gives the same bytes: times brought into range at the first
    // reading do not change again.
    EXPECT_EQ(writeCookieFile(again), written);
    // Runs before folder is destroyed at the end of the scope, so the store is emptied while its
    // folder still exists.
    store.clear();
}

}  // namespace
