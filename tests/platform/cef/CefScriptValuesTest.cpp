// Script values in a script context of this process: text crossing into script unit for unit.
#include <gtest/gtest.h>

#include <string>

#include "platform/cef/cef_test_hooks.h"

namespace {

class InProcessScript : public ::testing::Test {
protected:
    void SetUp() override { m_context = CefTestCreateScriptContext(); }
    void TearDown() override {
        if (m_context) CefTestReleaseScriptContext(m_context);
        CefTestFreeCollectedObjects();
    }

    std::string eval(const std::string& code) {
        CefRefPtr<CefV8Value> value;
        CefRefPtr<CefV8Exception> exception;
        if (!m_context->Eval(code, value, exception)) return "threw " + exception->GetMessage().ToString();
        return value->IsString() ? value->GetStringValue().ToString() : "not a string";
    }

    CefRefPtr<CefV8Context> m_context;
};

TEST_F(InProcessScript, TextReachesTheScriptUnitForUnit) {
    struct Case {
        const char* what;
        std::u16string text;
        std::string seen;  // the script's char codes, in hexadecimal
    } cases[] = {
        {"a leading U+FEFF is text, not a byte-order mark", u"\uFEFFab", "feff 61 62"},
        {"so is a leading U+FFFE", u"\uFFFEab", "fffe 61 62"},
        {"a lone surrogate", u"a\xD800", "61 d800"},
    };
    for (const Case& c : cases) {
        m_context->GetGlobal()->SetValue("t", CefV8Value::CreateString(CefString(c.text)), V8_PROPERTY_ATTRIBUTE_NONE);
        EXPECT_EQ(eval("Array.prototype.map.call(t, function (c) { return c.charCodeAt(0).toString(16); }).join(' ')"),
                  c.seen)
            << c.what;
    }
}

}  // namespace
