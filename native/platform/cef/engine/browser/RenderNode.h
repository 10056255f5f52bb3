#pragma once

#include <string>

namespace cef_engine {

// Whether `devices` holds a DRM render node, the device through which programs draw with a GPU; a
// machine without one has no GPU to draw with.
bool hasRenderNode(const std::string& devices = "/dev/dri");

}  // namespace cef_engine
