/*
 * Appends a drag's file names, returning false when it has none.
 */
#include "cef/engine/browser/DragData.h"

namespace cef_engine {

bool DragDataImpl::GetFileNames(std::vector<CefString>& names) {
    names.insert(names.end(), names_.begin(), names_.end());
    return !names_.empty();
}

}  // namespace cef_engine
