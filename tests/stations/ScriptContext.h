#pragma once
// The page-object tests' script context (the bridge's own fixture) with results of any kind read
// as text, and values put on the global object.

#include <string>

#include "support/PageScriptFixture.h"

namespace StationsTest {

class ScriptContextTest : public Vorlyn::Fixture::PageScriptTest {
protected:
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
};

}  // namespace StationsTest
