// The parts of a Content-Type value: the media type and its charset.
// Thread: any; stateless.
#pragma once

#include <string>

namespace cef_engine {

// Splits "type/sub; charset=x" into the lower-case mime type and the charset ("" when none).
void splitContentType(const std::string& contentType, std::string& mimeType, std::string& charset);

}  // namespace cef_engine
