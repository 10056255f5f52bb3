// The data of a drag of files entering a browser (the only drags this engine makes).
// Thread: TID_UI.
#pragma once

#include <vector>

#include "cef/cef_drag_handler.h"

namespace cef_engine {

class DragDataImpl : public CefDragData {
public:
    explicit DragDataImpl(std::vector<CefString> names) : names_(std::move(names)) {}
    bool IsLink() override { return false; }
    bool IsFragment() override { return false; }
    bool IsFile() override { return !names_.empty(); }
    CefString GetLinkURL() override { return CefString(); }
    CefString GetFileName() override { return names_.empty() ? CefString() : names_.front(); }
    bool GetFileNames(std::vector<CefString>& names) override;

private:
    std::vector<CefString> names_;
    IMPLEMENT_REFCOUNTING(DragDataImpl);
};

}  // namespace cef_engine
