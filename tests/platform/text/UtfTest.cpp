// The conversions between UTF-8, UTF-16 and UTF-32 and their three ways with ill-formed input:
// the same ill-formed span is replaced by one U+FFFD, left out, or refuses the whole text.
#include <gtest/gtest.h>

#include "text/Utf.h"

namespace {

using Text::IllFormed;

// Fixes how many spans a faulty sequence makes. A cut sequence, an encoded surrogate and a value
// above U+10FFFF are one span each, whatever their length, while the overlong C0 AF makes two.
// Some literals are split, as in "\xFF" "b", because a hexadecimal escape would otherwise take the
// following letter as one more digit.
TEST(Utf, EachIllFormedSpanOfUtf8IsReplacedSkippedOrRefused) {
    struct Case {
        const char* name;
        std::string utf8;
        std::u16string replaced;  // U+FFFD per ill-formed span
        std::u16string skipped;
    } cases[] = {
        {"well formed, one to four bytes", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5", u"a\u00E9\u20AC\U0001F3B5",
         u"a\u00E9\u20AC\U0001F3B5"},
        {"NUL kept", std::string("a\0b", 3), std::u16string(u"a\0b", 3), std::u16string(u"a\0b", 3)},
        {"invalid lead byte", "a\xFF" "b", u"a\uFFFDb", u"ab"},
        {"stray continuation byte", "a\x80" "b", u"a\uFFFDb", u"ab"},
        {"truncated sequence, the next byte read afresh", "a\xE2\x82" "b", u"a\uFFFDb", u"ab"},
        {"truncated at the end", "ab\xF0\x9F\x8E", u"ab\uFFFD", u"ab"},
        {"overlong form: each byte a span", "\xC0\xAF" "x", u"\uFFFD\uFFFDx", u"x"},
        {"encoded surrogate", "\xED\xA0\x80" "y", u"\uFFFDy", u"y"},
        {"above U+10FFFF", "\xF4\x90\x80\x80" "z", u"\uFFFDz", u"z"},
    };
    for (const Case& c : cases) {
        // With no policy given, the conversion replaces.
        EXPECT_EQ(Text::utf8ToUtf16(c.utf8), c.replaced) << c.name;
        EXPECT_EQ(*Text::utf8ToUtf16(c.utf8, IllFormed::Skip), c.skipped) << c.name;
        // The two expected texts differ exactly when a U+FFFD was put in for a faulty span, so
        // equality marks the input that Refuse must accept.
        const bool wellFormed = c.replaced == c.skipped;
        EXPECT_EQ(Text::utf8ToUtf16(c.utf8, IllFormed::Refuse).has_value(), wellFormed) << c.name;
        // UTF-32 reads the same spans.
        EXPECT_EQ(Text::utf16ToUtf32(c.replaced), *Text::utf8ToUtf32(c.utf8, IllFormed::Replace)) << c.name;
    }
}

TEST(Utf, LoneSurrogatesAndNonCharactersOfUtf16AndUtf32FollowThePolicy) {
    struct Case {
        const char* name;
        std::u16string utf16;
        std::string replaced;
        std::string skipped;
    } cases[] = {
        {"pair outside the BMP", u"\U0001F3B5", "\xF0\x9F\x8E\xB5", "\xF0\x9F\x8E\xB5"},
        {"lone high surrogate", std::u16string{u'a', char16_t(0xD800), u'b'}, "a\xEF\xBF\xBD" "b", "ab"},
        {"lone low surrogate", std::u16string{char16_t(0xDC00)}, "\xEF\xBF\xBD", ""},
        {"high surrogate at the end", std::u16string{u'a', char16_t(0xDBFF)}, "a\xEF\xBF\xBD", "a"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text::utf16ToUtf8(c.utf16), c.replaced) << c.name;
        EXPECT_EQ(*Text::utf16ToUtf8(c.utf16, IllFormed::Skip), c.skipped) << c.name;
        // Refuse accepts only the surrogate pair, the one row in which replacing and skipping
        // agree.
        EXPECT_EQ(Text::utf16ToUtf8(c.utf16, IllFormed::Refuse).has_value(), c.replaced == c.skipped) << c.name;
    }
    // Needs a wchar_t of 32 bits. 0xD800 is a surrogate and 0x110000 is one past the last code
    // point. Though adjacent, they are two spans and give two U+FFFD.
    const std::wstring nonScalars{L'a', wchar_t(0xD800), wchar_t(0x110000), L'b'};
    EXPECT_EQ(Text::utf32ToUtf16(nonScalars), u"a\uFFFD\uFFFDb");
    EXPECT_EQ(*Text::utf32ToUtf8(nonScalars, IllFormed::Skip), "ab");
    EXPECT_FALSE(Text::utf32ToUtf8(nonScalars, IllFormed::Refuse));
    // Well-formed text passes the strictest policy: U+00E9 takes two bytes and U+1F3B5 four.
    EXPECT_EQ(*Text::utf32ToUtf8(L"\u00E9\U0001F3B5", IllFormed::Refuse), "\xC3\xA9\xF0\x9F\x8E\xB5");
}

}  // namespace
