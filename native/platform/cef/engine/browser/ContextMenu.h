// A context menu of a browser: the parameters the client is shown (the page's URL; this engine has
// no pointer, selection or editable fields) and the menu model it may change or empty.
// Thread: TID_UI.
#pragma once

#include <utility>
#include <vector>

#include "cef/cef_context_menu_handler.h"

namespace cef_engine {

class ContextMenuParamsImpl : public CefContextMenuParams {
public:
    explicit ContextMenuParamsImpl(CefString pageUrl) : pageUrl_(pageUrl) {}
    int GetXCoord() override { return 0; }
    int GetYCoord() override { return 0; }
    CefString GetLinkUrl() override { return CefString(); }
    CefString GetPageUrl() override { return pageUrl_; }
    CefString GetFrameUrl() override { return pageUrl_; }
    CefString GetSelectionText() override { return CefString(); }
    bool IsEditable() override { return false; }

private:
    CefString pageUrl_;
    IMPLEMENT_REFCOUNTING(ContextMenuParamsImpl);
};

class MenuModelImpl : public CefMenuModel {
public:
    bool Clear() override;
    int GetCount() override { return static_cast<int>(items_.size()); }
    // A separator is an item of command id -1.
    bool AddSeparator() override { return AddItem(-1, CefString()); }
    bool AddItem(int command_id, const CefString& label) override;
    bool Remove(int command_id) override;
    int GetCommandIdAt(int index) override;
    CefString GetLabelAt(int index) override;

private:
    std::vector<std::pair<int, CefString>> items_;
    IMPLEMENT_REFCOUNTING(MenuModelImpl);
};

}  // namespace cef_engine
