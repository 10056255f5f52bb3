// The message layer in two real processes of the engine: messages_test_app runs a browser and a
// renderer that route everything through their routers and print what they saw.
#include <gtest/gtest.h>

#include <string>

#include "support/BuildPaths.h"
#include "support/ChildProcessRun.h"

namespace {

AppRun run(const std::string& scenario) {
    AppRun r = runTestApp({scenario}, Vorlyn::Fixture::buildPath(CEF_TEST_APP_IN_BUILD));
    EXPECT_FALSE(r.timedOut) << r.text();
    EXPECT_EQ(r.exitCode, 0) << r.text();
    EXPECT_TRUE(r.has("B:end")) << r.text();
    return r;
}

TEST(MessagesTwoProcess, NamedMessagesReachTheirHandlerAndPayloadsRoundTripEveryCarriedType) {
    const AppRun r = run("routing");
    EXPECT_TRUE(r.has("R:converted by renderer source=0")) << r.text();
    // The renderer's view of what the browser sent: every number keeps its kind.
    const char* types[] = {"bool=bool",    "int=int",         "long=qlonglong",      "u32=uint",
                           "u32max=uint",  "s64=qlonglong",   "u64=qulonglong",      "double=double",
                           "string=QString", "emptyString=QString", "map=QVariantMap", "emptyMap=QVariantMap",
                           "list=QVariantList"};
    for (const char* type : types)
        EXPECT_TRUE(r.has(std::string("R:type ") + type)) << type << "\n" << r.text();
    // And back in the browser, equal to what it sent, value for value and type for type.
    EXPECT_TRUE(r.has("B:roundtrip equal source=1")) << r.text();
}

TEST(MessagesTwoProcess, UnknownRemovedAndThrowingHandlersAreLoggedAndTheRendererGoesOn) {
    const AppRun r = run("routing");
    EXPECT_EQ(r.count("R:log ", {"unknownMessageName", "messageName = Nobody_TestRenderer"}), 1) << r.text();
    EXPECT_EQ(r.count("R:log ", {"unknownMessageName", "messageName = Gone_TestRenderer"}), 1) << r.text();
    EXPECT_FALSE(r.has("R:gone handler called"));
    EXPECT_EQ(r.count("R:log ", {"handlerException", "renderer handler failed"}), 1) << r.text();
    EXPECT_TRUE(r.has("B:roundtrip equal source=1")) << r.text();
}

TEST(MessagesTwoProcess, MirroredObjectsFollowTheOtherProcessAndSurviveMalformedState) {
    const AppRun r = run("mirror");
    // Customer info and feature flags set in the renderer: published once each, fired here and there.
    EXPECT_TRUE(r.has("R:customer-changes=1 feature-changes=2")) << r.text();
    EXPECT_TRUE(r.has("B:customer C1|M1|D1|10|100 changes=1")) << r.text();
    EXPECT_TRUE(r.has("B:features 1=1 5=0 2=0 changes=1")) << r.text();
    EXPECT_EQ(r.count("R:log ", {"setFeatureMap"}), 1) << r.text();
    EXPECT_EQ(r.count("B:log ", {"onUpdate", "SHOW_NUVEX_UX_ID"}), 1) << r.text();

    // Dragged files set in the browser reach the renderer; its read empties both copies.
    EXPECT_TRUE(r.has("R:dragged /music/\xE6\x9D\xB1\xE4\xBA\xAC.mp3|/music/b.flac")) << r.text();
    EXPECT_TRUE(r.has("R:after-read 0")) << r.text();
    EXPECT_TRUE(r.has("B:dragged-after-read 0")) << r.text();

    // Three malformed states from the renderer: each logged, none taken, the browser goes on.
    EXPECT_EQ(r.count("B:log ", {"deserializeFailed", "CrossProcessObject_CustomerInfo"}), 2) << r.text();
    EXPECT_EQ(r.count("B:log ", {"invalidCrossProcessMessage", "argumentCount = 2"}), 1) << r.text();
    EXPECT_TRUE(r.has("B:customer-after-malformed C1|M1|D1|10|100")) << r.text();

    // Signing out later still arrives.
    EXPECT_TRUE(r.has("B:customer notSignedIn|M1|D1|10|200 signedIn=0 changes=2")) << r.text();
}

TEST(MessagesTwoProcess, NativeMessageQueueDeliversStartUpDataAndCommandsInOrder) {
    const AppRun r = run("queue");
    EXPECT_TRUE(r.has("R:queue --start,here,MediaAction_NextTrack,a,b announced=5")) << r.text();
    EXPECT_EQ(r.count("R:log ", {"unexpectedValueType"}), 1) << r.text();
}

}  // namespace
