// Base types: strings, reference counting, times and command lines.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <thread>
#include <vector>

#include "cef/cef_command_line.h"
#include "cef/cef_string.h"
#include "cef/cef_time.h"

namespace {

// Each text is built from one encoding and read back in another, so every conversion is checked
// against the table and not just against its own inverse. The lengths of the last two rows are
// given by hand because a plain literal would stop at its NUL.
TEST(CefString, RoundTripsUtf8Utf16AndUtf32) {
    struct Case {
        std::string utf8;
        std::u16string utf16;
        std::wstring utf32;
    } cases[] = {
        {"", u"", L""},
        {"plain", u"plain", L"plain"},
        {"Ständchen – Teil 2", u"Ständchen – Teil 2", L"Ständchen – Teil 2"},
        {"\xF0\x9F\x8E\xB5 note", u"\U0001F3B5 note", L"\U0001F3B5 note"},  // outside the BMP
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3), std::wstring(L"a\0b", 3)},  // NUL kept
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CefString(c.utf8).ToString16(), c.utf16);
        EXPECT_EQ(CefString(c.utf16).ToString(), c.utf8);
        EXPECT_EQ(CefString(c.utf32).ToString16(), c.utf16);
        EXPECT_EQ(CefString(c.utf16).ToWString(), c.utf32);
        // The length counts UTF-16 code units, not bytes or characters: the musical note is four
        // bytes in UTF-8, one wchar_t and two units here, so with " note" it makes 7.
        EXPECT_EQ(CefString(c.utf8).length(), c.utf16.size());
    }
}

// The number of replacements matters as well as their presence. A sequence cut short, E2 82, gives
// one U+FFFD for both bytes, while the overlong C0 AF gives one for each, as neither byte can
// start a character. The literal "a\xFF" is split from "b" because the hex escape would otherwise
// take the b as another digit.
TEST(CefString, IllFormedInputBecomesReplacementCharacters) {
    struct Case {
        CefString in;
        std::u16string expected;
    } cases[] = {
        {CefString(std::string("a\xFF" "b")), u"a\uFFFDb"},           // invalid byte
        {CefString(std::string("a\xE2\x82")), u"a\uFFFD"},            // truncated sequence
        {CefString(std::string("\xC0\xAF")), u"\uFFFD\uFFFD"},        // overlong
        {CefString(std::wstring(1, wchar_t(0xD800))), u"\uFFFD"},     // surrogate as a code point
        {CefString(std::wstring(1, wchar_t(0x110000))), u"\uFFFD"},   // beyond Unicode
    };
    for (const Case& c : cases) EXPECT_EQ(c.in.ToString16(), c.expected);
    // A lone surrogate stays in the UTF-16 string but converts to U+FFFD.
    CefString lone(std::u16string(1, char16_t(0xDC00)));
    // The string keeps the single unit as it was given; only the conversions below replace it,
    // with EF BF BD being U+FFFD in UTF-8.
    EXPECT_EQ(lone.length(), 1u);
    EXPECT_EQ(lone.ToString(), "\xEF\xBF\xBD");
    EXPECT_EQ(lone.ToWString(), std::wstring(1, wchar_t(0xFFFD)));
}

// Byte E9 must become U+00E9. Read as UTF-8 it would be ill-formed, and widened as a signed char
// it would become U+FFE9.
TEST(CefString, FromAsciiWidensEachByte) {
    CefString s;
    s.FromASCII("a\xE9z");
    EXPECT_EQ(s.ToString16(), std::u16string(u"a\u00E9z"));
}

TEST(CefString, OrdersByCodeUnits) {
    // One wide character beyond the BMP is stored as the pair D800 DC00, so its first unit is
    // below E000 although its code point is above it.
    CefString nonBmp(std::wstring(1, wchar_t(0x10000)));
    CefString privateUse(std::wstring(1, wchar_t(0xE000)));
    EXPECT_TRUE(nonBmp < privateUse);  // the surrogate 0xD800 sorts below 0xE000
    // The map sorts by the string's own operator<, and each value is the place its key should
    // take. Sorting by code point would give 1, 2, 4, 3.
    std::map<CefString, int> keys{{"b", 2}, {"a", 1}, {privateUse, 4}, {nonBmp, 3}};
    std::vector<int> order;
    for (auto& kv : keys) order.push_back(kv.second);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(CefString("a").compare(CefString("b")), -1);
}

// Copies share their text; whatever happens to one (a new text, a clear, a move, its end) leaves
// every other with what it had, at every length, short text held in the object and longer shared.
TEST(CefString, EachCopyKeepsItsTextWhateverBecomesOfTheOthers) {
    // The lengths cover the empty string, both sides of 8 units and a text far longer, so that
    // each way of holding the text goes through the same steps.
    for (size_t length : {0, 1, 7, 8, 9, 300}) {
        std::u16string text;
        for (size_t i = 0; i < length; ++i) text.push_back(static_cast<char16_t>(u'a' + i % 26));
        CefString original(text);
        CefString copy = original;
        CefString assigned;
        assigned = original;
        CefString moved{CefString(original)};
        // A second name for the same object turns the next two assignments into a self-copy and a
        // self-move. An assignment that let go of its old text before taking the new one would
        // lose it here.
        CefString& same = assigned;
        assigned = same;  // assigned to itself, it keeps its text
        assigned = std::move(same);
        // From here on the sharers are changed one at a time; a write that went into the shared
        // text instead of leaving it would show up in assigned and moved below.
        original.FromString("replaced");
        copy.clear();
        {
            // This copy ends at the closing brace and gives up its share while moved still uses
            // the text.
            CefString ended = moved;
        }
        for (const CefString* s : {&assigned, &moved}) {
            EXPECT_EQ(s->ToString16(), text) << length;
            EXPECT_EQ(s->length(), length) << length;
            // The terminating NUL must be there at every length, the empty text included, since
            // c_str() is handed to code that looks for it.
            EXPECT_EQ(s->c_str()[length], u'\0') << length;
            EXPECT_EQ(*s, CefString(text)) << length;
        }
        EXPECT_EQ(original.ToString(), "replaced") << length;
        EXPECT_TRUE(copy.empty()) << length;
        EXPECT_EQ(copy.c_str()[0], u'\0') << length;
        CefString from = std::move(moved);
        // Reading a moved-from string is intended here: the class must leave it empty, where the
        // language alone would promise less.
        EXPECT_TRUE(moved.empty()) << length;
        EXPECT_EQ(from.ToString16(), text) << length;
    }
}

// Copies of one string made and dropped on several threads at once, as values posted between
// threads are: the text stays whole and goes once, when the last copy goes.
TEST(CefString, CopiesOnManyThreadsShareOneTextSafely) {
    // This string outlives the threads, which hold it by reference and are joined below, so the
    // count cannot reach zero while they run.
    const CefString text(std::string(100, 'x'));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&text] {
            std::vector<CefString> held;
            for (int i = 0; i < 20000; ++i) {
                held.push_back(text);
                // Dropping eight copies at a time mixes increments and decrements between the
                // threads. Each thread does so 2500 times in its 20000 rounds and ends holding
                // none.
                if (held.size() == 8) held.clear();
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(text.ToString(), std::string(100, 'x'));
}

// A client class sharing one count over two engine interfaces.
struct Left : public virtual CefBase {
    virtual int left() { return 1; }
};
// The base is virtual here and in Left, so a Both has a single CefBase and a single count. With
// plain inheritance it would hold two, and converting it to CefBase would be ambiguous.
struct Right : public virtual CefBase {
    virtual int right() { return 2; }
};
struct Both : public Left, public Right {
    explicit Both(bool* deleted) : deleted_(deleted) {}
    // Reports the deletion through the caller's flag, which must therefore outlive the object.
    ~Both() override { *deleted_ = true; }
    bool* deleted_;
    IMPLEMENT_REFCOUNTING(Both);
};

// The references go 1, 2, 3 as both, left and right are set, then back to 1 once left and both are
// cleared, so right alone keeps the object alive.
TEST(CefRefPtr, SharesOneCountAcrossAVirtualBaseLattice) {
    bool deleted = false;
    CefRefPtr<Both> both = new Both(&deleted);
    CefRefPtr<Left> left = both;
    // A reference can be taken from a raw pointer because the count lives in the object itself.
    CefRefPtr<Right> right = both.get();
    EXPECT_FALSE(both->HasOneRef());
    left = nullptr;
    both = nullptr;
    EXPECT_FALSE(deleted);
    EXPECT_TRUE(right->HasOneRef());
    CefRefPtr<Right> moved = std::move(right);
    EXPECT_FALSE(right);
    EXPECT_EQ(moved->right(), 2);
    // Only one reference is left at this point, so an assignment that released before it added
    // would delete the object.
    CefRefPtr<Right>& same = moved;
    moved = same;  // self-assignment keeps the object
    EXPECT_FALSE(deleted);
    moved = nullptr;
    EXPECT_TRUE(deleted);
}

// Months count from 1 and weekdays from 0 for Sunday: time 0 was a Thursday, hence 4. The last row
// checks a time before 1970, where the division into days must round down.
TEST(CefTime, ConvertsToAndFromTimeT) {
    struct Case {
        time_t t;
        int year, month, dow, day, hour, minute, second;
    } cases[] = {
        {0, 1970, 1, 4, 1, 0, 0, 0},
        {951782400, 2000, 2, 2, 29, 0, 0, 0},           // leap day
        {1893456000, 2030, 1, 2, 1, 0, 0, 0},          // a cookie expiry far ahead
        {-86400, 1969, 12, 3, 31, 0, 0, 0},
    };
    for (const Case& c : cases) {
        CefTime t(c.t);
        EXPECT_EQ(t.year, c.year);
        EXPECT_EQ(t.month, c.month);
        EXPECT_EQ(t.day_of_week, c.dow);
        EXPECT_EQ(t.day_of_month, c.day);
        EXPECT_EQ(t.GetTimeT(), c.t);
    }
}

TEST(CefTime, NormalisesOutOfRangeFields) {
    CefTime t;
    // The excess carries upwards: 70 seconds are 1 minute 10, the 62 minutes then 1 hour 2, the 26
    // hours then 1 day 2, and the day after 31 December is 1 January 2014.
    t.year = 2013, t.month = 12, t.day_of_month = 31, t.hour = 25, t.minute = 61, t.second = 70;
    CefTime expected;
    expected.year = 2014, expected.month = 1, expected.day_of_month = 1, expected.hour = 2, expected.minute = 2,
    expected.second = 10;
    EXPECT_EQ(t.GetTimeT(), expected.GetTimeT());
    // One and a half seconds is exact in binary, so the milliseconds and the way back need no
    // tolerance.
    t.SetDoubleT(1.5);
    EXPECT_EQ(t.millisecond, 500);
    EXPECT_DOUBLE_EQ(t.GetDoubleT(), 1.5);
}

// A cookie's lifetime or a date from a server may lie beyond what a time holds: it becomes the
// earliest or the latest time, never an overflow.
TEST(CefTime, TimesBeyondTheRangeBecomeTheEarliestOrLatestTime) {
    constexpr long long kLatest = std::numeric_limits<long long>::max();
    constexpr long long kEarliest = std::numeric_limits<long long>::min();
    CefTime latestFields;
    latestFields.SetMillisecondsT(kLatest);
    CefTime earliestFields;
    earliestFields.SetMillisecondsT(kEarliest);
    // The lambdas in the table build times that no constructor gives directly; ms is the value
    // each must end at. NaN is neither early nor late and becomes 0.
    struct Case {
        const char* name;
        CefTime time;
        long long ms;
    } cases[] = {
        {"latest seconds", CefTime(std::numeric_limits<time_t>::max()), kLatest},
        {"earliest seconds", CefTime(std::numeric_limits<time_t>::min()), kEarliest},
        {"latest milliseconds", latestFields, kLatest},
        {"earliest milliseconds", earliestFields, kEarliest},
        {"year of the largest int", [] {
             CefTime t;
             t.year = std::numeric_limits<int>::max(), t.month = 12, t.day_of_month = 31;
             return t;
         }(), kLatest},
        {"every field at its most", [] {
             CefTime t;
             t.year = t.month = t.day_of_month = t.hour = t.minute = t.second = t.millisecond = std::numeric_limits<int>::max();
             return t;
         }(), kLatest},
        {"every field at its least", [] {
             CefTime t;
             t.year = t.month = t.day_of_month = t.hour = t.minute = t.second = t.millisecond = std::numeric_limits<int>::min();
             return t;
         }(), kEarliest},
        {"seconds of 1e300", [] {
             CefTime t;
             t.SetDoubleT(1e300);
             return t;
         }(), kLatest},
        {"seconds of -infinity", [] {
             CefTime t;
             t.SetDoubleT(-std::numeric_limits<double>::infinity());
             return t;
         }(), kEarliest},
        {"seconds of NaN", [] {
             CefTime t;
             t.SetDoubleT(std::nan(""));
             return t;
         }(), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.time.GetMillisecondsT(), c.ms) << c.name;
        // What the milliseconds give as seconds and fields reads back the same.
        CefTime again(c.time.GetTimeT());
        // The comparison is in whole seconds, because GetTimeT() drops the milliseconds that the
        // limits carry.
        EXPECT_EQ(again.GetTimeT(), c.time.GetTimeT()) << c.name;
    }
    // This is the year that the largest count of milliseconds in 64 bits falls in, counted from
    // 1970.
    EXPECT_EQ(latestFields.year, 292278994);
    // The largest time_t is a count of seconds a thousand times beyond the range, so it comes back
    // as the limit in milliseconds divided by 1000.
    EXPECT_EQ(CefTime(std::numeric_limits<time_t>::max()).GetTimeT(), kLatest / 1000);
}

TEST(CefCommandLine, ParsesSwitchesAndArgumentsAndWritesThemBack) {
    const char* argv[] = {"/usr/bin/tarsek-music", "--type=renderer", "--disable-gpu", "file.mp3", "--",
                          "--not-a-switch"};
    CefRefPtr<CefCommandLine> cmd = CefCommandLine::CreateCommandLine();
    // The count must match the six entries of argv above.
    cmd->InitFromArgv(6, argv);
    EXPECT_EQ(cmd->GetProgram().ToString(), "/usr/bin/tarsek-music");
    EXPECT_EQ(cmd->GetSwitchValue("type").ToString(), "renderer");
    EXPECT_TRUE(cmd->HasSwitch("disable-gpu"));
    // Everything after a bare "--" is an argument, even when it looks like a switch, and the "--"
    // itself is not counted, which leaves two arguments.
    EXPECT_FALSE(cmd->HasSwitch("not-a-switch"));
    CefCommandLine::ArgumentList args;
    cmd->GetArguments(args);
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(args[1].ToString(), "--not-a-switch");
    cmd->AppendSwitchWithValue("lang", "en US");
    // The appended switch goes to the end, after the arguments, and is quoted as a whole because
    // its value holds a space.
    EXPECT_EQ(cmd->GetCommandLineString().ToString(),
              "/usr/bin/tarsek-music --type=renderer --disable-gpu file.mp3 --not-a-switch \"--lang=en US\"");
    // The copy must have a list of its own: the argument added to it may not appear in the
    // original, so the two sizes differ by one.
    CefRefPtr<CefCommandLine> copy = cmd->Copy();
    copy->AppendArgument("more");
    std::vector<CefString> a, b;
    cmd->GetArgv(a);
    copy->GetArgv(b);
    EXPECT_EQ(a.size() + 1, b.size());
}

}  // namespace
