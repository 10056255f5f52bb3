// A station catalogue of 4,000 stations from its text into records: through the parse states
// (read straight from the text, as the stored catalogue is read), beside a plain rapidjson DOM
// parse of the same text followed by a hand-written walk that fills the same records and checks
// the same completeness rules. Prints both throughputs and their ratio (ours over the DOM's).
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <cstdio>
#include <string>

#include "RatioReporter.h"
#include "Json/JsonState.h"
#include "Json/StateStackHandler.h"
#include "stations/StationsDataStates.h"

namespace {

using namespace Vorlyn::Stations;

// One generated JSON text feeds two timed loops, each of which fills a fresh StationsData per
// iteration. BM_ParseStates hands the text to parseStationsData, while BM_DomAndWalk builds a
// rapidjson document and lets walk copy it into the records through take and takeKeys. main must
// fill this string before the benchmarks run, and neither loop changes it. A change to the
// completeness rules on one side has to be made on the other too, or the two times no longer
// measure equal work.
std::string g_text;

// 4,000 stations (every fifth an artist) in 40 categories of 100 and in "allStations", in five
// sections of eight categories; texts partly beyond ASCII, as the service's titles are.
std::string catalogueText() {
    // These divide evenly, 4000 / 40 = 100 stations a category; the five sections of eight below
    // also depend on there being 40 categories.
    const int stations = 4000, categories = 40;
    std::string text = "{\"sections\":[";
    for (int s = 0; s < 5; ++s) {
        text += std::string(s ? "," : "") + "{\"sectionId\":\"section" + std::to_string(s) + "\",\"sectionTitle\":\"Section " +
                std::to_string(s) + "\",\"categoryMapIds\":[";
        // s * 8 + c runs on across the sections: section 4 names category32 to category39, the
        // last one.
        for (int c = 0; c < 8; ++c) text += std::string(c ? "," : "") + "\"category" + std::to_string(s * 8 + c) + "\"";
        text += "]}";
    }
    text += "],\"categories\":{\"allStations\":{\"title\":\"All Stations\",\"categoryId\":\"allStations\",\"stationMapIds\":[";
    for (int i = 0; i < stations; ++i) text += std::string(i ? "," : "") + "\"station" + std::to_string(i) + "\"";
    text += "]}";
    for (int c = 0; c < categories; ++c) {
        // The doubled backslash leaves a JSON escape in the text, so both parsers have to decode
        // it rather than copy bytes.
        text += ",\"category" + std::to_string(c) + "\":{\"title\":\"Cat\\u00e9gorie " + std::to_string(c) +
                "\",\"categoryId\":\"category" + std::to_string(c) +
                "\",\"foregroundImageUrl\":\"https://images.tarsek.com/categories/" + std::to_string(c) +
                ".jpg\",\"stationMapIds\":[";
        // Category 39 lists station3900 to station3999; with "allStations" above, each station is
        // named in two lists.
        for (int i = 0; i < stations / categories; ++i)
            text += std::string(i ? "," : "") + "\"station" + std::to_string(c * (stations / categories) + i) + "\"";
        text += "]}";
    }
    text += "},\"stations\":{";
    for (int i = 0; i < stations; ++i) {
        const std::string key = "station" + std::to_string(i);
        // The seed type is ARTIST when i is a multiple of 5 (0, 5, 10 and so on), which makes 800
        // artists.
        text += std::string(i ? "," : "") + "\"" + key + "\":{\"stationKey\":\"" + key + "\",\"stationTitle\":\"Station " +
                std::to_string(i) + " \\u266a\",\"stationSubTitle\":\"Songs like number " + std::to_string(i) +
                "\",\"stationImageUrl\":\"https://images.tarsek.com/stations/" + std::to_string(i) +
                "._SX300_.jpg\",\"seed\":{\"type\":\"" + (i % 5 ? "GENRE" : "ARTIST") + "\",\"seedId\":\"S" +
                std::to_string(i) + "\"},\"popularity\":" + std::to_string(i * 7) + "}";
    }
    return text + "}}";
}

// The value must be a string. Text for which wideText gives no result becomes an empty StringImpl,
// so a failed conversion does not make the walk refuse the catalogue.
StringImpl textOf(const rapidjson::Value& value) {
    return Vorlyn::JS::wideText(value.GetString(), value.GetStringLength()).value_or(StringImpl());
}

// The member `name` of `object` as text, when it is a string.
bool take(const rapidjson::Value& object, const char* name, StringImpl& into) {
    // On false, `into` keeps what it held, which lets callers set a default first or ignore the
    // answer for optional members.
    const auto found = object.FindMember(name);
    if (found == object.MemberEnd() || !found->value.IsString())
        return false;
    into = textOf(found->value);
    return true;
}

// Appends to `into` without clearing it. A key that is not a string ends the copy with false, and
// the keys before it stay in the list.
bool takeKeys(const rapidjson::Value& object, const char* name, std::vector<StringImpl>& into) {
    const auto found = object.FindMember(name);
    if (found == object.MemberEnd() || !found->value.IsArray())
        return false;
    for (const rapidjson::Value& key : found->value.GetArray()) {
        if (!key.IsString())
            return false;
        into.push_back(textOf(key));
    }
    return true;
}

// The hand-written walk: the same records and the same completeness rules as the parse states.
bool walk(const rapidjson::Document& document, StationsData& data) {
    if (!document.IsObject())
        return false;
    const auto sections = document.FindMember("sections");
    const auto categories = document.FindMember("categories");
    const auto stations = document.FindMember("stations");
    // Each iterator is compared with MemberEnd before its value is read; the short-circuit order
    // matters, since the end iterator must not be dereferenced.
    if (sections == document.MemberEnd() || !sections->value.IsArray() || categories == document.MemberEnd() ||
        !categories->value.IsObject() || stations == document.MemberEnd() || !stations->value.IsObject())
        return false;
    for (const rapidjson::Value& element : sections->value.GetArray()) {
        if (!element.IsObject())
            return false;
        // The record is created in place and filled through a reference, which is used only until
        // the next emplace_back may move the elements.
        data.sections.emplace_back();
        Section& section = data.sections.back();
        // The three answers are ignored: a section that lacks any of these members is still kept,
        // whereas an element that is not an object refuses the whole catalogue.
        take(element, "sectionId", section.sectionId);
        take(element, "sectionTitle", section.sectionTitle);
        takeKeys(element, "categoryMapIds", section.categoryMapIds);
    }
    for (const auto& member : categories->value.GetObject()) {
        // Unlike a section, a category that is not an object is passed over and the walk goes on.
        if (!member.value.IsObject())
            continue;
        // Filed under the member's name, not its categoryId. A repeated name comes back to the
        // same record, and its station keys are appended to those already there.
        Category& category = data.categories[textOf(member.name)];
        category.sortType = L"Popularity";
        take(member.value, "foregroundImageUrl", category.foregroundImageUrl);
        // Title, id and station list are required, and lacking one refuses the whole catalogue;
        // the image above is optional.
        if (!take(member.value, "title", category.title) || !take(member.value, "categoryId", category.categoryId) ||
            !takeKeys(member.value, "stationMapIds", category.stationMapIds))
            return false;
    }
    for (const auto& member : stations->value.GetObject()) {
        if (!member.value.IsObject())
            continue;
        const StringImpl key = textOf(member.name);
        Station& station = data.stations[key];
        // The member's name is the default; a "stationKey" string inside the object replaces it.
        station.stationKey = key;
        take(member.value, "stationKey", station.stationKey);
        take(member.value, "stationSubTitle", station.stationSubTitle);
        const auto seed = member.value.FindMember("seed");
        // The seed is tested for presence and for being an object before its members are taken, as
        // FindMember may be called only on an object.
        if (!take(member.value, "stationTitle", station.stationTitle) ||
            !take(member.value, "stationImageUrl", station.stationImageUrl) || seed == member.value.MemberEnd() ||
            !seed->value.IsObject() || !take(seed->value, "type", station.seed.type) ||
            !take(seed->value, "seedId", station.seed.seedId))
            return false;
    }
    // A catalogue with any of the three collections empty is refused, even if everything in it was
    // well formed.
    return !data.sections.empty() && !data.categories.empty() && !data.stations.empty();
}

void BM_ParseStates(benchmark::State& state) {
    for (auto _ : state) {
        // Declared inside the loop, so creating and destroying the records is part of the measured
        // time, here as in BM_DomAndWalk.
        StationsData data;
        rapidjson::ParseResult read;
        if (!parseStationsData(g_text, data, read))
            state.SkipWithError("the parse states refused the catalogue");
        benchmark::DoNotOptimize(data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_text.size()));
}
// MinTime and UseRealTime both become part of the reported name, "/min_time:3.000/real_time"; main
// looks the result up by that full name, so a change here needs one there.
BENCHMARK(BM_ParseStates)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

void BM_DomAndWalk(benchmark::State& state) {
    for (auto _ : state) {
        rapidjson::Document document;
        // This form of Parse copies strings into the document and leaves the source as it was, so
        // each iteration reads the same text.
        document.Parse(g_text.data(), g_text.size());
        StationsData data;
        // The parse error is tested first, so walk never sees a document that failed to parse.
        if (document.HasParseError() || !walk(document, data))
            state.SkipWithError("the walk refused the catalogue");
        benchmark::DoNotOptimize(data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_text.size()));
}
BENCHMARK(BM_DomAndWalk)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    g_text = catalogueText();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.time("BM_ParseStates/min_time:3.000/real_time");
    const double dom = reporter.time("BM_DomAndWalk/min_time:3.000/real_time");
    // Without two positive times no ratio is printed, which also keeps the division below from a
    // zero.
    if (ours > 0 && dom > 0) {
        // Both loops read the same bytes, so the throughput ratio is the times inverted: 12 ms for
        // the DOM over 8 ms for the parse states gives 1.50.
        const double ratio = dom / ours;
        std::printf("%.1f KiB catalogue of 4000 stations: parse states %.2f ms, DOM and walk %.2f ms\n",
                    double(g_text.size()) / 1024, ours, dom);
        std::printf("ratio stations_parse %.2f goal >=1.0 %s\n", ratio, ratio >= 1.0 ? "met" : "NOT MET");
    }
    benchmark::Shutdown();
    // The goal affects only the printed line; the exit code is 0 whether or not it was met.
    return 0;
}
