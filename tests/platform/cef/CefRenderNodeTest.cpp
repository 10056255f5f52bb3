// Whether the machine has a GPU to draw with, read from the kernel's DRM folder: only a render node
// counts (a display controller's card node alone draws nothing), and a missing folder means no GPU.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cef/engine/browser/RenderNode.h"

namespace {

TEST(CefRenderNode, OnlyARenderNodeCountsAsAGpu) {
    struct Case {
        const char* what;
        std::vector<std::string> entries;  // files made in the folder; none: the folder is missing
        bool folder;
        bool gpu;
    } const cases[] = {
        {"no DRM folder (a virtual machine)", {}, false, false},
        {"an empty folder", {}, true, false},
        {"a display controller alone", {"card0", "by-path"}, true, false},
        {"a GPU", {"card0", "renderD128"}, true, true},
        {"a second GPU's node alone", {"renderD129"}, true, true},
    };
    for (const Case& c : cases) {
        std::string root = (std::filesystem::temp_directory_path() / "gpu-XXXXXX").string();
        ASSERT_NE(mkdtemp(root.data()), nullptr);
        const std::string devices = root + "/dri";
        if (c.folder) std::filesystem::create_directory(devices);
        for (const std::string& entry : c.entries) std::ofstream(devices + "/" + entry).put('\n');
        EXPECT_EQ(cef_engine::hasRenderNode(devices), c.gpu) << c.what;
        std::filesystem::remove_all(root);
    }
}

}  // namespace
