// The page's log lines: Native.LoggerLib.logInfo called from the page's script, beside the same
// lines committed through LogStream by native code, in one script context of this process whose
// logging writes its own renderer file (in a throw-away home). Prints both rates and the ratio:
// what the binding costs per log line.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "RatioReporter.h"
#include "Util/src/LogStream.h"
#include "Util/src/LoggerLib.h"
#include "Util/src/Storage.h"
#include "platform/cef/testing/cef_test_hooks.h"

namespace {

constexpr int kLinesPerIteration = 1000;

// Set by main before the benchmarks run and cleared after them, because a registered benchmark
// function receives only its state.
CefRefPtr<CefV8Context> g_context;

void BM_PageLoggerLibLogInfo(benchmark::State& state) {
    // The loop lives inside the script, so one Eval covers 1,000 calls and its own cost is spread
    // over them. Joining the text and the number is script work, and is counted too.
    const std::string script = "for (var i = 0; i < " + std::to_string(kLinesPerIteration) +
                               "; ++i) Native.LoggerLib.logInfo('a line of the page, number ' + i);";
    for (auto _ : state) {
        CefRefPtr<CefV8Value> result;
        CefRefPtr<CefV8Exception> exception;
        if (!g_context->Eval(script, result, exception))
            state.SkipWithError("the page's loop threw");
        // This runs inside the timed loop, so its time lowers the page's rate.
        CefTestFreeCollectedObjects();
    }
    state.SetItemsProcessed(state.iterations() * kLinesPerIteration);
}
// Real time makes the rate count waiting as well as this thread's CPU time. Both settings become
// part of the benchmark's name, which main must spell exactly to find the result.
BENCHMARK(BM_PageLoggerLibLogInfo)->MinTime(3)->UseRealTime();

void BM_NativeLogStream(benchmark::State& state) {
    for (auto _ : state) {
        // Same text and same count as the script's loop, so the two rates compare line for line.
        for (int i = 0; i < kLinesPerIteration; ++i)
            VORLYN_LOG(Vorlyn::Logging::Info, "LoggerLib") << "a line of the page, number " << i;
    }
    state.SetItemsProcessed(state.iterations() * kLinesPerIteration);
}
BENCHMARK(BM_NativeLogStream)->MinTime(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    // The environment must change before the storage and logging setup below, so that paths taken
    // from it fall in the temporary folder.
    setenv("HOME", home.path().toUtf8().constData(), 1);
    setenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8().constData(), 1);
    setenv("XDG_RUNTIME_DIR", home.path().toUtf8().constData(), 1);
    QCoreApplication::setApplicationName(QStringLiteral("Tarsek Music"));
    if (!Vorlyn::Storage::InitStorageLocations())
        return 1;
    Vorlyn::Logging::instance().setProcessName(QStringLiteral("renderer"));
    Vorlyn::Logging::instance().init(true);

    g_context = CefTestCreateScriptContext();
    CefRefPtr<Vorlyn::Api::LoggerLib> logger = Vorlyn::Api::LoggerLib::create();
    CefRefPtr<CefV8Value> native = CefV8Value::CreateObject(nullptr);
    native->SetValue("LoggerLib", logger->createJSObject(nullptr, nullptr, g_context), V8_PROPERTY_ATTRIBUTE_NONE);
    // The script finds the logger through this global; without it the first call would throw.
    g_context->GetGlobal()->SetValue("Native", native, V8_PROPERTY_ATTRIBUTE_NONE);

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double page = reporter.counter("BM_PageLoggerLibLogInfo/min_time:3.000/real_time", "items_per_second");
    const double native_ = reporter.counter("BM_NativeLogStream/min_time:3.000/real_time", "items_per_second");
    // Both rates are divisors here, so zero prints nothing. For example, 200,000 and 1,000,000
    // lines per second give a ratio of 0.20 and 5 - 1 = 4 us per line.
    if (page > 0 && native_ > 0)
        std::printf("log lines per second: Native.LoggerLib.logInfo from the page %.0f, LogStream %.0f, "
                    "ratio page/LogStream: %.2f (the binding costs %.2f us per line)\n",
                    page, native_, page / native_, 1e6 / page - 1e6 / native_);
    benchmark::Shutdown();
    // The references to the script objects are dropped before their context is released.
    native = nullptr;
    logger = nullptr;
    CefTestReleaseScriptContext(g_context);
    g_context = nullptr;
    Vorlyn::Logging::instance().shutdown();
    return 0;
}
