#include "desktop/WindowSize.h"

namespace Vorlyn {

WindowSize::WindowSize(Observer* observer, int frameWidth, int captionHeight)
    : m_observer(observer),
      m_miniWidth(kMiniContentSize + 2 * frameWidth),
      m_miniHeight(captionHeight + kMiniContentSize + 2 * frameWidth) {}

bool WindowSize::setCurrentRect(Rect rect) {
    if (m_miniMode) {
        if (rect.height() > kMiniMaximumSize || rect.width() > kMiniMaximumSize)
            return false;
        m_miniRect = rect;
        return true;
    }
    if (rect.height() < kFullMinimumHeight || rect.width() < kFullMinimumWidth)
        return false;
    m_fullRect = rect;
    return true;
}

// A switch the page asks for holds as a drag's does: a configure of the shape left, the window
// system's late echo of a geometry asked before the switch, is no drag into the other shape.
void WindowSize::enterMiniMode() {
    m_miniMode = true;
    m_sizingArmed = false;
    if (m_observer)
        m_observer->miniModeEntered();
}

void WindowSize::leaveMiniMode() {
    m_miniMode = false;
    m_sizingArmed = false;
    if (m_observer)
        m_observer->miniModeLeft();
}

bool WindowSize::shouldSwitchToFull(Rect rect) const {
    return m_miniMode && (rect.width() >= kMiniMaximumSize || rect.height() >= kMiniMaximumSize);
}

bool WindowSize::shouldSwitchToMini(Rect rect) const {
    return !m_miniMode && (rect.width() < kFullMinimumWidth || rect.height() < kFullMinimumHeight);
}

void WindowSize::onSizing(Rect proposed, Rect workArea, int horizontalEdge, int verticalEdge) {
    // After a switch the new shape holds until the drag has come back into that shape's range, so
    // one drag does not flip between the shapes at every step.
    if (!m_sizingArmed) {
        if (m_miniMode && (proposed.width() <= m_miniWidth || proposed.height() <= m_miniHeight))
            m_sizingArmed = true;
        if (!m_sizingArmed && !m_miniMode && proposed.width() >= kFullMinimumWidth &&
            proposed.height() >= kFullMinimumHeight)
            m_sizingArmed = true;
        if (!m_sizingArmed)
            return;
    }
    Rect result;
    if (shouldSwitchToFull(proposed)) {
        leaveMiniMode();
        result = fullRectFromMini(proposed, workArea, horizontalEdge, verticalEdge);
    } else if (shouldSwitchToMini(proposed)) {
        enterMiniMode();
        result = miniRectFromFull(proposed, workArea, horizontalEdge, verticalEdge);
    } else {
        result = adjustRect(proposed, workArea, horizontalEdge, verticalEdge);
    }
    setCurrentRect(result);
}

}  // namespace Vorlyn
