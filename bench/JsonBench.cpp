// JSON text to the page's script values: getDocument and JSONCefV8Parser::parse on a catalogue-like
// text of 4 MiB, beside the script engine's own JSON.parse reading the same text in the same
// context, in turn; prints the throughput ratio of the medians (ours / JSON.parse). Catalogue, station and cloud-library
// answers reach the page this way.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "RatioReporter.h"
#include "ScriptJsonParse.h"
#include "binding/JSONCefV8Parser.h"
#include "Json/JsonDocument.h"
#include "platform/cef/testing/cef_test_hooks.h"

namespace {

std::string g_text;
CefRefPtr<CefV8Context> g_context;

// Pages of catalogue entries, as the catalogue's answers carry them, until the text is 4 MiB.
std::string catalogueText() {
    const size_t target = 4u << 20;
    std::string text = "{\"id\":\"Bench_Catalogue\",\"state\":\"loaded\",\"pages\":[";
    for (int page = 0; text.size() < target; ++page) {
        text += std::string(page ? "," : "") + "{\"index\":" + std::to_string(page) + ",\"items\":[";
        for (int i = 0; i < 50; ++i) {
            const int n = page * 50 + i;
            text += std::string(i ? "," : "") + "{\"id\":\"TK" + std::to_string(100000 + n) + "\",\"title\":\"Track " +
                    std::to_string(n) + " \\u00e9t\\u00e9\",\"artist\":\"Artist " + std::to_string(n % 97) +
                    "\",\"album\":{\"id\":\"AL" + std::to_string(n / 12) + "\",\"title\":\"Album " +
                    std::to_string(n / 12) + "\",\"year\":" + std::to_string(1970 + n % 50) +
                    "},\"trackNumber\":" + std::to_string(n % 12 + 1) + ",\"duration\":" +
                    std::to_string(120 + n % 300) + ".5,\"explicit\":" + (n % 7 ? "false" : "true") +
                    ",\"genres\":[\"Genre " + std::to_string(n % 13) + "\",\"Genre " + std::to_string(n % 5) +
                    "\"],\"popularity\":" + std::to_string(5000000000LL + n) + ",\"art\":null}";
        }
        text += "]}";
    }
    return text + "]}";
}

void BM_GetDocumentAndParse(benchmark::State& state) {
    measureBesideJsonParse(state, g_context, g_text, [] {
        rapidjson::Document document;
        Vorlyn::JS::getDocument(g_text, document);
        return Vorlyn::JS::JSONCefV8Parser::parse(document) != nullptr;
    });
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_text.size()));
}
BENCHMARK(BM_GetDocumentAndParse)->Unit(benchmark::kMillisecond)->Iterations(7)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    g_text = catalogueText();
    g_context = CefTestCreateScriptContext();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const std::string name = "BM_GetDocumentAndParse/iterations:7/manual_time";
    const double ours = reporter.counter(name, "ours_ms");
    const double engine = reporter.counter(name, "json_parse_ms");
    if (ours > 0 && engine > 0)
        std::printf("%.1f MiB of catalogue JSON, median: getDocument+parse %.1f ms, JSON.parse %.1f ms\n",
                    double(g_text.size()) / (1 << 20), ours, engine);
    // Throughput: ours to JSON.parse's.
    printRatio("json-to-script-4MiB", ours > 0 ? engine / ours : 0, ">=", 1.0);
    benchmark::Shutdown();
    CefTestReleaseScriptContext(g_context);
    g_context = nullptr;
    return 0;
}
