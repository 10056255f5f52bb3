// A document's text: its charset, named by the server or the page itself, and its decoding.
#include <gtest/gtest.h>

#include "cef/engine/script/DocumentText.h"

namespace {

using cef_engine::decodeText;

TEST(DocumentText, CharsetsDecodeByTheirCodecAndUnknownOnesFallBackToUtf8Quietly) {
    const std::string latin1 = "caf\xE9";
    const std::string utf8 = "caf\xC3\xA9";
    struct Case {
        const char* charset;
        std::string bytes;
        QString text;
    } cases[] = {
        {"iso-8859-1", latin1, QStringLiteral("caf\u00E9")},
        {"ISO_8859-1", latin1, QStringLiteral("caf\u00E9")},
        {"\"Latin1\"", latin1, QStringLiteral("caf\u00E9")},
        {"windows-1252", "\x80", QStringLiteral("\u20AC")},
        {"Shift_JIS", "\x82\xA0", QStringLiteral("\u3042")},
        {"utf-16", std::string("a\0", 2), QStringLiteral("a")},
        {"UTF-16BE", std::string("\0a", 2), QStringLiteral("a")},
        {"", utf8, QStringLiteral("caf\u00E9")},
        // Names the toolkit has never heard of, and names it knows without having their codec
        // (its lookup would print a complaint for those): UTF-8, and not a word on standard error.
        {"bogus", utf8, QStringLiteral("caf\u00E9")},
        {"pt154", utf8, QStringLiteral("caf\u00E9")},
        {"cp51932", utf8, QStringLiteral("caf\u00E9")},
        {"utf-7,version=1", utf8, QStringLiteral("caf\u00E9")},
        {"\xFF\xFE", utf8, QStringLiteral("caf\u00E9")},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        const QString text = decodeText(c.bytes, c.charset);
        const std::string noise = testing::internal::GetCapturedStderr();
        EXPECT_EQ(text, c.text) << c.charset;
        EXPECT_EQ(noise, "") << c.charset;
    }
}

}  // namespace
