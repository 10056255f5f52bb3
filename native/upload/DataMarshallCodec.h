#pragma once
// How the upload messages between the renderer (DataMarshall) and the browser (DataMarshallSlave)
// carry a track's path: as the UTF-16 text of the file system's UTF-8 bytes, so both ends read
// back exactly the path the other sent, whatever the processes' locales. Both ends include it.
// Thread: any; no state.

#include <boost/filesystem/path.hpp>

#include "platform/cef/cef_values.h"

namespace Vorlyn {
namespace Upload {

// The path a message carries at `index` (its UTF-16 text as the file system's UTF-8 bytes).
boost::filesystem::path messagePath(CefRefPtr<CefListValue> arguments, size_t index);
// The text a path is sent as.
CefString messagePathText(const boost::filesystem::path& path);

}  // namespace Upload
}  // namespace Vorlyn
