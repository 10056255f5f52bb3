#pragma once
// A script context of this process for the tests of page objects: bind a module under a global
// name, run page code, read its result as text.

#include <gtest/gtest.h>

#include <string>

#include "binding/NativeApiObject.h"
#include "platform/cef/testing/cef_test_hooks.h"

namespace Vorlyn::Fixture {

class PageScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_context = CefTestCreateScriptContext();
        ASSERT_TRUE(m_context);
    }
    void TearDown() override {
        CefTestReleaseScriptContext(m_context);
        CefTestFreeCollectedObjects();
    }

    void bind(const char* name, Api::NativeApiObject* module) {
        CefRefPtr<CefV8Value> object = module->createJSObject(nullptr, nullptr, m_context);
        ASSERT_TRUE(object);
        m_context->GetGlobal()->SetValue(name, object, V8_PROPERTY_ATTRIBUTE_NONE);
    }

    // The code's result when it is a string; "threw: <message>" or "not a string" otherwise.
    std::string run(const std::string& code) {
        CefRefPtr<CefV8Value> value;
        CefRefPtr<CefV8Exception> exception;
        if (!m_context->Eval(code, value, exception))
            return "threw: " + (exception ? exception->GetMessage().ToString() : std::string());
        return value && value->IsString() ? value->GetStringValue().ToString() : "not a string";
    }

    CefRefPtr<CefV8Context> m_context;
};

}  // namespace Vorlyn::Fixture
