// A media-library batch as the page receives it from a bound module: 5,000 maps of 15 keys turned
// into script values by JSBridgeTypeConverter, beside the script engine's own JSON.parse reading the
// equivalent JSON text in the same context, in turn; prints the throughput ratio of the medians
// (ours / JSON.parse).
#include <benchmark/benchmark.h>

#include <QJsonDocument>
#include <QVariantList>
#include <QVariantMap>

#include <cstdio>
#include <string>

#include "RatioReporter.h"
#include "ScriptJsonParse.h"
#include "binding/JSBridgeTypeConverter.h"
#include "platform/cef/testing/cef_test_hooks.h"

namespace {

QVariantList g_batch;
std::string g_text;
CefRefPtr<CefV8Context> g_context;

// Local tracks as the media library describes them: texts, whole numbers, a fraction, a flag, a list.
QVariantList mediaBatch() {
    QVariantList batch;
    for (int n = 0; n < 5000; ++n) {
        batch.append(QVariantMap{
            {QStringLiteral("id"), QStringLiteral("local-%1").arg(100000 + n)},
            {QStringLiteral("title"), QStringLiteral("Track %1 \u00e9t\u00e9").arg(n)},
            {QStringLiteral("artist"), QStringLiteral("Artist %1").arg(n % 97)},
            {QStringLiteral("albumArtist"), QStringLiteral("Artist %1").arg(n % 89)},
            {QStringLiteral("album"), QStringLiteral("Album %1").arg(n / 12)},
            {QStringLiteral("genre"), QStringLiteral("Genre %1").arg(n % 13)},
            {QStringLiteral("path"), QStringLiteral("/home/listener/Music/Album %1/%2.mp3").arg(n / 12).arg(n)},
            {QStringLiteral("year"), 1970 + n % 50},
            {QStringLiteral("trackNumber"), n % 12 + 1},
            {QStringLiteral("discNumber"), 1},
            {QStringLiteral("duration"), 120.5 + n % 300},
            {QStringLiteral("size"), qlonglong(3000000) + n},
            {QStringLiteral("bitrate"), 320u},
            {QStringLiteral("isCompilation"), n % 7 == 0},
            {QStringLiteral("composers"), QStringList{QStringLiteral("Composer %1").arg(n % 31)}},
        });
    }
    return batch;
}

void BM_ConvertFromQtToV8(benchmark::State& state) {
    measureBesideJsonParse(state, g_context, g_text, [] {
        CefRefPtr<CefV8Value> value = Vorlyn::JS::JSBridgeTypeConverter::ConvertFromQtToV8(g_batch);
        return value && value->GetArrayLength() == g_batch.size();
    });
}
BENCHMARK(BM_ConvertFromQtToV8)->Unit(benchmark::kMillisecond)->Iterations(15)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    g_batch = mediaBatch();
    g_text = QJsonDocument::fromVariant(g_batch).toJson(QJsonDocument::Compact).toStdString();
    g_context = CefTestCreateScriptContext();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const std::string name = "BM_ConvertFromQtToV8/iterations:15/manual_time";
    const double ours = reporter.counter(name, "ours_ms");
    const double engine = reporter.counter(name, "json_parse_ms");
    if (ours > 0 && engine > 0)
        std::printf("5000 maps of 15 keys, median: ConvertFromQtToV8 %.1f ms, JSON.parse of the same %.1f MiB %.1f ms\n",
                    ours, double(g_text.size()) / (1 << 20), engine);
    // Throughput: ours to JSON.parse's.
    printRatio("variant-batch-to-script", ours > 0 ? engine / ours : 0, ">=", 1.0);
    benchmark::Shutdown();
    CefTestReleaseScriptContext(g_context);
    g_context = nullptr;
    return 0;
}
