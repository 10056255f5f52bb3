#pragma once
// Painting a window's client area, the subset of GDI the client draws with: WM_PAINT and its
// BeginPaint/EndPaint, solid brushes and FillRect, fonts (CreateFontIndirectW, SelectObject), text
// colour and DrawTextW, and InvalidateRect.
//
// A window is painted when its real window (WindowView.h) is drawn: the real window first shows the
// theme's background, then its procedure gets WM_PAINT, whose BeginPaint gives a device context over
// the whole client area, and last come the widgets of its child windows, over what it painted. A
// window without a real window (no display, a child) is never sent WM_PAINT; a device context taken
// outside WM_PAINT draws nothing. InvalidateRect has the whole real window drawn again soon,
// whatever the rectangle.
//
// Text is drawn without a background (as with SetBkMode's TRANSPARENT) in the device context's
// font, the system's until one is selected: of LOGFONTW only the height (pixels, whichever its
// sign), the weight and the face name count. DrawTextW knows DT_CENTER, DT_VCENTER and
// DT_SINGLELINE; without DT_SINGLELINE the text breaks at its line feeds only.
// Thread: a window's painting runs on the thread that owns its real window (GtkSession.h); brushes
// and fonts may be made and deleted on any thread.

#include "win32/windows/Window.h"

typedef struct _cairo cairo_t;

using HDC = struct HDC__*;
using HFONT = struct HFONT__*;
using HGDIOBJ = void*;
using COLORREF = DWORD;

constexpr COLORREF RGB(BYTE red, BYTE green, BYTE blue) {
    return COLORREF(red) | (COLORREF(green) << 8) | (COLORREF(blue) << 16);
}

constexpr UINT WM_PAINT = 0x000F;

struct PAINTSTRUCT {
    HDC hdc = nullptr;
    BOOL fErase = FALSE;
    RECT rcPaint;
    BOOL fRestore = FALSE;
    BOOL fIncUpdate = FALSE;
    BYTE rgbReserved[32] = {};
};

constexpr INT LF_FACESIZE = 32;
constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_BOLD = 700;

struct LOGFONTW {
    LONG lfHeight = 0;
    LONG lfWidth = 0;
    LONG lfEscapement = 0;
    LONG lfOrientation = 0;
    LONG lfWeight = FW_NORMAL;
    BYTE lfItalic = 0;
    BYTE lfUnderline = 0;
    BYTE lfStrikeOut = 0;
    BYTE lfCharSet = 0;
    BYTE lfOutPrecision = 0;
    BYTE lfClipPrecision = 0;
    BYTE lfQuality = 0;
    BYTE lfPitchAndFamily = 0;
    WCHAR lfFaceName[LF_FACESIZE] = {};
};

constexpr UINT DT_CENTER = 0x00000001;
constexpr UINT DT_VCENTER = 0x00000004;
constexpr UINT DT_SINGLELINE = 0x00000020;

// The device context of the window's WM_PAINT; `paint` gets it, the whole client area as the
// rectangle to paint, and fErase FALSE (the real window's background is already there).
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
// FALSE for no window.
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);

HBRUSH CreateSolidBrush(COLORREF colour);
HFONT CreateFontIndirectW(const LOGFONTW* font);
// A brush or a font; FALSE for anything else, or one deleted already.
BOOL DeleteObject(HGDIOBJ object);
// Selects a font into the context (null: the system's again); the one it held before (null for the
// system's), or null when `object` is neither.
HGDIOBJ SelectObject(HDC context, HGDIOBJ object);
// 0 for no brush or no context.
INT FillRect(HDC context, const RECT* rect, HBRUSH brush);
// The colour held before.
COLORREF SetTextColor(HDC context, COLORREF colour);
// `count` -1: up to the terminating null. The height of the text drawn; 0 when nothing was.
INT DrawTextW(HDC context, LPCWSTR text, INT count, RECT* rect, UINT format);

namespace Win32 {

// The real window of `window` is being drawn into `cairo` (the client area at its origin): its
// procedure paints in WM_PAINT. GTK thread.
void paintWindow(HWND window, cairo_t* cairo);

}  // namespace Win32
