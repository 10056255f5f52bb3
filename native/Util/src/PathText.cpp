/*
 * Converts between paths and wide text by way of UTF-8 bytes; pathText builds on widePath, so both
 * give the same text.
 */
#include "Util/src/PathText.h"

namespace Vorlyn {
namespace Wendax {

Foundation::WString widePath(const boost::filesystem::path& path) { return Foundation::WString(path.string()); }

boost::filesystem::path pathFromWide(const Foundation::WString& text) { return boost::filesystem::path(text.toUtf8()); }

QString pathText(const boost::filesystem::path& path) { return QString::fromStdWString(widePath(path)); }

}  // namespace Wendax
}  // namespace Vorlyn
