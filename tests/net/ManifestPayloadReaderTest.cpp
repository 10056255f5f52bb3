// The stream-manifest reply reader on replies a hostile or broken service could send: the manifest
// found beside JSON nested far deeper than any stack or any path text could follow.
#include <gtest/gtest.h>

#include <string>

#include "net/ManifestPayloadReader.h"

using Vorlyn::ManifestPayloadReader;

namespace {

// `depth` objects inside one another under the key `key`.
std::string nested(const std::string& key, int depth) {
    std::string text;
    text.reserve(static_cast<size_t>(depth) * (key.size() + 6));
    for (int i = 0; i < depth; ++i) text += "{\"" + key + "\":";
    text += "1";
    text.append(static_cast<size_t>(depth), '}');
    return text;
}

}  // namespace

TEST(ManifestPayloadReader, FindsTheManifestWhateverTheNestingAroundIt) {
    const std::string wanted = R"("bitRateManifestPayloadMap":{"256":{"manifest":"#EXTM3U deep"}})";
    const int deep = 200000;
    const struct {
        const char* name;
        std::string reply;
        bool found;
    } cases[] = {
        {"plain", "{" + wanted + "}", true},
        {"deep nesting after it", "{" + wanted + ",\"x\":" + nested("a", deep) + "}", true},
        {"deep nesting before it", "{\"x\":" + nested("bitRateManifestPayloadMap", deep) + "," + wanted + "}", true},
        // The wanted object's path met again far down is not the wanted object.
        {"its path deep inside another object", "{\"x\":" + nested("y", 1000) + ",\"z\":{" + wanted + "}}", false},
        {"deep nesting never closed", "{\"x\":" + nested("a", deep).substr(0, deep * 6), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string manifest;
        EXPECT_EQ(ManifestPayloadReader::read(c.reply, "256", &manifest), c.found);
        if (c.found) {
            EXPECT_EQ(manifest, "#EXTM3U deep");
        }
    }
}
