// The upload bridge between two real processes (upload_bridge_test_app): the renderer's commands
// reach the browser's observer with their values, and the browser's states change the renderer's
// track; a wrong name changes nothing, damaged or missing archives are logged and skipped, and the
// states after them still apply.
#include <gtest/gtest.h>

#include <string>

#include "support/BuildPaths.h"
#include "support/ChildProcessRun.h"

namespace {

TEST(UploadBridgeTwoProcess, CommandsAndStatesCrossWithTheirValuesAndBadStatesAreSkipped) {
    const AppRun r = runTestApp({}, Vorlyn::Fixture::buildPath(UPLOAD_BRIDGE_TEST_APP_IN_BUILD));
    ASSERT_FALSE(r.timedOut) << r.text();
    EXPECT_EQ(r.exitCode, 0) << r.text();
    EXPECT_TRUE(r.has("B:end")) << r.text();
    const char* browser[] = {
        "B:newUpload /music/\xE6\x9D\xB1/Song.MP3 0",
        "B:newUpload /music/\xE6\x9D\xB1/Song.MP3 1",
        "B:resumeUpload /music/\xE6\x9D\xB1/Song.MP3 2",
        "B:fixBadMatch /music/\xE6\x9D\xB1/Song.MP3 obj-\xC3\xA9",
        "B:lookUpObjectId /music/\xE6\x9D\xB1/Song.MP3 1",
        "B:cancelUpload /music/\xE6\x9D\xB1/Song.MP3",
        "B:stopQueue",
        "B:cancelQueue",
        "B:setSimultaneousUploads 7",
    };
    for (const char* line : browser)
        EXPECT_TRUE(r.has(line)) << line << "\n" << r.text();
    // In the order the browser sent them: progress keeps the state name; the two readable errors
    // (the empty archive applies the state made from the path) change the state; the rest is skipped.
    EXPECT_TRUE(r.has("R:updated 1 MatchInProgress progress=0 error= id=obj-\xC3\xA9")) << r.text();
    EXPECT_TRUE(r.has("R:updated 3 MatchInProgress progress=40 error= id=obj-\xC3\xA9")) << r.text();
    EXPECT_TRUE(r.has("R:updated 1 UploadErrorState progress=40 error= id=obj-\xC3\xA9")) << r.text();
    EXPECT_TRUE(r.has("R:updated 2 UploadErrorState progress=40 error=KavoUploadFailed id=obj-\xC3\xA9")) << r.text();
    EXPECT_EQ(r.count("R:log ", {"unreadableTrackState"}), 2) << r.text();
    EXPECT_TRUE(r.has("R:final TrackSuccessful error=KavoUploadFailed id=obj-9")) << r.text();
    EXPECT_EQ(r.count("R:changed", {}), 3) << "the step ends that applied" << r.text();
}

}  // namespace
