// A catalogue-sized payload (a map holding a list of 5,000 entry maps) converted to engine values,
// encoded as the process wire carries it, decoded and converted back, beside serialising the same
// data as JSON text with rapidjson and parsing it back: each side writes bytes and reads them back.
// Prints the ratio of the two round trips (JSON's median time over ours, taken in turn) against its
// goal of at least 1.0, and the wire-free conversion beside it. A second measure takes the wire
// alone: the same engine values encoded and decoded beside their conversion from and to Qt's
// values, one of each in turn, so that the wire costs no more than the conversion it follows on
// every message.

#include <benchmark/benchmark.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <string>

#include "RatioReporter.h"
#include "cef/engine/wire/ValueCodec.h"
#include "ipc/ProcessMessageUtil.h"

namespace {

QVariantMap catalogue() {
    QVariantList entries;
    for (int i = 0; i < 5000; ++i) {
        entries << QVariantMap{
            {"asin", QString("B00TK%1").arg(i, 5, 10, QChar('0'))},
            {"title", QString("Track title number %1").arg(i)},
            {"artist", QString("Artist %1").arg(i % 97)},
            {"album", QString("Album %1").arg(i % 409)},
            {"duration", 180 + i % 120},
            {"trackNumber", 1 + i % 14},
            {"price", 1.29},
            {"isExplicit", i % 5 == 0},
            {"size", qulonglong(5000000) + i},
            {"genres", QVariantList{QString("Rock"), QString("Pop")}},
        };
    }
    return QVariantMap{{"entries", entries}, {"total", 5000}, {"nextToken", QString("page-2")}};
}

const QVariantMap& payload() {
    static const QVariantMap map = catalogue();
    return map;
}

CefRefPtr<CefDictionaryValue> toEngine(const QVariantMap& map) {
    CefRefPtr<CefDictionaryValue> dictionary = CefDictionaryValue::Create();
    Vorlyn::QtVariantMapToCefDictionaryValue(map, dictionary);
    return dictionary;
}

QVariantMap fromEngine(CefRefPtr<CefDictionaryValue> dictionary) {
    QVariantMap map;
    Vorlyn::CefDictionaryValueToQtVariantMap(dictionary, map);
    return map;
}

// The payload as the wire carries the argument list of the message a handler sends with it.
std::string toWire(const QVariantMap& map) {
    CefRefPtr<CefProcessMessage> message = Vorlyn::variantMapMessage(map, "catalogue");
    std::string bytes;
    cef_engine::encodeList(message->GetArgumentList().get(), bytes);
    return bytes;
}

QVariantMap fromWire(const std::string& bytes) {
    CefRefPtr<CefListValue> arguments =
        cef_engine::decodeList(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), nullptr);
    return arguments ? fromEngine(arguments->GetDictionary(0)) : QVariantMap();
}

void writeJson(rapidjson::Writer<rapidjson::StringBuffer>& writer, const QVariant& value) {
    switch (value.userType()) {
    case QMetaType::Bool: writer.Bool(value.toBool()); break;
    case QMetaType::Int: writer.Int(value.toInt()); break;
    case QMetaType::UInt: writer.Uint(value.toUInt()); break;
    case QMetaType::LongLong: writer.Int64(value.toLongLong()); break;
    case QMetaType::ULongLong: writer.Uint64(value.toULongLong()); break;
    case QMetaType::Double: writer.Double(value.toDouble()); break;
    case QMetaType::QString: {
        const QByteArray utf8 = value.toString().toUtf8();
        writer.String(utf8.constData(), static_cast<rapidjson::SizeType>(utf8.size()));
        break;
    }
    case QMetaType::QVariantMap: {
        writer.StartObject();
        const QVariantMap map = value.toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            const QByteArray key = it.key().toUtf8();
            writer.Key(key.constData(), static_cast<rapidjson::SizeType>(key.size()));
            writeJson(writer, it.value());
        }
        writer.EndObject();
        break;
    }
    case QMetaType::QVariantList:
        writer.StartArray();
        for (const QVariant& element : value.toList())
            writeJson(writer, element);
        writer.EndArray();
        break;
    default: writer.Null();
    }
}

std::string toJson(const QVariantMap& map) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writeJson(writer, map);
    return std::string(buffer.GetString(), buffer.GetSize());
}

QVariant fromJsonValue(const rapidjson::Value& value) {
    if (value.IsBool()) return value.GetBool();
    if (value.IsInt()) return value.GetInt();
    if (value.IsUint()) return value.GetUint();
    if (value.IsInt64()) return qlonglong(value.GetInt64());
    if (value.IsUint64()) return qulonglong(value.GetUint64());
    if (value.IsDouble()) return value.GetDouble();
    if (value.IsString()) return QString::fromUtf8(value.GetString(), static_cast<int>(value.GetStringLength()));
    if (value.IsObject()) {
        QVariantMap map;
        for (auto it = value.MemberBegin(); it != value.MemberEnd(); ++it)
            map.insert(QString::fromUtf8(it->name.GetString(), static_cast<int>(it->name.GetStringLength())),
                       fromJsonValue(it->value));
        return map;
    }
    if (value.IsArray()) {
        QVariantList list;
        list.reserve(static_cast<int>(value.Size()));
        for (const rapidjson::Value& element : value.GetArray())
            list.append(fromJsonValue(element));
        return list;
    }
    return QVariant();
}

QVariantMap fromJson(const std::string& text) {
    rapidjson::Document document;
    document.Parse(text.c_str(), text.size());
    return fromJsonValue(document).toMap();
}

void BM_ToEngineValues(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(toEngine(payload()));
}
BENCHMARK(BM_ToEngineValues)->Unit(benchmark::kMillisecond);

void BM_FromEngineValues(benchmark::State& state) {
    CefRefPtr<CefDictionaryValue> dictionary = toEngine(payload());
    for (auto _ : state)
        benchmark::DoNotOptimize(fromEngine(dictionary));
}
BENCHMARK(BM_FromEngineValues)->Unit(benchmark::kMillisecond);

void BM_EngineValuesRoundTrip(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(fromEngine(toEngine(payload())));
}
BENCHMARK(BM_EngineValuesRoundTrip)->Unit(benchmark::kMillisecond);

void BM_WireWrite(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(toWire(payload()));
}
BENCHMARK(BM_WireWrite)->Unit(benchmark::kMillisecond);

void BM_WireRead(benchmark::State& state) {
    const std::string bytes = toWire(payload());
    for (auto _ : state)
        benchmark::DoNotOptimize(fromWire(bytes));
}
BENCHMARK(BM_WireRead)->Unit(benchmark::kMillisecond);

void BM_WireRoundTrip(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(fromWire(toWire(payload())));
}
BENCHMARK(BM_WireRoundTrip)->Unit(benchmark::kMillisecond);

// Encoding and decoding the catalogue's argument list (ours) against converting the same values to
// engine values and back (the peer).
void BM_WireAgainstConversion(benchmark::State& state) {
    CefRefPtr<CefListValue> arguments = Vorlyn::variantMapMessage(payload(), "catalogue")->GetArgumentList();
    alternate(
        state,
        [&arguments] {
            std::string bytes;
            cef_engine::encodeList(arguments.get(), bytes);
            benchmark::DoNotOptimize(
                cef_engine::decodeList(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), nullptr));
        },
        [] { benchmark::DoNotOptimize(fromEngine(toEngine(payload()))); });
}
BENCHMARK(BM_WireAgainstConversion)->UseManualTime()->Unit(benchmark::kMillisecond);

// The catalogue's round trip through engine values and the wire (ours) against rapidjson's (the
// peer).
void BM_CatalogueRoundTrips(benchmark::State& state) {
    alternate(
        state, [] { benchmark::DoNotOptimize(fromWire(toWire(payload()))); },
        [] { benchmark::DoNotOptimize(fromJson(toJson(payload()))); });
}
BENCHMARK(BM_CatalogueRoundTrips)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_JsonWrite(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(toJson(payload()));
}
BENCHMARK(BM_JsonWrite)->Unit(benchmark::kMillisecond);

void BM_JsonParse(benchmark::State& state) {
    const std::string text = toJson(payload());
    for (auto _ : state)
        benchmark::DoNotOptimize(fromJson(text));
}
BENCHMARK(BM_JsonParse)->Unit(benchmark::kMillisecond);

void BM_JsonRoundTrip(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(fromJson(toJson(payload())));
}
BENCHMARK(BM_JsonRoundTrip)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Both round trips must carry the same data, or the comparison means nothing.
    if (fromWire(toWire(payload())) != payload() || fromJson(toJson(payload())) != payload()) {
        std::fprintf(stderr, "a round trip changed the catalogue payload\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double wire = reporter.counter("BM_CatalogueRoundTrips/manual_time", "ours_median_ms");
    const double engine = reporter.time("BM_EngineValuesRoundTrip");
    const double json = reporter.counter("BM_CatalogueRoundTrips/manual_time", "peer_median_ms");
    std::printf("5,000-entry catalogue round trip (medians): engine values and wire %.2f ms (%zu bytes), rapidjson text "
                "%.2f ms (%zu bytes); engine values alone, without the wire, %.2f ms\n",
                wire, toWire(payload()).size(), json, toJson(payload()).size(), engine);
    printRatio("messages-catalogue-round-trip", wire > 0 ? json / wire : 0, ">=", 1.0);
    const double wireAlone = reporter.counter("BM_WireAgainstConversion/manual_time", "ours_median_ms");
    const double conversion = reporter.counter("BM_WireAgainstConversion/manual_time", "peer_median_ms");
    std::printf("the catalogue's values encoded and decoded %.2f ms, converted from and to Qt's values %.2f ms "
                "(medians)\n",
                wireAlone, conversion);
    printRatio("messages-wire-encode-decode-of-conversion", wireAlone > 0 ? conversion / wireAlone : 0, ">=", 1.0);
    benchmark::Shutdown();
    return 0;
}
