/*
 * Converts track paths to and from message text; the two functions must stay exact inverses, as
 * each process uses both.
 */
#include "upload/DataMarshallCodec.h"

#include "Util/src/PathText.h"

namespace Vorlyn {
namespace Upload {

boost::filesystem::path messagePath(CefRefPtr<CefListValue> arguments, size_t index) {
    return Wendax::pathFromWide(Foundation::WString(arguments->GetString(index).ToWString()));
}

CefString messagePathText(const boost::filesystem::path& path) { return CefString(Wendax::widePath(path).str()); }

}  // namespace Upload
}  // namespace Vorlyn
