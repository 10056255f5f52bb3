/*
 * Checks how WString converts between UTF-8 and wide text, and that its value survives a Boost
 * binary archive. The two conversion tests run tables of input and expected output in which
 * ill-formed input is dropped and the text around it is kept.
 */
#include <gtest/gtest.h>

#include <boost/archive/binary_iarchive.hpp>
#include <boost/archive/binary_oarchive.hpp>

#include <sstream>

#include "Util/src/StringImpl.h"

using Foundation::WString;

namespace {

// Hex escapes swallow every hex digit that follows, so "\x80" "b" is split to keep b a separate
// character. The NUL case passes a length of 3, because a plain literal would end at the NUL and
// hold only "a".
TEST(StringImpl, ConvertsUtf8AndSkipsWhatIsIllFormed) {
    const struct {
        const char* name;
        std::string utf8;
        std::wstring wide;
    } cases[] = {
        {"ascii", "Tarsek", L"Tarsek"},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5", L"\u00e9\u20ac\U0001F3B5"},
        {"stray continuation byte", "a\x80" "b", L"ab"},
        {"incomplete sequence before ascii", "a\xE2\x82" "b", L"ab"},
        {"incomplete sequence at the end", "ab\xF0\x9F\x8E", L"ab"},
        {"overlong form", "\xC0\xAF" "x", L"x"},
        {"encoded surrogate", "\xED\xA0\x80" "y", L"y"},
        {"above U+10FFFF", "\xF4\x90\x80\x80" "z", L"z"},
        {"invalid lead byte", "\xFF" "q", L"q"},
        {"embedded NUL kept", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WString(c.utf8).str(), c.wide) << c.name;
}

TEST(StringImpl, WritesUtf8AndSkipsCodesThatAreNoCharacters) {
    const struct {
        std::wstring wide;
        std::string utf8;
    } cases[] = {
        {L"\u00e9\u20ac\U0001F3B5", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5"},
        {std::wstring{L'a', wchar_t(0xD800), L'b'}, "ab"},
        {std::wstring{wchar_t(0x110000), L'c'}, "c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WString(c.wide).toUtf8(), c.utf8);
}

TEST(StringImpl, RoundTripsThroughABinaryArchive) {
    const WString original(std::wstring(L"caf\u00e9 \U0001F3B5"));
    std::stringstream buffer;
    {
        // The inner scope destroys the output archive before the buffer is read, so everything it
        // writes is in the stream by then.
        boost::archive::binary_oarchive out(buffer);
        out << original;
    }
    WString restored;
    boost::archive::binary_iarchive in(buffer);
    in >> restored;
    EXPECT_EQ(restored, original);
    // Equality with the original alone would also hold if both objects had lost the same
    // characters; this pins the text itself.
    EXPECT_TRUE(restored == std::wstring(L"caf\u00e9 \U0001F3B5"));
}

}  // namespace
