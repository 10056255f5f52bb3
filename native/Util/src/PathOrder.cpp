#include "Util/src/PathOrder.h"

#include <algorithm>
#include <string>

namespace Vorlyn {

namespace {

// A path whose elements are its runs of bytes between separators, after its root directory ("/")
// when it begins with one. A doubled separator (which begins a network root "//host" when it
// leads) or a separator at the end (an element "." to the library) makes a path not plain.
bool isPlain(const std::string& text) {
    if (!text.empty() && text.back() == '/')
        return false;
    // Every pair is looked at, without an early end or a branch (the two flags are combined bit by
    // bit), so that the loop runs on whole vectors: this runs twice in each comparison of a lookup.
    bool doubled = false;
    for (size_t i = 1; i < text.size(); ++i) {
        const bool slash = text[i] == '/';
        const bool slashBefore = text[i - 1] == '/';
        doubled |= slash & slashBefore;
    }
    return !doubled;
}

bool byteLess(char left, char right) { return static_cast<unsigned char>(left) < static_cast<unsigned char>(right); }

}  // namespace

bool PathOrder::operator()(const boost::filesystem::path& left, const boost::filesystem::path& right) const {
    const std::string& a = left.native();
    const std::string& b = right.native();
    if (!isPlain(a) || !isPlain(b))
        return left < right;
    if (a.empty() || b.empty())
        return a.empty() && !b.empty();
    // A root directory is the element "/", which meets the other path's first name as text.
    const bool aRooted = a[0] == '/', bRooted = b[0] == '/';
    if (aRooted != bRooted)
        return aRooted ? byteLess('/', b[0]) : byteLess(a[0], '/');
    // Names meet name by name: a separator ends the shorter name, which orders before any byte.
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = aRooted ? 1 : 0; i < common; ++i) {
        if (a[i] == b[i])
            continue;
        if (a[i] == '/')
            return true;
        if (b[i] == '/')
            return false;
        return byteLess(a[i], b[i]);
    }
    return a.size() < b.size();
}

}  // namespace Vorlyn
