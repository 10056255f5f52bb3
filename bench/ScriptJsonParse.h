#pragma once
// The reference the page bridge's value benches run beside: the script engine's own JSON.parse
// reading a text in the bench's context, one parse per iteration, with the bytes it read.

#include <benchmark/benchmark.h>

#include <string>

#include "platform/cef/cef_v8.h"

inline void measureScriptJsonParse(benchmark::State& state, CefRefPtr<CefV8Context> context, const std::string& text) {
    CefRefPtr<CefV8Value> parse;
    CefRefPtr<CefV8Exception> exception;
    context->Eval("JSON.parse", parse, exception);
    const CefV8ValueList arguments{CefV8Value::CreateString(text)};
    for (auto _ : state) {
        CefRefPtr<CefV8Value> value = parse->ExecuteFunction(nullptr, arguments);
        if (!value || !value->IsObject()) state.SkipWithError("JSON.parse refused the text");
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
