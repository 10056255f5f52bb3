#pragma once
// A pop-up menu shown for real: a GtkMenu built from the model's entries at a point of the screen,
// modal until the user picks an item or closes it; the scripted user's answer, if any, acts on the
// real menu once it is shown (it activates the item whose label reads as asked, as a click does,
// or cancels the menu, as a click elsewhere does). The menu closes, unchosen, when its owner window
// is destroyed.
// Labels: the text after a tab is the item's accelerator, shown on its right; '&' marks the next
// character as the mnemonic and "&&" stands for '&', as the system shows them.
// Thread: any; the menu itself lives on the GTK thread (GtkSession.h).

#include <optional>

#include "win32/windows/MenuModel.h"

namespace Win32 {

// The picked item's id, or none when the menu was closed, nothing could be shown, or the picked
// item was grayed.
std::optional<UINT_PTR> showPopupMenu(const MenuModel::Popup& popup, INT x, INT y, HWND owner);

}  // namespace Win32
