// The ASCII helpers of protocol text: case, blanks, and host names under a domain.
#include <gtest/gtest.h>

#include "text/Ascii.h"

namespace {

TEST(Ascii, LowerCaseAndComparisonTouchOnlyAscii) {
    EXPECT_EQ(Text::asciiLower("Content-Type: TEXT/Html"), "content-type: text/html");
    EXPECT_EQ(Text::asciiLower("\xC3\x89T\xC3\x89"), "\xC3\x89t\xC3\x89");  // the bytes of É stay
    EXPECT_TRUE(Text::equalsIgnoringAsciiCase("Set-Cookie", "set-cookie"));
    // A text that merely begins with the other is not equal to it.
    EXPECT_FALSE(Text::equalsIgnoringAsciiCase("Set-Cookie", "set-cookies"));
}

TEST(Ascii, TrimmingTakesTheGivenBlanksFromBothEnds) {
    EXPECT_EQ(Text::trimmed("  \tvalue \r\n"), "value");
    EXPECT_EQ(Text::trimmed(" \t "), "");
    // A second argument replaces the default set of blanks, so here only quotes are taken.
    EXPECT_EQ(Text::trimmed("\"utf-8\"", "\""), "utf-8");
    EXPECT_EQ(Text::trimmed(" a b "), "a b");  // inner blanks stay
}

// A host matches if it equals the domain or ends in a dot and the domain. "nottarsek.com" ends in
// the right letters, but a 't' stands where the dot must be. The relation runs one way only, and
// an empty domain has no hosts under it.
TEST(Ascii, AHostIsUnderADomainOnlyAtALabelBoundary) {
    struct Case {
        const char* host;
        const char* domain;
        bool under;
    } cases[] = {
        {"tarsek.com", "tarsek.com", true},
        {"music.tarsek.com", "tarsek.com", true},
        {"a.b.tarsek.com", "tarsek.com", true},
        {"nottarsek.com", "tarsek.com", false},
        {"tarsek.com", "music.tarsek.com", false},
        {"tarsek.com.evil", "tarsek.com", false},
        {"music.tarsek.com", "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(Text::isSameOrSubdomain(c.host, c.domain), c.under) << c.host << " " << c.domain;
}

}  // namespace
