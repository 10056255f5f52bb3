// The one number space of audio errors: names and texts of both tables, the defaults, and the
// error map the streams, the factory and the player report.
#include <gtest/gtest.h>

#include "audio/AudioErrors.h"

namespace {

using namespace Vorlyn::Audio;

// Rows below 100 carry the library's BASS names, rows from 100 to 106 the player's kError_ names,
// so one lookup serves both ranges. A code without a row still answers a printable string, the
// same one for name and text, which is why 99 and 107 on either side of the player's codes are
// tried.
TEST(AudioErrors, NamesAndTextsComeFromThePlayerTableThenTheLibraryTable) {
    const struct {
        int code;
        const char* name;
        const char* text;
    } cases[] = {
        {100, "kError_PlayEndedEarly", "playback ended before expected"},
        {101, "kError_DownloadIncomplete", "fewer bytes were downloaded from network source than expected"},
        {102, "kError_LogicError", "internal implementation logic error"},
        {103, "kError_NoSuchFile", "local file does not exist at specified path"},
        {104, "kError_CacheWriteError", "unable to write stream data to disk"},
        {105, "kError_StreamNotInitialized", "attempted to play an uninitialized stream"},
        {106, "kError_HLSNetworkError", "network error retrieving HLS stream data."},
        {-1, "BASS_ERROR_UNKNOWN", "some other mystery problem"},
        {0, "BASS_OK", "all is OK"},
        {4, "BASS_ERROR_BUFLOST", "the sample buffer was lost"},
        {8, "BASS_ERROR_INIT", "BASS_Init has not been successfully called"},
        {14, "BASS_ERROR_ALREADY", "already initialized/paused/whatever"},
        {38, "BASS_ERROR_DECODE", "the channel is a \"decoding channel\""},
        {40, "BASS_ERROR_TIMEOUT", "connection timedout"},
        {46, "BASS_ERROR_BUSY", "the device is busy"},
        // Codes without a row in either table, 107 (device in use) among them.
        {-2, "Unknown Error Code", "Unknown Error Code"},
        {10, "Unknown Error Code", "Unknown Error Code"},
        {35, "Unknown Error Code", "Unknown Error Code"},
        {47, "Unknown Error Code", "Unknown Error Code"},
        {99, "Unknown Error Code", "Unknown Error Code"},
        {107, "Unknown Error Code", "Unknown Error Code"},
    };
    // EXPECT lets the loop go on after a mismatch, so the streamed code is what tells which row
    // failed.
    for (const auto& c : cases) {
        EXPECT_STREQ(errorName(c.code), c.name) << c.code;
        EXPECT_STREQ(errorText(c.code), c.text) << c.code;
    }
}

// Here the lookup stops at the library's own table: 100 and 104 have names through errorName, yet
// bassErrorName answers them like any code without a row.
TEST(AudioErrors, TheLibraryTableKnowsNothingOfThePlayersCodes) {
    const struct {
        int code;
        const char* name;
        const char* text;
    } cases[] = {
        {-1, "BASS_ERROR_UNKNOWN", "some other mystery problem"},
        {2, "BASS_ERROR_FILEOPEN", "can't open the file"},
        {10, "Unknown Error Code", "Unknown Error Code"},
        {47, "Unknown Error Code", "Unknown Error Code"},
        {100, "Unknown Error Code", "Unknown Error Code"},
        {104, "Unknown Error Code", "Unknown Error Code"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(bassErrorName(c.code), c.name) << c.code;
        EXPECT_STREQ(bassErrorText(c.code), c.text) << c.code;
    }
}

// The input holds four keys. The call overwrites errorCode and errorName, adds errorBrief, and
// leaves fileError and source as they came, so 4 + 1 gives the five entries checked at the end.
TEST(AudioErrors, ErrorParamsReplaceTheThreeKeysAndKeepTheOthers) {
    const QVariantMap extra{{"errorCode", 1}, {"errorName", "stale"}, {"fileError", 5}, {"source", "/music/a.mp3"}};
    const QVariantMap params = makeErrorParams(104, extra);
    EXPECT_EQ(params.value("errorCode").toInt(), 104);
    EXPECT_EQ(params.value("errorName").toString(), "kError_CacheWriteError");
    EXPECT_EQ(params.value("errorBrief").toString(), "unable to write stream data to disk");
    EXPECT_EQ(params.value("fileError").toInt(), 5);
    EXPECT_EQ(params.value("source").toString(), "/music/a.mp3");
    // The size catches a key added or dropped that the single lookups above would miss.
    EXPECT_EQ(params.size(), 5);
}

}  // namespace
