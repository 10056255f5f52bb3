#pragma once
// The reference the page bridge's value benches run beside: the script engine's own JSON.parse
// reading a text in the bench's context. Each iteration runs the bench's own conversion and then
// JSON.parse once, so that both meet the same load of a shared machine, and keeps the median
// milliseconds of each in the counters "ours_ms" and "json_parse_ms"; the iteration's manual time
// is ours.

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "RatioReporter.h"
#include "platform/cef/testing/cef_test_hooks.h"
#include "platform/cef/cef_v8.h"

// `ours` answers false when its conversion failed.
inline void measureBesideJsonParse(benchmark::State& state, CefRefPtr<CefV8Context> context, const std::string& text,
                                   const std::function<bool()>& ours) {
    using Clock = std::chrono::steady_clock;
    CefRefPtr<CefV8Value> parse;
    CefRefPtr<CefV8Exception> exception;
    context->Eval("JSON.parse", parse, exception);
    const CefV8ValueList arguments{CefV8Value::CreateString(text)};
    std::vector<double> oursMs, parseMs;
    const auto timed = [](std::vector<double>& times, const std::function<bool()>& run) {
        const Clock::time_point start = Clock::now();
        const bool done = run();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        // As the renderer does between tasks: what the script engine collected goes.
        CefTestFreeCollectedObjects();
        return done;
    };
    for (auto _ : state) {
        if (!timed(oursMs, ours)) {
            state.SkipWithError("our conversion failed");
            break;
        }
        if (!timed(parseMs, [&] {
                CefRefPtr<CefV8Value> value = parse->ExecuteFunction(nullptr, arguments);
                return value && value->IsObject();
            })) {
            state.SkipWithError("JSON.parse refused the text");
            break;
        }
        state.SetIterationTime(oursMs.back() / 1000);
    }
    state.counters["ours_ms"] = median(oursMs);
    state.counters["json_parse_ms"] = median(parseMs);
}
