#pragma once
// A track's path as wide text and back. A path here is the file system's bytes, which are its
// UTF-8 text; the path library's own wide conversion would depend on the process's locale.
// Thread: any; no state.

#include <QString>

#include <boost/filesystem/path.hpp>

#include "Util/src/StringImpl.h"

namespace Vorlyn {
namespace Wendax {

Foundation::WString widePath(const boost::filesystem::path& path);
boost::filesystem::path pathFromWide(const Foundation::WString& text);
// The path's wide text as the toolkit's, for the log and the page.
QString pathText(const boost::filesystem::path& path);

}  // namespace Wendax
}  // namespace Vorlyn
