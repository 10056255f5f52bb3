#pragma once
// The taskbar as far as the client uses it: bitmap resources of the executable (LoadBitmapW), image
// lists (ImageList_*), and the taskbar list object (ITaskbarList3, made by CoCreateInstance with
// CLSID_TaskbarList) that sets a window's thumbnail toolbar: an image list and up to seven
// buttons, each with an id, a picture (an index into the image list) and a tooltip. Nothing is
// shown: the toolbar of each window is kept for tests (thumbBarOf), and each step of the taskbar
// list can be made to fail once (failTaskbarStep).
//
// Bitmap resources are the executable's Qt resources ":/win32/bitmap/<id>.bmp" (uncompressed
// 24-bit BMP files).
// Thread: any; the toolbars' lock is never held while calling out.

#include <optional>
#include <string>
#include <vector>

#include "win32/com/Com.h"
#include "win32/windows/Window.h"

using HBITMAP = struct HBITMAP__*;
using HIMAGELIST = struct HIMAGELIST__*;

constexpr UINT ILC_COLOR24 = 0x0018;

inline LPCWSTR MAKEINTRESOURCEW(WORD id) { return reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(id)); }

// Null (ERROR_RESOURCE_NAME_NOT_FOUND) for a resource the executable does not hold or cannot be read
// as a 24-bit bitmap. Free it with DeleteObject.
HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name);
BOOL DeleteObject(HBITMAP bitmap);

// Only ILC_COLOR24 lists of positive size are served.
HIMAGELIST ImageList_Create(INT cx, INT cy, UINT flags, INT initial, INT grow);
// The new image's index; -1 for no list, no bitmap or one of another size. The mask is not used.
INT ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);
INT ImageList_GetImageCount(HIMAGELIST list);
BOOL ImageList_Destroy(HIMAGELIST list);

constexpr DWORD THB_BITMAP = 0x1;
constexpr DWORD THB_ICON = 0x2;
constexpr DWORD THB_TOOLTIP = 0x4;
constexpr DWORD THB_FLAGS = 0x8;
constexpr WORD THBN_CLICKED = 0x1800;

struct THUMBBUTTON {
    DWORD dwMask = 0;
    UINT iId = 0;
    UINT iBitmap = 0;
    void* hIcon = nullptr;
    WCHAR szTip[260] = {};
    DWORD dwFlags = 0;
};

extern const CLSID CLSID_TaskbarList;
extern const IID IID_ITaskbarList3;

struct ITaskbarList3 : IUnknown {
    virtual HRESULT HrInit() = 0;
    // Once per window (E_INVALIDARG again, or for no window, no buttons or more than seven).
    virtual HRESULT ThumbBarAddButtons(HWND window, UINT count, THUMBBUTTON* buttons) = 0;
    // Changes the parts the masks name of buttons added before (E_INVALIDARG for another id).
    virtual HRESULT ThumbBarUpdateButtons(HWND window, UINT count, THUMBBUTTON* buttons) = 0;
    // The toolbar holds the list from then on (until the taskbar forgets it or takes another).
    virtual HRESULT ThumbBarSetImageList(HWND window, HIMAGELIST list) = 0;
};

namespace Win32 {

ITaskbarList3* createTaskbarList();

struct ThumbButtonState {
    UINT id = 0;
    UINT image = 0;
    std::wstring tooltip;
};

struct ThumbBar {
    int images = 0;  // the images in the toolbar's image list
    std::vector<ThumbButtonState> buttons;
};

// The window's thumbnail toolbar; none before a taskbar list set it up.
std::optional<ThumbBar> thumbBarOf(HWND window);
// Forgets every toolbar (a restarted taskbar has none) and destroys the image lists they held.
void resetThumbBars();

enum class TaskbarStep { SetImageList, AddButtons, UpdateButtons };
// The next call of that step fails with `result` (once).
void failTaskbarStep(TaskbarStep step, HRESULT result);

}  // namespace Win32
