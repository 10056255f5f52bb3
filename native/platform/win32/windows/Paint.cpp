/*
 * Carries a small set of GDI drawing calls out with cairo and Pango. paintWindow notes a window
 * and its cairo context for the current thread and sends WM_PAINT; a BeginPaint made meanwhile for
 * that window borrows the cairo context, and FillRect and DrawTextW draw through it until
 * EndPaint. Brushes and fonts live in two tables under one mutex, and their handles are looked up
 * there at each use, so a deleted one is noticed. Device contexts are in no table: each belongs to
 * its BeginPaint and ends with its EndPaint.
 */
#include "win32/windows/Paint.h"

#include <pango/pangocairo.h>

#include <cstdlib>
#include <cwchar>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "text/Utf.h"
#include "win32/windows/WindowView.h"

struct HBRUSH__ {
    COLORREF colour;
};

// The height keeps the sign it was given and the face is UTF-8; a height of 0 or an empty face
// leaves describe's default in place.
struct HFONT__ {
    LONG height;
    LONG weight;
    std::string face;
};

struct HDC__ {
    // Null outside the window's drawing: nothing is drawn.
    cairo_t* cairo = nullptr;
    COLORREF textColour = RGB(0, 0, 0);
    HFONT font = nullptr;
};

namespace Win32 {
namespace {

// Every brush and font made and not deleted yet; a handle is read only while it is here.
std::mutex g_objectMutex;
// Keyed by the object's own address, which is also the handle, so an unknown handle is merely not
// found and never dereferenced.
std::map<HGDIOBJ, std::unique_ptr<HBRUSH__>> g_brushes;  // guarded by g_objectMutex
std::map<HGDIOBJ, std::unique_ptr<HFONT__>> g_fonts;     // guarded by g_objectMutex

// The window whose real window is being drawn on this thread, and where.
thread_local HWND g_paintedWindow = nullptr;
thread_local cairo_t* g_paintedCairo = nullptr;

// Red is the lowest byte: 0x000080FF gives red 255/255 = 1.0, green 128/255, about 0.5, and blue
// 0.
void setColour(cairo_t* cairo, COLORREF colour) {
    cairo_set_source_rgb(cairo, (colour & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0,
                         ((colour >> 16) & 0xFF) / 255.0);
}

bool isFont(HGDIOBJ object) {
    std::lock_guard<std::mutex> lock(g_objectMutex);
    return g_fonts.count(object) != 0;
}

// Returns a copy made under the lock, so the caller can go on drawing if another thread deletes
// the brush meanwhile.
std::optional<COLORREF> colourOf(HBRUSH brush) {
    std::lock_guard<std::mutex> lock(g_objectMutex);
    const auto found = g_brushes.find(brush);
    return found == g_brushes.end() ? std::nullopt : std::optional<COLORREF>(found->second->colour);
}

// The font description of `font`, or the system's for none (or one deleted since).
PangoFontDescription* describe(HFONT font) {
    // The caller owns the description and frees it.
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, "Sans");
    std::lock_guard<std::mutex> lock(g_objectMutex);
    const auto found = g_fonts.find(font);
    if (found == g_fonts.end())
        return description;
    const HFONT__& held = *found->second;
    if (!held.face.empty())
        pango_font_description_set_family(description, held.face.c_str());
    // Pango counts in units of 1/PANGO_SCALE: a height of -16 or 16 becomes 16 * 1024 = 16384, an
    // absolute size of 16 pixels.
    if (held.height != 0)
        pango_font_description_set_absolute_size(description, std::abs(held.height) * double(PANGO_SCALE));
    // Just two weights come out: 600 is drawn normal, 700 and above bold.
    pango_font_description_set_weight(description, held.weight >= FW_BOLD ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    return description;
}

}  // namespace

void paintWindow(HWND window, cairo_t* cairo) {
    g_paintedWindow = window;
    g_paintedCairo = cairo;
    // SendMessageW returns after the procedure has handled the message, so the cairo context is on
    // offer only while the caller's drawing lasts.
    SendMessageW(window, WM_PAINT, 0, 0);
    g_paintedWindow = nullptr;
    g_paintedCairo = nullptr;
}

}  // namespace Win32

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
    if (!paint)
        return nullptr;
    auto* context = new HDC__;
    if (window && window == Win32::g_paintedWindow) {
        context->cairo = Win32::g_paintedCairo;
        // Paired with the restore in EndPaint, so that what the procedure changes in the cairo
        // state does not reach what is drawn after it.
        cairo_save(context->cairo);
    }
    paint->hdc = context;
    paint->fErase = FALSE;
    if (!GetClientRect(window, &paint->rcPaint))
        paint->rcPaint = RECT();
    return context;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* paint) {
    if (!paint || !paint->hdc)
        return FALSE;
    if (paint->hdc->cairo)
        cairo_restore(paint->hdc->cairo);
    delete paint->hdc;
    return TRUE;
}

BOOL InvalidateRect(HWND window, const RECT*, BOOL) {
    if (!IsWindow(window))
        return FALSE;
    Win32::WindowView::redraw(window);
    return TRUE;
}

HBRUSH CreateSolidBrush(COLORREF colour) {
    auto brush = std::make_unique<HBRUSH__>(HBRUSH__{colour});
    // Taken before the move, which empties `brush`; the object itself stays at the same address.
    HBRUSH handle = brush.get();
    std::lock_guard<std::mutex> lock(Win32::g_objectMutex);
    Win32::g_brushes[handle] = std::move(brush);
    return handle;
}

HFONT CreateFontIndirectW(const LOGFONTW* font) {
    if (!font)
        return nullptr;
    // A name that fills all LF_FACESIZE characters has no terminating null, hence the bounded
    // length.
    const std::wstring face(font->lfFaceName, wcsnlen(font->lfFaceName, LF_FACESIZE));
    auto made = std::make_unique<HFONT__>(
        HFONT__{font->lfHeight, font->lfWeight, *Text::utf32ToUtf8(face, Text::IllFormed::Replace)});
    HFONT handle = made.get();
    std::lock_guard<std::mutex> lock(Win32::g_objectMutex);
    Win32::g_fonts[handle] = std::move(made);
    return handle;
}

BOOL DeleteObject(HGDIOBJ object) {
    std::lock_guard<std::mutex> lock(Win32::g_objectMutex);
    // Both tables are tried, as the handle does not tell which kind it is; null or an unknown
    // handle erases nothing and gives FALSE.
    return Win32::g_brushes.erase(object) + Win32::g_fonts.erase(object) > 0 ? TRUE : FALSE;
}

HGDIOBJ SelectObject(HDC context, HGDIOBJ object) {
    // A brush is refused here and leaves the selected font as it was.
    if (!context || (object && !Win32::isFont(object)))
        return nullptr;
    HFONT before = context->font;
    context->font = static_cast<HFONT>(object);
    return before;
}

INT FillRect(HDC context, const RECT* rect, HBRUSH brush) {
    const std::optional<COLORREF> colour = Win32::colourOf(brush);
    if (!context || !rect || !colour)
        return 0;
    // Without a cairo context the call still counts as done and returns 1.
    if (context->cairo) {
        Win32::setColour(context->cairo, *colour);
        cairo_rectangle(context->cairo, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
        cairo_fill(context->cairo);
    }
    return 1;
}

COLORREF SetTextColor(HDC context, COLORREF colour) {
    if (!context)
        return 0;
    const COLORREF before = context->textColour;
    context->textColour = colour;
    return before;
}

INT DrawTextW(HDC context, LPCWSTR text, INT count, RECT* rect, UINT format) {
    if (!context || !context->cairo || !text || !rect)
        return 0;
    const std::wstring wide = count < 0 ? std::wstring(text) : std::wstring(text, size_t(count));
    const std::string utf8 = *Text::utf32ToUtf8(wide, Text::IllFormed::Replace);
    cairo_t* cairo = context->cairo;
    PangoLayout* layout = pango_cairo_create_layout(cairo);
    PangoFontDescription* description = Win32::describe(context->font);
    pango_layout_set_font_description(layout, description);
    pango_font_description_free(description);
    pango_layout_set_single_paragraph_mode(layout, (format & DT_SINGLELINE) != 0);
    pango_layout_set_text(layout, utf8.c_str(), int(utf8.size()));
    int width = 0;
    int height = 0;
    // Measured before anything is drawn, because centring needs the size.
    pango_layout_get_pixel_size(layout, &width, &height);
    double x = rect->left;
    double y = rect->top;
    // In a rectangle from 0 to 200, text 50 wide starts at 75; text 240 wide starts at -20 and
    // loses 20 pixels at either end to the clip.
    if (format & DT_CENTER)
        x = rect->left + (rect->right - rect->left - width) / 2.0;
    if ((format & DT_SINGLELINE) && (format & DT_VCENTER))
        y = rect->top + (rect->bottom - rect->top - height) / 2.0;
    // Saved so that the clip ends with this call; otherwise later drawing in the same WM_PAINT
    // would stay confined to this rectangle.
    cairo_save(cairo);
    cairo_rectangle(cairo, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    cairo_clip(cairo);
    Win32::setColour(cairo, context->textColour);
    cairo_move_to(cairo, x, y);
    pango_cairo_show_layout(cairo, layout);
    cairo_restore(cairo);
    g_object_unref(layout);
    // The height of the whole layout, even where the clip cut some of it off.
    return height;
}
