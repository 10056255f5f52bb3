// The cloud library service's vocabulary without the network: the names its requests carry, the
// track record made from the media library's scan, error documents, and the retry rule.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <map>
#include <set>
#include <string>

#include "CloudTestSupport.h"
#include "cloud/FingerprintAlgorithms.h"
#include "cloud/TrackMetadata.h"
#include "cloud/WendaxOperations.h"
#include "cloud/WendaxService.h"

using namespace Vorlyn::Wendax;

namespace {

// The literal must be valid JSON: the parse result is not tested here, and a text that fails to
// parse would leave no usable value. The document leaves by move, since rapidjson documents cannot
// be copied.
rapidjson::Document parsed(const char* json) {
    rapidjson::Document document;
    document.Parse(json);
    return document;
}

// Collecting the tags in a map makes the comparison independent of the order in which the metadata
// lists them. A name listed twice would show its last value.
std::map<std::string, std::wstring> tagsOf(const TrackMetadata& metadata) {
    std::map<std::string, std::wstring> tags;
    for (const auto& tag : metadata.getMetadata())
        tags[tag.first] = tag.second;
    return tags;
}

// Checks both directions of the name tables. Turning a number into a name gives an empty string
// when the number has none, while turning an unknown name into a track type falls back to TRACKS.
TEST(WendaxVocabulary, NamesMatchExactlyAndOthersAreEmptyOrTracks) {
    EXPECT_EQ(operationName(CREATE_TRACK), L"createTrack");
    EXPECT_EQ(operationName(GET_LIBRARY_COUNTS), L"getLibraryCounts");
    EXPECT_EQ(operationName(INSERT_TRACKS_BY_MATCH_ID), L"insertTracksByMatchId");
    EXPECT_EQ(operationName(MATCH_BY_FINGERPRINT), L"matchByFingerprint");
    EXPECT_EQ(operationName(REPORT_EVENT), L"reportEvent");
    // Neither 0 nor 24 has an operation name. The casts stand for a caller that passes a number
    // from outside the enumeration, which has to get an empty string back.
    EXPECT_EQ(operationName(static_cast<Operation>(0)), L"");
    EXPECT_EQ(operationName(static_cast<Operation>(24)), L"");

    // The lookup folds no case and trims nothing, so "imported_tracks" and "IMPORTED_TRACKS " with
    // its trailing space both end up as TRACKS. A result of TRACKS therefore does not tell a known
    // name from an unknown one.
    const struct {
        const wchar_t* name;
        TrackType type;
    } types[] = {{L"TRACKS", TRACKS},           {L"PURCHASED_TRACKS", PURCHASED_TRACKS},
                 {L"LOCKED_TRACKS", LOCKED_TRACKS}, {L"IMPORTED_TRACKS", IMPORTED_TRACKS},
                 {L"NUVEX_TRACKS", NUVEX_TRACKS},   {L"imported_tracks", TRACKS},
                 {L"IMPORTED_TRACKS ", TRACKS},     {L"", TRACKS}};
    for (const auto& t : types)
        EXPECT_EQ(trackTypeFromName(t.name), t.type) << std::string(t.name, t.name + wcslen(t.name));
    EXPECT_EQ(trackTypeName(NUVEX_TRACKS), L"NUVEX_TRACKS");
    EXPECT_EQ(trackTypeName(static_cast<TrackType>(6)), L"");
    EXPECT_EQ(comparisonTypeName(GREATER_THAN), L"GREATER_THAN");
    EXPECT_EQ(comparisonTypeName(static_cast<ComparisonType>(0)), L"");
    EXPECT_EQ(sortOrderName(DESC), L"DESC");
    EXPECT_EQ(sortOrderName(static_cast<SortOrder>(3)), L"");
}

// An unknown name gives an empty string in both directions, and a different case or a trailing
// space is enough to make it unknown. For algorithmId the unknown value is -1, because 0 is a real
// id, that of MicroFAPI-Q; a caller must not test the id for zero.
TEST(WendaxVocabulary, FingerprintTypesAndAlgorithmsMapBothWaysExactly) {
    EXPECT_EQ(fingerprintTypeToAlgorithm("MICRO"), "MicroFAPI-Q");
    EXPECT_EQ(fingerprintTypeToAlgorithm("NANO"), "NanoFAPI-Q");
    EXPECT_EQ(fingerprintTypeToAlgorithm("CMX"), "Cantametrix-Q");
    EXPECT_EQ(fingerprintTypeToAlgorithm("micro"), "");
    EXPECT_EQ(algorithmToFingerprintType("NanoFAPI-Q"), "NANO");
    EXPECT_EQ(algorithmToFingerprintType("NanoFAPI-Q "), "");
    EXPECT_EQ(algorithmId("MicroFAPI-Q"), 0);
    EXPECT_EQ(algorithmId("Cantametrix-Q"), 2);
    EXPECT_EQ(algorithmId("Cantametrix-Q "), -1);
}

// Durations arrive in milliseconds and leave as whole seconds, cut and not rounded: 1999 gives 1
// and 999 gives 0. A duration that is no number still gives a "0" tag, whereas a disk number of 0
// or -2 gives no tag. The dmid is read through its own accessor and does not appear among the
// tags.
TEST(TrackMetadata, ScannedMapsGiveTheServicesTags) {
    // The path holds a letter outside ASCII, so a lossy text conversion on the way to the
    // localFilePath tag would show as a difference.
    const Foundation::WString path(L"/music/Gl\u00e4s/01 Song.mp3");
    const struct {
        const char* name;
        QVariantMap scanned;
        std::map<std::string, std::wstring> tags;
        std::wstring dmid;
    } cases[] = {
        {"a title, disk 0, track 3, 1999 ms",
         {{"title", "Song"}, {"diskNumber", 0}, {"trackNumber", 3}, {"duration", 1999}},
         {{"duration", L"1"}, {"localFilePath", path}, {"title", L"Song"}, {"trackNum", L"3"}},
         L""},
        {"every text tag, empty ones kept",
         {{"title", ""}, {"sortTitle", "Song, The"}, {"artist", "Orla"}, {"sortArtistName", "Quenby, Orla"},
          {"albumArtist", "Various"}, {"sortAlbumArtistName", "Various"}, {"album", "Wires"},
          {"sortAlbumName", "Wires"}, {"genre", "Ambient"}, {"dmid", "D-1"}},
         {{"albumArtistName", L"Various"}, {"albumName", L"Wires"}, {"artistName", L"Orla"},
          {"localFilePath", path}, {"primaryGenre", L"Ambient"}, {"sortAlbumArtistName", L"Various"},
          {"sortAlbumName", L"Wires"}, {"sortArtistName", L"Quenby, Orla"}, {"sortTitle", L"Song, The"},
          {"title", L""}},
         L"D-1"},
        {"under a second, a negative disk, a numeric text track",
         {{"duration", 999}, {"diskNumber", -2}, {"trackNumber", "12"}},
         {{"duration", L"0"}, {"localFilePath", path}, {"trackNum", L"12"}},
         L""},
        {"a duration that is no number", {{"duration", "long"}}, {{"duration", L"0"}, {"localFilePath", path}}, L""},
        {"nothing scanned", {}, {{"localFilePath", path}}, L""},
    };
    for (const auto& c : cases) {
        const TrackMetadata metadata(path, c.scanned);
        // Whole maps are compared, so a tag too many fails the case just as a missing or wrong one
        // does.
        EXPECT_EQ(tagsOf(metadata), c.tags) << c.name;
        EXPECT_EQ(metadata.dmid(), c.dmid) << c.name;
    }
}

// A document counts as an error when it is an object with both __type and message; with one of
// them missing it gives no text and no metric. The text keeps the full type, while the metric
// drops what stands before the first '#', so "a#b#c" is counted as "b#c".
TEST(WendaxErrors, ErrorDocumentsGiveTheirTextAndTheBareTypeAsMetric) {
    const struct {
        const char* json;
        bool error;
        std::wstring text;
        std::vector<std::string> metrics;
    } cases[] = {
        {R"({"__type":"StorageLimitException","message":"full"})", true,
         L"ErrorType: StorageLimitException_ErrorMessage: full", {"createTrack StorageLimitException"}},
        {R"({"__type":"com.tarsek.wendax#ServiceException","message":"busy","extra":1})", true,
         L"ErrorType: com.tarsek.wendax#ServiceException_ErrorMessage: busy", {"createTrack ServiceException"}},
        {R"({"__type":"a#b#c","message":""})", true, L"ErrorType: a#b#c_ErrorMessage: ", {"createTrack b#c"}},
        // Types that are no strings are read as empty, never as something else.
        {R"({"__type":5,"message":["x"]})", true, L"ErrorType: _ErrorMessage: ", {"createTrack "}},
        {R"({"__type":"ServiceException"})", false, L"", {}},
        {R"({"message":"no type"})", false, L"", {}},
        {R"(["__type","message"])", false, L"", {}},
        {R"("WendaxException_BadStandardData_createTrack")", false, L"", {}},
        {"null", false, L"", {}},
    };
    for (const auto& c : cases) {
        // Made anew for each case and before the calls, so that the comparison below sees what
        // this document alone recorded. The two calls together must record one metric for an error
        // and none otherwise.
        CloudTest::Metrics metrics;
        const rapidjson::Document document = parsed(c.json);
        EXPECT_EQ(Service::checkForWendaxError(document), c.error) << c.json;
        EXPECT_EQ(Service::getErrorString(document, L"createTrack"), c.text) << c.json;
        EXPECT_EQ(metrics.all(), c.metrics) << c.json;
    }
}

// Attempts count from 0. The type is searched for inside the text, so a namespace before it or
// stray letters around it do not hide it, and no message is needed, unlike in the error test
// above. Documents that carry no known error type are retried at once three times and then given
// up.
TEST(WendaxRetries, TheRetryRuleFollowsTheErrorTypeAndTheAttempt) {
    CefRefPtr<Service> service = new Service;
    // A delay is in milliseconds: 0 means try again at once, -1 means no further try.
    // ServiceException, for example, gets two immediate retries, then three randomised waits for
    // attempts 2 to 4, and ends at attempt 5.
    const struct {
        const char* json;
        std::vector<int64_t> delays;  // for attempts 0, 1, ...; -2: one of the randomised waits
    } cases[] = {
        {"null", {0, 0, 0, -1, -1}},
        {R"({"matchResults":[]})", {0, 0, 0, -1}},
        {R"({"__type":"InvalidParameterException","message":"x"})", {-1, -1}},
        {R"({"__type":"com.tarsek.wendax#StorageLimitException","message":"x"})", {-1, -1, -1}},
        {R"({"__type":"xAccountLockedExceptionx","message":"x"})", {-1}},
        {R"({"__type":"DependencyThrottledException","message":"x"})", {3000, 3000, 3000, -1}},
        {R"({"__type":"ns#DependencyThrottledException"})", {3000, 3000, 3000, -1}},
        {R"({"__type":"ServiceException","message":"x"})", {0, 0, -2, -2, -2, -1}},
        {R"({"__type":"RequestThrottledException","message":"x"})", {0, 0, -2, -2, -2, -1}},
        {R"({"__type":"SomethingElse","message":"x"})", {0, 0, 0, -1}},
        {R"({"__type":7,"message":"x"})", {0, 0, 0, -1}},
    };
    for (const auto& c : cases) {
        const rapidjson::Document document = parsed(c.json);
        for (size_t attempt = 0; attempt < c.delays.size(); ++attempt) {
            const int64_t delay = service->getRetryDelay(document, static_cast<int>(attempt));
            // A randomised wait cannot be compared with one value, so its step and its bound are
            // tested. For attempt 2 the bound is 4 * 30000 = 120000, which admits 0 to 90000; the
            // exact set of steps is checked by the next test.
            if (c.delays[attempt] == -2) {
                EXPECT_GE(delay, 0) << c.json << " attempt " << attempt;
                EXPECT_EQ(delay % 30000, 0) << c.json << " attempt " << attempt;
                EXPECT_LT(delay, (int64_t(1) << attempt) * 30000) << c.json << " attempt " << attempt;
            } else {
                EXPECT_EQ(delay, c.delays[attempt]) << c.json << " attempt " << attempt;
            }
        }
    }
}

// The wait is a uniform number of 30-second steps below the ceiling: every step occurs, and
// none beyond (a generator wider than 15 bits would push nearly every wait to the cap).
TEST(WendaxRetries, TheRandomisedWaitCoversEveryStepBelowItsCeiling) {
    // From attempt 1 on there are 2^attempt - 1 steps, counted from 0: one for attempt 1, three
    // for attempt 2, seven for attempt 3. Attempt 0 and negative attempts give no wait.
    const struct {
        int attempt;
        std::set<int64_t> steps;
    } cases[] = {
        {-3, {0}},
        {0, {0}},
        {1, {0}},
        {2, {0, 30000, 60000}},
        {3, {0, 30000, 60000, 90000, 120000, 150000, 180000}},
    };
    for (const auto& c : cases) {
        std::set<int64_t> seen;
        // With 3000 draws over at most seven steps, missing one by chance is practically
        // impossible, so the sets can be compared exactly.
        for (int i = 0; i < 3000; ++i)
            seen.insert(Service::nextRetryDelay(c.attempt));
        EXPECT_EQ(seen, c.steps) << "attempt " << c.attempt;
    }
    // From attempt 5 the doubling would give 31 steps, more than the cap of 600000 / 30000 = 20.
    // Attempts 31, 64 and 1000 are there because a plain shift by so much would overflow an
    // integer; the cap has to hold for them too.
    for (int attempt : {5, 10, 31, 64, 1000}) {
        std::set<int64_t> seen;
        for (int i = 0; i < 3000; ++i) {
            const int64_t delay = Service::nextRetryDelay(attempt);
            // ASSERT ends the test at the first bad draw, where EXPECT could report the same
            // failure thousands of times.
            ASSERT_EQ(delay % 30000, 0) << attempt;
            ASSERT_LT(delay, 600000) << attempt;
            seen.insert(delay);
        }
        EXPECT_EQ(seen.size(), 20u) << "attempt " << attempt << ": steps 0 to 19 of the capped ceiling";
    }
}

}  // namespace
