#pragma once
// The order of boost::filesystem::path's own comparison (element by element, so "a//b" and "a/b"
// are one key), for maps keyed by path that are looked up often: the library builds every element
// of both paths as a path of its own on each comparison, which made the lookups of a large upload
// queue most of a track's save. This compares the paths' bytes in place whenever both are plain
// (no separator doubled, none at the end) and leaves every other path to the library.
// Thread: any; no state.

#include <boost/filesystem/path.hpp>

namespace Vorlyn {

struct PathOrder {
    bool operator()(const boost::filesystem::path& left, const boost::filesystem::path& right) const;
};

}  // namespace Vorlyn
