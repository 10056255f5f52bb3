#pragma once
// A script context of this process for the tests of script values and page objects: values made
// in it, page code run in it, its result read as text.

#include <gtest/gtest.h>

#include <string>

#include "platform/cef/cef_test_hooks.h"
#include "platform/cef/cef_v8.h"

namespace StationsTest {

class ScriptContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_context = CefTestCreateScriptContext();
        ASSERT_TRUE(m_context);
    }
    void TearDown() override {
        CefTestReleaseScriptContext(m_context);
        CefTestFreeCollectedObjects();
    }

    // The code's result as text: a string as it is, anything else through JSON.stringify;
    // "threw: <message>" when it throws.
    static std::string run(CefRefPtr<CefV8Context> context, const std::string& code) {
        CefRefPtr<CefV8Value> value;
        CefRefPtr<CefV8Exception> exception;
        if (!context->Eval("(function () { var r = (" + code + "); return typeof r === 'string' ? r : "
                           "r === undefined ? 'undefined' : JSON.stringify(r); })()",
                           value, exception))
            return "threw: " + (exception ? exception->GetMessage().ToString() : std::string());
        return value && value->IsString() ? value->GetStringValue().ToString() : "(not a string)";
    }
    std::string run(const std::string& code) { return run(m_context, code); }
    void setGlobal(const char* name, CefRefPtr<CefV8Value> value) {
        m_context->GetGlobal()->SetValue(name, value ? value : CefV8Value::CreateNull(), V8_PROPERTY_ATTRIBUTE_NONE);
    }

    CefRefPtr<CefV8Context> m_context;
};

}  // namespace StationsTest
