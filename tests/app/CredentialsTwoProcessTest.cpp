// The credentials scheme in two real processes: credentials_test_app installs the program's scheme
// factory and request handler; its renderer hands credentials over natively, then its page tries
// the same with an XMLHttpRequest.
#include <gtest/gtest.h>

#include "support/BuildPaths.h"
#include "support/ChildProcessRun.h"

namespace {

TEST(CredentialsTwoProcess, TheRenderersNativeRequestStoresThemAndThePagesOwnIsCancelled) {
    const AppRun r = runTestApp({}, Vorlyn::Fixture::buildPath(CEF_TEST_APP_IN_BUILD));
    ASSERT_FALSE(r.timedOut) << r.text();
    EXPECT_EQ(r.exitCode, 0) << r.text();
    EXPECT_TRUE(r.has("B:end")) << r.text();
    EXPECT_TRUE(r.has("B:credentials at-start held=0 token=")) << r.text();
    // Answered by the credentials handler in the browser: 200, stored.
    EXPECT_TRUE(r.has("R:native status=1 http=200")) << r.text();
    EXPECT_TRUE(r.has("B:credentials after-native held=1 token=native-token")) << r.text();
    // The page's own request never reaches the handler: no filter serves its scheme.
    EXPECT_TRUE(r.has("B:console page xhr status=0")) << r.text();
    EXPECT_TRUE(r.has("B:credentials after-page held=1 token=native-token")) << r.text();
    EXPECT_EQ(r.count("B:log ", {" : W RequestHandler : disallowedResourceLoad : ", "url = credentials-//store"}), 1)
        << r.text();
    for (const auto& line : r.lines) {
        EXPECT_EQ(line.find("native-key"), std::string::npos) << "a signing key is never logged: " << line;
        EXPECT_EQ(line.find("page-key"), std::string::npos) << "a signing key is never logged: " << line;
    }
}

}  // namespace
