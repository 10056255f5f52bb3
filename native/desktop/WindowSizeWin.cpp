/*
 * Keeps the two window rectangles and the maximised flag in the registry and works out the
 * rectangle for each kind of frame drag. load fills the protected rectangles of the base through
 * tables of names and pointers, then replaces a rectangle that fails its check with the default;
 * save writes under the same names, so both lists must change together. The three drag methods are
 * const: they return a rectangle and store nothing, and of the stored geometry only adjustRect
 * reads any, the mini rectangle.
 */
#include "desktop/WindowSizeWin.h"

#include <string>

#include "Util/src/WindowsRegistry.h"
#include "platform/win32/registry/Registry.h"
#include "platform/win32/windows/Window.h"

namespace Vorlyn {

namespace {

std::wstring geometryKey() { return (kRegistryRoot + QStringLiteral("WindowPos")).toStdWString(); }

// Reads the four values of one rectangle, in the order named, stopping at the first that fails.
bool readValues(HKEY key, const wchar_t* const names[], int32_t* const targets[], int count) {
    for (int i = 0; i < count; ++i) {
        DWORD value = 0;
        // Set again for every value, because the call overwrites it with the number of bytes it
        // returned. A stored value longer than four bytes makes the query fail.
        DWORD size = sizeof(value);
        if (RegQueryValueExW(key, names[i], nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS)
            return false;
        *targets[i] = static_cast<int32_t>(value);
    }
    return true;
}

// Targets read before a failure keep their new values, so after false the caller must treat the
// whole rectangle as unusable and not as unchanged.
bool readRect(const wchar_t* const names[], int32_t* const targets[], int count) {
    HKEY key = nullptr;
    // Opens the key or creates it empty. On a first run the call therefore succeeds and the read
    // fails at the first value instead.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, geometryKey().c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const bool read = readValues(key, names, targets, count);
    RegCloseKey(key);
    return read;
}

bool writeValue(HKEY key, const wchar_t* name, int32_t value) {
    const DWORD bits = static_cast<DWORD>(value);
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&bits), sizeof(bits)) ==
           ERROR_SUCCESS;
}

}  // namespace

WindowSizeWin::WindowSizeWin(Observer* observer)
    : WindowSize(observer, GetSystemMetrics(SM_CXFRAME), GetSystemMetrics(SM_CYCAPTION)) {}

bool WindowSizeWin::load() {
    static const wchar_t* const miniNames[] = {L"miniPlayerLeft", L"miniPlayerRight", L"miniPlayerTop",
                                               L"miniPlayerBottom"};
    int32_t* const miniTargets[] = {&m_miniRect.left, &m_miniRect.right, &m_miniRect.top, &m_miniRect.bottom};
    // The read is tested first, since a partial read can leave a mix of stored and earlier edges
    // that might pass the size checks.
    if (!readRect(miniNames, miniTargets, 4) || m_miniRect.width() < miniWidth() ||
        m_miniRect.height() < miniHeight())
        m_miniRect = defaultMiniRect();

    static const wchar_t* const fullNames[] = {L"Left", L"Right", L"Top", L"Bottom", L"Maximized"};
    // Stays 0 when reading stops before the flag, which then counts as not maximised. Only the
    // exact value 1 sets it.
    int32_t maximized = 0;
    int32_t* const fullTargets[] = {&m_fullRect.left, &m_fullRect.right, &m_fullRect.top, &m_fullRect.bottom,
                                    &maximized};
    const bool read = readRect(fullNames, fullTargets, 5);
    setMaximized(maximized == 1);
    if (read && m_fullRect.width() >= kFullMinimumWidth && m_fullRect.height() >= kFullMinimumHeight)
        return true;
    m_fullRect = defaultFullRect();
    setMaximized(false);
    return false;
}

bool WindowSizeWin::save() {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, geometryKey().c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const std::pair<const wchar_t*, int32_t> values[] = {
        {L"Left", m_fullRect.left},           {L"Right", m_fullRect.right},
        {L"Top", m_fullRect.top},             {L"Bottom", m_fullRect.bottom},
        {L"miniPlayerLeft", m_miniRect.left}, {L"miniPlayerRight", m_miniRect.right},
        {L"miniPlayerTop", m_miniRect.top},   {L"miniPlayerBottom", m_miniRect.bottom},
    };
    bool written = true;
    // The assignment inside the condition is intended: it stops at the first failed write and
    // carries the result past the loop, where it decides whether the flag is written.
    for (const auto& [name, value] : values)
        if (!(written = writeValue(key, name, value)))
            break;
    // "Maximized" goes last, so a save cut short leaves the full rectangle counted as absent.
    written = written && writeValue(key, L"Maximized", isMaximized() ? 1 : 0);
    RegCloseKey(key);
    return written;
}

WindowSize::Rect WindowSizeWin::fullRectFromMini(Rect proposed, Rect workArea, int horizontalEdge,
                                                 int verticalEdge) const {
    Rect result;
    // The top edge stays even when it is the one being dragged; the height always grows downwards
    // to 500.
    result.top = proposed.top;
    result.bottom = proposed.top + kFullMinimumHeight;
    // A left or a plain bottom drag keeps the left edge; a right or a plain top drag keeps the
    // right edge.
    bool leftAnchored =
        horizontalEdge == kEdgeLeft || (horizontalEdge != kEdgeRight && verticalEdge == kEdgeBottom);
    // Takes the other side when the full width would pass the work area's width. With a width of
    // 1920 and a proposed left of 1200, 1200 + 791 = 1991 is too far, so a right edge at 1450 is
    // kept and left becomes 659.
    if (leftAnchored && proposed.left + kFullMinimumWidth > workArea.width())
        leftAnchored = false;
    // This test has the last word: if keeping the right edge would put left below 0, the left edge
    // is kept after all. A right edge at 600 would give -191.
    if (leftAnchored || proposed.right - kFullMinimumWidth < 0) {
        result.left = proposed.left;
        result.right = proposed.left + kFullMinimumWidth;
    } else {
        result.right = proposed.right;
        result.left = proposed.right - kFullMinimumWidth;
    }
    return result;
}

WindowSize::Rect WindowSizeWin::miniRectFromFull(Rect proposed, Rect, int horizontalEdge, int verticalEdge) const {
    Rect result;
    // Only a right or bottom drag anchors that edge; otherwise left and top stay. With a mini
    // width of 226 and a right edge at 1000, left becomes 774.
    if (horizontalEdge == kEdgeRight) {
        result.right = proposed.right;
        result.left = proposed.right - miniWidth();
    } else {
        result.left = proposed.left;
        result.right = proposed.left + miniWidth();
    }
    if (verticalEdge == kEdgeBottom) {
        result.bottom = proposed.bottom;
        result.top = proposed.bottom - miniHeight();
    } else {
        result.top = proposed.top;
        result.bottom = proposed.top + miniHeight();
    }
    return result;
}

WindowSize::Rect WindowSizeWin::adjustRect(Rect proposed, Rect workArea, int horizontalEdge,
                                           int verticalEdge) const {
    // Full mode, or a proposal that reaches the full minimum in either direction, passes through
    // without the square rule.
    if (!isMiniMode() || proposed.width() >= kFullMinimumWidth || proposed.height() >= kFullMinimumHeight)
        return proposed;
    // Width and height change by the same amount, so the client area stays square.
    const Rect current = m_miniRect;
    // Both differences are measured from the stored mini rectangle, so the result depends on what
    // was last kept there.
    const int32_t dw = proposed.width() - current.width();
    const int32_t dh = proposed.height() - current.height();
    Rect result = proposed;
    // A plain top or bottom drag sets the height, and the width follows by dh. The change goes to
    // the right after a bottom drag and to the left after a top drag, unless the proposed
    // rectangle already lies beyond that side of the work area.
    if (horizontalEdge == kEdgeNone) {
        if (verticalEdge == kEdgeTop) {
            if (proposed.left >= 0)
                result.left -= dh;
            else
                result.right += dh;
        } else if (proposed.right <= workArea.width()) {
            result.right += dh;
        } else {
            result.left -= dh;
        }
    } else if (verticalEdge == kEdgeNone) {
        // A plain side drag sets the width, and the height follows by dw: downwards while the
        // bottom is above the work area's height, else upwards.
        if (proposed.bottom < workArea.height())
            result.bottom += dw;
        else
            result.top -= dw;
    } else if (horizontalEdge == kEdgeRight) {
        // In a corner drag the height leads. From 226 x 250 to a proposed 256 x 260, dw is 30 and
        // dh is 10, so right moves by -20 and the width ends at 236, which is 226 + 10.
        result.right += dh - dw;
        // At the smallest height the width is set outright, which drops any difference the stored
        // rectangle carried.
        if (result.height() == miniHeight())
            result.right = result.left + miniWidth();
    } else {
        result.left += dw - dh;
        if (result.height() == miniHeight())
            result.left = result.right - miniWidth();
    }
    return result;
}

}  // namespace Vorlyn
