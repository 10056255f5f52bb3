#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Util/src/PathOrder.h"

using boost::filesystem::path;
using Vorlyn::PathOrder;

namespace {

// Every text of up to `length` bytes over `alphabet`.
std::vector<std::string> textsUpTo(const std::string& alphabet, size_t length) {
    std::vector<std::string> texts{""};
    for (size_t from = 0; texts.back().size() < length;) {
        const size_t to = texts.size();
        for (size_t i = from; i < to; ++i)
            for (char c : alphabet)
                texts.push_back(texts[i] + c);
        from = to;
    }
    return texts;
}

// The alphabet holds the separator, bytes below and above it (the dot of "." elements among
// them) and a byte above 0x7f, which orders as unsigned: every way two paths can meet.
TEST(PathOrder, OrdersEveryShortPathAsThePathLibraryDoes) {
    const std::vector<std::string> texts = textsUpTo(std::string("/. a\xe9"), 4);
    std::vector<path> paths(texts.begin(), texts.end());
    const PathOrder less;
    size_t mismatches = 0;
    for (const path& a : paths) {
        for (const path& b : paths) {
            if (less(a, b) != (a < b) && ++mismatches <= 10)
                ADD_FAILURE() << '"' << a.native() << "\" < \"" << b.native() << "\": the library says " << (a < b);
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

TEST(PathOrder, OrdersQueuedFilesAsThePathLibraryDoes) {
    const std::vector<path> paths = {
        "/home/listener/Music/Artist 1/Album 10/1 Title.mp3",
        "/home/listener/Music/Artist 1/Album 10/1 Title.mp3.part",
        "/home/listener/Music/Artist 1/Album 1/1 Title.mp3",
        "/home/listener/Music/Artist 1/Album-1/1 Title.mp3",
        "/home/listener/Music/Artist 1//Album 1/1 Title.mp3",
        "/home/listener/Music/Artist 1/Album 1/",
        "/home/listener/Music/Artist 1/Album 1/.",
        "/home/listener/Music/\xc3\xa9t\xc3\xa9/1.flac",
        "/home/listener/Music/zz/1.flac",
        "//host/share/Music/1.mp3",
        "Music/1.mp3",
        "-/1.mp3",
        "",
    };
    const PathOrder less;
    for (const path& a : paths)
        for (const path& b : paths)
            EXPECT_EQ(less(a, b), a < b) << '"' << a.native() << "\" < \"" << b.native() << '"';
}

}  // namespace
