/*
 * Keeps three taskbar thumbnail buttons matched to the play state and turns their clicks into
 * playback commands. The constructor registers the taskbar's announcement message; when that
 * message arrives, handleTaskbarMessage builds the buttons and remembers the window, and from then
 * on picture and tooltip changes are sent to that window. Until then, state changes are only
 * recorded and passed to the media player, and the tooltips wait in the command strings. Failures
 * of the COM calls are logged and leave the recorded play state as it is.
 */
#include "desktop/TaskbarPlaybackControllerWin.h"

#include <algorithm>

#include "Util/src/ComRef.h"
#include "Util/src/LogStream.h"
#include "Util/src/WindowsVersionUtil.h"
#include "platform/win32/windows/MprisPlayer.h"
#include "platform/win32/com/Taskbar.h"

// Outside any namespace, as the resource system requires.
static void registerTaskbarBitmaps() { Q_INIT_RESOURCE(taskbar); }

namespace Vorlyn {

namespace {

// The pictures' indexes in the toolbar's image list: bitmap resources 111 to 114 in this order.
constexpr UINT kPreviousImage = 0;
constexpr UINT kPlayImage = 1;
constexpr UINT kNextImage = 2;
// Pause comes last because createButtons gives button i picture i: 0 previous, 1 play, 2 next. The
// pause picture is reached only through a later update.
constexpr UINT kPauseImage = 3;
constexpr WORD kFirstBitmap = 111;
constexpr WORD kLastBitmap = 114;

// The tooltip of `key`, cut to the field (its last character is the terminator); an absent key
// leaves it empty.
void setTooltip(THUMBBUTTON& button, const QVariantMap& strings, const char* key) {
    const std::wstring text = strings.value(QLatin1String(key)).toString().toStdWString();
    // The division turns bytes into characters. With 260 elements in szTip, room is 259, so a
    // 300-character text is cut to 259 and the terminator lands at index 259.
    const size_t room = sizeof(button.szTip) / sizeof(button.szTip[0]) - 1;
    const size_t length = std::min(text.size(), room);
    std::copy_n(text.c_str(), length, button.szTip);
    button.szTip[length] = L'\0';
}

// A taskbar list for one change; null (and logged as `failureEvent`) when none can be had.
ITaskbarList3* createTaskbarList(const char* failureEvent) {
    void* object = nullptr;
    const HRESULT result =
        CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3, &object);
    if (FAILED(result)) {
        VORLYN_LOG(Logging::Error, "TaskbarPlaybackControllerWin")
            .setEventName(QLatin1String(failureEvent))
            .addMetadata(QStringLiteral("errorCode"), qint64(result));
        return nullptr;
    }
    return static_cast<ITaskbarList3*>(object);
}

void logFailure(HRESULT result, const char* event) {
    // FAILED is true only for negative codes, so S_FALSE and other success codes log nothing.
    if (FAILED(result))
        VORLYN_LOG(Logging::Error, "TaskbarPlaybackControllerWin")
            .setEventName(QLatin1String(event))
            .addMetadata(QStringLiteral("errorCode"), qint64(result));
}

}  // namespace

TaskbarPlaybackControllerWin::TaskbarPlaybackControllerWin() {
    registerTaskbarBitmaps();
    m_taskbarEnabled = WindowsVersionUtil::getCurrentWindowsVersion() >= WindowsVersionUtil::Windows7;
    if (!m_taskbarEnabled) {
        VORLYN_LOG(Logging::Info, "TaskbarPlaybackControllerWin")
            .setEventName(QStringLiteral("blockedTaskbarOnOldWindowsEvent"));
        // Leaving here keeps the message id at 0 and m_window null, so later calls return before
        // they reach the taskbar.
        return;
    }
    // The toolbar's changes come on this thread; each needs a taskbar list object.
    CoInitialize(nullptr);
    m_taskbarButtonCreated = RegisterWindowMessageW(L"TaskbarButtonCreated");
    // Windows holds back messages from a process of lower integrity, such as Explorer when this
    // program runs elevated. The filter lets the announcement through, and below it WM_COMMAND,
    // which carries the thumbnail clicks. A failure is logged and setup goes on.
    if (!ChangeWindowMessageFilter(m_taskbarButtonCreated, MSGFLT_ADD))
        VORLYN_LOG(Logging::Error, "TaskbarPlaybackControllerWin").setEventName(QStringLiteral("filterWMTBCFailed"));
    if (!ChangeWindowMessageFilter(WM_COMMAND, MSGFLT_ADD))
        VORLYN_LOG(Logging::Error, "TaskbarPlaybackControllerWin")
            .setEventName(QStringLiteral("filterWMCOMMANDFailed"));
}

bool TaskbarPlaybackControllerWin::handleTaskbarMessage(HWND window, UINT message, HINSTANCE instance) {
    // RegisterWindowMessageW gives 0 on failure, and 0 is also WM_NULL, so a zero id must not
    // count as a match.
    if (!m_taskbarEnabled || message == 0 || message != m_taskbarButtonCreated)
        return false;
    // The buttons come first: createButtons sets m_window, without which the tooltip update
    // returns at once.
    createButtons(window, instance);
    if (!m_commandStrings.isEmpty())
        setPlaybcakControlCommandStrings();
    return true;
}

void TaskbarPlaybackControllerWin::createButtons(HWND window, HINSTANCE instance) {
    m_window = window;
    // Starting from not playing makes the recorded state agree with the play picture that the
    // middle button gets below.
    setPlaying(false);
    THUMBBUTTON buttons[3];
    for (UINT i = 0; i < 3; ++i) {
        // The mask names the fields that hold data, so the tooltip may stay unset here; it follows
        // in a separate update once there are strings.
        buttons[i].dwMask = THB_BITMAP;
        buttons[i].iId = i;
        buttons[i].iBitmap = i;
    }
    CoInitialize(nullptr);
    const ComRef<ITaskbarList3> taskbar(createTaskbarList("createTaskbarIconCoCreateFailure"));
    if (!taskbar)
        return;
    // The toolbar keeps the image list for as long as the window has its buttons.
    HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR24, 5, 0);
    // ImageList_Add copies the bitmap, so each handle can be deleted right after. The loop order
    // fixes the indexes: with all four loaded, 111 becomes 0 and 114 becomes 3.
    for (WORD id = kFirstBitmap; id <= kLastBitmap; ++id) {
        HBITMAP bitmap = LoadBitmapW(instance, MAKEINTRESOURCEW(id));
        ImageList_Add(images, bitmap, nullptr);
        DeleteObject(bitmap);
    }
    // The images must be in place before buttons that refer to them by index; if this fails, no
    // buttons are added.
    const HRESULT imagesSet = taskbar->ThumbBarSetImageList(window, images);
    logFailure(imagesSet, "createTaskbarIconSetImagesFailure");
    if (SUCCEEDED(imagesSet))
        logFailure(taskbar->ThumbBarAddButtons(window, 3, buttons), "createTaskbarIconButtonsFailure");
}

void TaskbarPlaybackControllerWin::setPlaying(bool playing) {
    // Both records of the state change together, so a later "Toggle" starts from what the media
    // player was last told.
    m_playing = playing;
    Win32::MprisPlayer::setPlaying(playing);
}

bool TaskbarPlaybackControllerWin::handleThumbButtonCommand(int id) {
    switch (id) {
    case kPreviousButton:
        PrevTrack();
        return true;
    case kPlayPauseButton:
        PlayPauseToggle();
        return true;
    case kNextButton:
        NextTrack();
        return true;
    default:
        return false;
    }
}

void TaskbarPlaybackControllerWin::togglePlaybackControls(const QString& playState) {
    if (!m_taskbarEnabled)
        return;
    QString state = playState;
    // "Toggle" is resolved against the recorded state: while m_playing is true it becomes "Not
    // Playing", and the branches below need to know only two states.
    if (state == QLatin1String("Toggle"))
        state = m_playing ? QStringLiteral("Not Playing") : QStringLiteral("Playing");
    THUMBBUTTON button;
    button.dwMask = THB_BITMAP | THB_TOOLTIP;
    button.iId = kPlayPauseButton;
    if (state == QLatin1String("Playing")) {
        // The picture shows what a click will do, not the current state, so playing shows pause.
        button.iBitmap = kPauseImage;
        setTooltip(button, m_commandStrings, "pause");
        // Recorded before the window check below, so the state is kept even while there are no
        // buttons.
        setPlaying(true);
    } else if (state == QLatin1String("Not Playing")) {
        button.iBitmap = kPlayImage;
        setTooltip(button, m_commandStrings, "play");
        setPlaying(false);
    } else {
        VORLYN_LOG(Logging::Error, "TaskbarPlaybackControllerWin")
            .setEventName(QStringLiteral("badTaskbarIconStateReceived"))
            .addMetadata(QStringLiteral("state"), playState);
        return;
    }
    // Before the taskbar announced the window's button there is no button to change.
    if (!m_window)
        return;
    const ComRef<ITaskbarList3> taskbar(createTaskbarList("updateTaskbarIconCreateCoInstanceFailure"));
    if (!taskbar)
        return;
    logFailure(taskbar->ThumbBarUpdateButtons(m_window, 1, &button), "updateTaskbarIconButtonsFailure");
}

void TaskbarPlaybackControllerWin::pageEnded() {
    // This reports "not playing" to the media player, so it must run before setStopped, which has
    // the last word. On an older Windows it returns early and setStopped still runs.
    togglePlaybackControls(QStringLiteral("Not Playing"));
    // Not paused: nothing is left to play on.
    Win32::MprisPlayer::setStopped();
}

void TaskbarPlaybackControllerWin::setPlaybcakControlCommandStrings() {
    // Before the buttons exist the strings wait for their creation.
    if (!m_window)
        return;
    THUMBBUTTON buttons[3];
    // The middle button takes both picture and tooltip from m_playing, so new strings arriving
    // during playback keep the pause picture.
    const UINT images[3] = {kPreviousImage, m_playing ? kPauseImage : kPlayImage, kNextImage};
    const char* const keys[3] = {"prev", m_playing ? "pause" : "play", "next"};
    for (UINT i = 0; i < 3; ++i) {
        buttons[i].dwMask = THB_BITMAP | THB_TOOLTIP;
        buttons[i].iId = i;
        buttons[i].iBitmap = images[i];
        setTooltip(buttons[i], m_commandStrings, keys[i]);
    }
    const ComRef<ITaskbarList3> taskbar(createTaskbarList("updateTaskbarIconCreateCoInstanceFailure"));
    if (!taskbar)
        return;
    const char* const failures[3] = {"updateTaskbarPrevIconButtonsFailure", "updateTaskbarPlayPauseIconButtonsFailure",
                                     "updateTaskbarNextIconButtonsFailure"};
    // One call for each button lets a failure be logged under that button's event while the others
    // are still tried.
    for (UINT i = 0; i < 3; ++i)
        logFailure(taskbar->ThumbBarUpdateButtons(m_window, 1, &buttons[i]), failures[i]);
}

}  // namespace Vorlyn
