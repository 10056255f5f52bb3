/*
 * Keeps a menu's items as an ordered list of command id and label pairs, which the client edits
 * and reads by position.
 */
#include "cef/engine/browser/ContextMenu.h"

namespace cef_engine {

bool MenuModelImpl::Clear() {
    items_.clear();
    return true;
}

bool MenuModelImpl::AddItem(int command_id, const CefString& label) {
    items_.push_back({command_id, label});
    return true;
}

// Takes out the first match only, so Remove(-1) drops one separator and leaves the others.
bool MenuModelImpl::Remove(int command_id) {
    for (auto it = items_.begin(); it != items_.end(); ++it) {
        if (it->first == command_id) {
            items_.erase(it);
            return true;
        }
    }
    return false;
}

// An index out of range gives -1, as a separator does; GetCount() tells the two apart.
int MenuModelImpl::GetCommandIdAt(int index) { return index >= 0 && index < GetCount() ? items_[index].first : -1; }

CefString MenuModelImpl::GetLabelAt(int index) {
    return index >= 0 && index < GetCount() ? items_[index].second : CefString();
}

}  // namespace cef_engine
