// Which top-level URLs may have the page's native API: the web application, or a sign-in page,
// on an https host of the store's domain.
#include <gtest/gtest.h>

#include <QString>

#include "Util/src/Globalization.h"
#include "bridge/NativeBindingManager.h"

using Vorlyn::Api::NativeBindingManager;

namespace {

// Starts with a slash because the tests append it directly to a host or a port.
const std::string kPath = "/gp/tonvik/cloud/mp3/webapp";

// Takes the hosts from the program's own built-in production list, so a host added there is
// checked here without a change. They are wide strings and are converted to UTF-8 to build the
// URL.
TEST(TrustedUrl, TheWebApplicationOnEveryStoreHostIsTrusted) {
    for (const std::wstring& host : Vorlyn::Globalization::ServiceHosts::builtIn().production) {
        const std::string url = "https://" + QString::fromStdWString(host).toStdString() + kPath;
        EXPECT_TRUE(NativeBindingManager::urlIsTrusted(url)) << url;
    }
}

// Each row changes one part of a URL. A port is accepted for the web application but not for a
// sign-in page, and a colon without digits is refused. Labels before the store's name are
// optional: "ab.cd." passes, while "w." is too short and "1a." starts with a digit. More path may
// follow the web application's, but nothing may precede it, and the sign-in folder counts only
// with its closing slash.
TEST(TrustedUrl, TheWholeUrlDecidesLetterCaseAside) {
    struct Case {
        const char* what;
        std::string url;
        bool trusted;
    } cases[] = {
        {"the web application", "https://www.tarsek.com" + kPath, true},
        {"with a query and more path", "https://www.tarsek.co.uk" + kPath + "/library?view=albums#top", true},
        {"a path that only begins like the web application's", "https://www.tarsek.com/gp/tonvik/cloud/mp3/web",
         false},
        {"the web application's path further down", "https://www.tarsek.com/en" + kPath, false},
        {"over http", "http://www.tarsek.com" + kPath, false},
        {"upper-case host", "https://WWW.TARSEK.DE" + kPath, true},
        {"upper-case scheme and path", "HTTPS://www.tarsek.fr/GP/TONVIK/CLOUD/MP3/WEBAPP", true},
        {"the web application with a port", "https://www.tarsek.com:8443" + kPath, true},
        {"an empty port", "https://www.tarsek.com:" + kPath, false},
        {"a sign-in page", "https://www.tarsek.co.jp/ap/signin?return=1", true},
        {"a sign-in page with a port", "https://www.tarsek.com:8443/ap/signin", false},
        {"the sign-in folder itself", "https://www.tarsek.com/ap/", true},
        {"a sign-in path without its slash", "https://www.tarsek.com/ap", false},
        {"a sign-in page over http", "http://www.tarsek.es/ap/signin", false},
        {"no label before the store's name", "https://tarsek.it" + kPath, true},
        {"labels of two characters", "https://ab.cd.tarsek.com" + kPath, true},
        {"a one-letter label", "https://w.tarsek.com" + kPath, false},
        {"a label that starts with a digit", "https://1a.tarsek.com" + kPath, false},
        {"another suffix", "https://www.tarsek.org" + kPath, false},
        {"another domain", "https://www.tarsekmusic.com" + kPath, false},
        {"the store's name inside another domain", "https://www.tarsek.com.example.net" + kPath, false},
        {"a user name before the host", "https://guest@www.tarsek.com" + kPath, false},
        {"nothing", "", false},
    };
    // All rows share this one expectation, so the row's description and URL are printed to tell
    // which failed; the remaining rows still run.
    for (const Case& c : cases) EXPECT_EQ(NativeBindingManager::urlIsTrusted(c.url), c.trusted) << c.what << ": " << c.url;
}

}  // namespace
