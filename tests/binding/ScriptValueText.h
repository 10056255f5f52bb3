#pragma once
// A script value written out for comparison in the bridge's tests: the number kinds the engine
// reports (i: int, u: unsigned, d: any other number, tested in that order), strings quoted, dates as
// their seconds since 1970, containers element by element; "none" for no value.

#include <cstdio>
#include <string>
#include <vector>

#include "platform/cef/cef_v8.h"

namespace Vorlyn::Fixture {

inline std::string describe(CefRefPtr<CefV8Value> v) {
    if (!v) return "none";
    if (v->IsUndefined()) return "undefined";
    if (v->IsNull()) return "null";
    if (v->IsBool()) return std::string("b:") + (v->GetBoolValue() ? "true" : "false");
    if (v->IsInt()) return "i:" + std::to_string(v->GetIntValue());
    if (v->IsUInt()) return "u:" + std::to_string(v->GetUIntValue());
    if (v->IsDouble()) {
        char text[32];
        std::snprintf(text, sizeof text, "%.17g", v->GetDoubleValue());
        return std::string("d:") + text;
    }
    if (v->IsString()) return "s:\"" + v->GetStringValue().ToString() + "\"";
    if (v->IsDate()) return "date:" + std::to_string(static_cast<long long>(v->GetDateValue().GetTimeT()));
    std::string out;
    if (v->IsArray()) {
        for (int i = 0; i < v->GetArrayLength(); ++i) out += (i ? "," : "") + describe(v->GetValue(i));
        return "[" + out + "]";
    }
    std::vector<CefString> keys;
    v->GetKeys(keys);
    for (size_t i = 0; i < keys.size(); ++i)
        out += (i ? "," : "") + keys[i].ToString() + ":" + describe(v->GetValue(keys[i]));
    return "{" + out + "}";
}

}  // namespace Vorlyn::Fixture
