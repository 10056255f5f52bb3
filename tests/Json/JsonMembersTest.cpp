// Member lookups on values of any kind: an answer that is not the object it should be, or whose
// member has another type, gives no member rather than the library's assertion.

#include <gtest/gtest.h>

#include <string>

#include "Json/JsonDocument.h"
#include "Json/JsonMembers.h"

namespace Vorlyn {
namespace {

struct Case {
    const char* json;
    bool found;
    bool text;
};

TEST(JsonMembersTest, OnlyAnObjectsMemberIsFoundAndOnlyAStringIsText) {
    const Case cases[] = {
        {R"({"key":"value"})", true, true},
        {R"({"key":7})", true, false},
        {R"({"key":null})", true, false},
        {R"({"other":"value"})", false, false},
        {R"(["key","value"])", false, false},
        {R"("key")", false, false},
        {"7", false, false},
        {"null", false, false},
    };
    for (const Case& c : cases) {
        rapidjson::Document document;
        JS::getDocument(c.json, document);
        ASSERT_FALSE(document.HasParseError()) << c.json;
        EXPECT_EQ(JS::findMember(document, "key") != nullptr, c.found) << c.json;
        EXPECT_EQ(JS::textMember(document, "key") != nullptr, c.text) << c.json;
        EXPECT_EQ(JS::stringMember(document, "key"), c.text ? Foundation::WString(L"value") : Foundation::WString())
            << c.json;
    }
}

}  // namespace
}  // namespace Vorlyn
