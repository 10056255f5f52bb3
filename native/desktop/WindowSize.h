#pragma once
// The geometry of the main window's two shapes: the full player (at least 791 x 500, 1280 x 800
// by default, may be maximised) and the mini player (fixed client area of 210 x 210 inside the
// frame and caption). It keeps one rectangle per shape, which shape is current and whether the
// full player is maximised; it validates every rectangle against its shape's limits and, while
// the user drags the frame, decides whether the window stays in its shape or takes the other one.
// The observer (the native window) hears every change of shape. The platform form stores the
// rectangles and knows the frame metrics.
// Thread: the browser's UI thread, which owns the window.

#include <cstdint>

namespace Vorlyn {

class WindowSize {
public:
    // Left, right, top, bottom: the order in which the rectangles are stored.
    struct Rect {
        int32_t left = 0;
        int32_t right = 0;
        int32_t top = 0;
        int32_t bottom = 0;
        int32_t width() const { return right - left; }
        int32_t height() const { return bottom - top; }
        bool isEmpty() const { return left == 0 && right == 0 && top == 0 && bottom == 0; }
        bool operator==(const Rect& other) const {
            return left == other.left && right == other.right && top == other.top && bottom == other.bottom;
        }
    };

    class Observer {
    public:
        virtual ~Observer() = default;
        virtual void miniModeEntered() = 0;
        virtual void miniModeLeft() = 0;
    };

    // The edges a drag moves, as the sizing operations take them.
    static constexpr int kEdgeTop = 0;
    static constexpr int kEdgeBottom = 1;
    static constexpr int kEdgeLeft = 2;
    static constexpr int kEdgeRight = 3;
    static constexpr int kEdgeNone = 4;

    static constexpr int kFullMinimumWidth = 791;
    static constexpr int kFullMinimumHeight = 500;
    static constexpr int kFullDefaultWidth = 1280;
    static constexpr int kFullDefaultHeight = 800;
    static constexpr int kMiniContentSize = 210;
    // The mini rectangle may grow up to this in each direction, the square rule keeping its shape.
    static constexpr int kMiniMaximumSize = 500;

    // `observer` is not owned. The mini size is the content size inside `frameWidth` on each side
    // and under `captionHeight`.
    WindowSize(Observer* observer, int frameWidth, int captionHeight);
    virtual ~WindowSize() = default;
    WindowSize(const WindowSize&) = delete;
    WindowSize& operator=(const WindowSize&) = delete;

    // Reads both rectangles and the maximised flag; a rectangle that was not stored or breaks its
    // shape's limits is replaced by the default one. False when the full player's was replaced.
    virtual bool load() = 0;
    // Writes both rectangles and then the maximised flag; true when all were written.
    virtual bool save() = 0;
    // The new rectangle of a drag that switches shapes, keeping the dragged edge where it is.
    virtual Rect fullRectFromMini(Rect proposed, Rect workArea, int horizontalEdge, int verticalEdge) const = 0;
    virtual Rect miniRectFromFull(Rect proposed, Rect workArea, int horizontalEdge, int verticalEdge) const = 0;
    // A drag within the current shape: the mini player keeps its client area square.
    virtual Rect adjustRect(Rect proposed, Rect workArea, int horizontalEdge, int verticalEdge) const = 0;

    int miniWidth() const { return m_miniWidth; }
    int miniHeight() const { return m_miniHeight; }
    Rect defaultFullRect() const { return Rect{0, kFullDefaultWidth, 0, kFullDefaultHeight}; }
    Rect defaultMiniRect() const { return Rect{0, m_miniWidth, 0, m_miniHeight}; }

    // The mini rectangle in mini mode, else the full one.
    Rect currentRect() const { return m_miniMode ? m_miniRect : m_fullRect; }
    // Stores `rect` as the current shape's rectangle when it keeps that shape's limits (mini: at
    // most 500 in each direction; full: more than 790 wide and at least 500 high).
    bool setCurrentRect(Rect rect);
    // Set the mode and tell the observer, also when the mode was already so. The new shape holds
    // against drag steps until one comes within its range (the arming rule in the .cpp).
    void enterMiniMode();
    void leaveMiniMode();
    bool shouldSwitchToFull(Rect rect) const;
    bool shouldSwitchToMini(Rect rect) const;
    // Resolves one step of a drag of the frame (see the arming rule in the .cpp).
    void onSizing(Rect proposed, Rect workArea, int horizontalEdge, int verticalEdge);

    bool isMiniMode() const { return m_miniMode; }
    bool isMaximized() const { return m_maximized; }
    void setMaximized(bool maximized) { m_maximized = maximized; }
    // The next drag step may switch shapes again.
    void armSizing() { m_sizingArmed = true; }
    bool isSizingArmed() const { return m_sizingArmed; }

protected:
    Rect m_fullRect;
    Rect m_miniRect;

private:
    Observer* m_observer;
    const int m_miniWidth;
    const int m_miniHeight;
    bool m_miniMode = false;
    bool m_sizingArmed = true;
    bool m_maximized = false;
};

}  // namespace Vorlyn
