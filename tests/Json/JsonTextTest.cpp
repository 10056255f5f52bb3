// JSON text to documents and back: parse failures are logged and left to the caller, any depth
// parses without exhausting the stack, and documents are written compactly.
#include <gtest/gtest.h>

#include <string>

#include "Util/TempHomeAndLogLines.h"
#include "Json/JsonDocument.h"

using namespace Vorlyn;

namespace {

// One opening bracket per level, then as many closing ones: depth 2 gives "[[]]".
std::string nestedArrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonDocument, TextThatDoesNotParseIsLoggedWithTheParsersCode) {
    struct Case {
        const char* text;
        rapidjson::ParseErrorCode code;
    } cases[] = {
        {"", rapidjson::kParseErrorDocumentEmpty},
        {"{\"a\": ", rapidjson::kParseErrorValueInvalid},
        {"[1, 2", rapidjson::kParseErrorArrayMissCommaOrSquareBracket},
        {"{\"a\": 1} x", rapidjson::kParseErrorDocumentRootNotSingular},
        {"1e400", rapidjson::kParseErrorNumberTooBig},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so the single line expected below is that case's own.
        Fixture::LineCatcher log;
        rapidjson::Document document;
        JS::getDocument(c.text, document);
        EXPECT_TRUE(document.HasParseError()) << c.text;
        EXPECT_EQ(document.GetParseError(), c.code) << c.text;
        ASSERT_EQ(log.lines.size(), 1) << c.text;
        const QString line = log.lines.front();
        EXPECT_TRUE(line.contains(" E ProcessMessageUtil : getDocument : ")) << line.toStdString();
        // The code's number follows the text without a space: an empty text, code 1, is logged as
        // "Unable to parse JSON1".
        EXPECT_TRUE(line.contains("Unable to parse JSON" + QString::number(c.code))) << line.toStdString();
    }
}

TEST(JsonDocument, AnyNestingDepthParsesAndIsWrittenBackWithoutExhaustingTheStack) {
    // 600000 bytes. A parser or writer that called itself once per level would need 300000 nested
    // calls, so comparing the written text with the input covers both directions.
    const std::string deep = nestedArrays(300000);
    rapidjson::Document document;
    JS::getDocument(deep, document);
    ASSERT_FALSE(document.HasParseError());
    EXPECT_EQ(JS::documentToString(document), deep);
}

TEST(JsonDocument, DocumentsAreWrittenCompactlyAndNullAsNothing) {
    struct Case {
        const char* text;
        std::string written;
    } cases[] = {
        {"null", ""},
        {" { \"a\" : [ 1 , 2 ] } ", R"({"a":[1,2]})"},
        {R"({"s": "caf\u00e9\n", "n": -0.5, "big": 18446744073709551615, "e": {}, "l": [[], null, true]})",
         "{\"s\":\"caf\xC3\xA9\\n\",\"n\":-0.5,\"big\":18446744073709551615,\"e\":{},\"l\":[[],null,true]}"},
        {"\"top\"", R"("top")"},
    };
    for (const Case& c : cases) {
        rapidjson::Document document;
        JS::getDocument(c.text, document);
        ASSERT_FALSE(document.HasParseError()) << c.text;
        EXPECT_EQ(JS::documentToString(document), c.written) << c.text;
    }
}

// The cut falls at 200 bytes of the compact text, and the length given is that of the whole. The
// long text has 6 + 300 + 2 + 2 = 310 bytes. In the last case 6 + 193 = 199 bytes precede a
// two-byte character, which would end at byte 201, so the excerpt stops at 199 of 203.
TEST(JsonDocument, TheLogExcerptOfADocumentIsItsTextCutAndItsLength) {
    const std::string longText = std::string(R"({"t":")") + std::string(300, 'x') + "\xC3\xA9" + R"("})";
    const struct {
        std::string text;
        QString excerpt;
    } cases[] = {
        {"null", QString()},
        {R"({ "a" : [1, "\u00e9"] })", QString::fromUtf8("{\"a\":[1,\"\xC3\xA9\"]}")},
        {longText, QString::fromUtf8(longText.substr(0, 200).c_str()) + " ... (310 bytes)"},
        // A character across the cut is left out whole.
        {std::string(R"({"t":")") + std::string(193, 'x') + "\xC3\xA9" + R"("})",
         QStringLiteral("{\"t\":\"") + QString(193, QLatin1Char('x')) + " ... (203 bytes)"},
    };
    for (const auto& c : cases) {
        rapidjson::Document document;
        JS::getDocument(c.text, document);
        ASSERT_FALSE(document.HasParseError()) << c.text;
        EXPECT_EQ(JS::documentExcerpt(document), c.excerpt) << c.text;
    }
    // A document of any size: the excerpt's length is that of the whole compact text.
    std::string ones = "[";
    // Adds 2097152 bytes; with the opening bracket and the closing "1]" the text has 2097155. It
    // holds no spaces, so its size is also its compact length.
    for (int i = 0; i < (1 << 20); ++i)
        ones += "1,";
    ones += "1]";
    rapidjson::Document large;
    JS::getDocument(ones, large);
    ASSERT_FALSE(large.HasParseError());
    EXPECT_TRUE(JS::documentExcerpt(large).endsWith(QStringLiteral(" ... (%1 bytes)").arg(ones.size())));
}

}  // namespace
