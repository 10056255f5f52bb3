// The local storage in real processes: storage objects of an engine renderer working through the
// browser's store, and a second browser process meeting a store the first one holds.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <map>

#include "support/ChildProcessRun.h"
#include "storage/ValueStorage.h"
#include "support/BuildPaths.h"

namespace {

// Where the build put what these tests use.
const std::string kCefTestApp = Vorlyn::Fixture::buildPath(CEF_TEST_APP_IN_BUILD);

}  // namespace

namespace fs = std::filesystem;

namespace {

std::map<std::string, std::string> filesOf(const std::string& path) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(path)) {
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

TEST(StorageTwoProcess, RendererObjectsLoadSaveAndPurgeThroughTheBrowsersStore) {
    QTemporaryDir dir;
    const AppRun r = runTestApp({"objects", dir.path().toStdString() + "/Local Storage"}, kCefTestApp);
    ASSERT_FALSE(r.timedOut) << r.text();
    EXPECT_EQ(r.exitCode, 0) << r.text();
    EXPECT_TRUE(r.has("B:initialized 1")) << r.text();
    // Asked before the renderer had a browser: nothing went out until ready.
    EXPECT_TRUE(r.has("R:first load asked ready=0")) << r.text();

    // The hooks, in the order each object ran them.
    const char* order[] = {
        "R:first notFound",  "R:first stored",   "R:second deserialize", "R:second loaded 42 forty-two",
        "R:has 1",           "R:purged 1",       "R:has after purge 0",  "R:junk stored 1",
        "R:third deserialize", "R:third loaded 7 seven", "R:has after corrupt 0",
        "R:final stored *.StorageTest.final.obj 1",
    };
    int at = -1;
    for (const char* line : order) {
        const int found = r.find(line, at + 1);
        EXPECT_GT(found, at) << line << "\n" << r.text();
        at = std::max(at, found);
    }
    EXPECT_EQ(r.count("R:first notFound"), 1) << r.text();
    EXPECT_EQ(r.count("R:log ", {"Key not found for loading: *.StorageTest.probe.obj"}), 1) << r.text();
    EXPECT_EQ(r.count("R:log ", {"unable to de-serialize item"}), 1) << r.text();

    // What the renderer stored is in the browser's database, bytes and all.
    EXPECT_TRUE(r.has("B:browser reads *.StorageTest.final.obj=abc\\0d")) << r.text();
    EXPECT_TRUE(r.has("B:browser has probe 0")) << r.text();
    EXPECT_TRUE(r.has("B:end")) << r.text();
}

TEST(StorageTwoProcess, ASecondProcessLeavesAStoreHeldByTheFirstIntact) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/Local Storage";
    const std::string value = "precious";
    std::map<std::string, std::string> before;
    {
        ValueStorage first(folder);
        ASSERT_TRUE(first.put("*.c.t.obj", std::vector<char>(value.begin(), value.end())));
        before = filesOf(folder);

        const AppRun second = runTestApp({"open", folder, "*.c.t.obj"}, kCefTestApp);
        ASSERT_FALSE(second.timedOut) << second.text();
        EXPECT_EQ(second.exitCode, 0) << second.text();
        EXPECT_TRUE(second.has("B:initialized 0")) << second.text();
        EXPECT_EQ(second.count("B:log ", {"localStorageUnavailable"}), 1) << second.text();
        EXPECT_EQ(second.count("B:log ", {"localStorageCorrupt"}), 0) << second.text();
        // Without a store the read is dropped, not answered from nothing.
        EXPECT_EQ(second.count("B:value"), 0) << second.text();

        EXPECT_EQ(filesOf(folder), before);
        std::vector<char> read;
        EXPECT_TRUE(first.get("*.c.t.obj", read));
        EXPECT_EQ(std::string(read.begin(), read.end()), value);
    }
    const AppRun later = runTestApp({"open", folder, "*.c.t.obj"}, kCefTestApp);
    EXPECT_TRUE(later.has("B:initialized 1")) << later.text();
    EXPECT_TRUE(later.has("B:value *.c.t.obj=precious")) << later.text();
}

}  // namespace
