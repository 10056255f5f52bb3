/*
 * Connects the page's player with the desktop's playback controls in both directions. Messages
 * from the page bring the play state and the command captions, which are handed on to the
 * controls; the track and play methods send a media action to the renderer process. The captions
 * are shared state in m_commandStrings, replaced as a whole by each captions message.
 */
#include "desktop/NativePlaybackController.h"

#include "Util/src/LogStream.h"
#include "ipc/ProcessMessageRouter.h"
#include "ipc/ProcessMessageUtil.h"

namespace Vorlyn {

NativePlaybackController::NativePlaybackController()
    : m_commandStrings{{QStringLiteral("prev"), QStringLiteral("Previous")},
                       {QStringLiteral("play"), QStringLiteral("Play")},
                       {QStringLiteral("next"), QStringLiteral("Next")},
                       {QStringLiteral("pause"), QStringLiteral("Pause")}} {
    ProcessMessageRouter::instance().RegisterMessageHandler(this);
}

void NativePlaybackController::declareMessageCallbacks() {
    registerMessageCallback(CefString("PlayToggle_NativePlaybackController"), this,
                            &NativePlaybackController::onPlayToggle);
    registerMessageCallback(CefString("PlaybackCommandStrings_NativePlaybackController"), this,
                            &NativePlaybackController::onCommandStrings);
}

bool NativePlaybackController::onPlayToggle(CefRefPtr<CefBrowser>, CefProcessId,
                                            CefRefPtr<CefProcessMessage> message) {
    if (!message)
        return false;
    togglePlaybackControls(payloadString(message, "playState"));
    return true;
}

bool NativePlaybackController::onCommandStrings(CefRefPtr<CefBrowser>, CefProcessId,
                                                CefRefPtr<CefProcessMessage> message) {
    if (!message)
        return false;
    CefRefPtr<CefDictionaryValue> payload = getMessagePayload(message->GetArgumentList());
    QVariantMap commands;
    // When "commands" is absent or not a dictionary, the map stays empty, and the stored captions
    // are then emptied too.
    if (payload && payload->GetType("commands") == VTYPE_DICTIONARY)
        CefDictionaryValueToQtVariantMap(payload->GetDictionary("commands"), commands);
    // The map is replaced, not merged: a message with only "play" drops the other three captions.
    // It must be stored before the call below, which gets no captions as an argument.
    m_commandStrings = commands;
    setPlaybcakControlCommandStrings();
    return true;
}

void NativePlaybackController::sendMediaAction(const char* command, const char* failureEvent) {
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("Command_NativeMessageQueue");
    // The actions share one message name, so the text in argument 0 is what tells them apart.
    message->GetArgumentList()->SetString(0, command);
    // A failed send is logged and not tried again. The event name shows which action was lost; the
    // entry appears under "TaskbarManager".
    if (!ProcessMessageRouter::instance().SendProcessMessage(PID_RENDERER, message))
        VORLYN_LOG(Logging::Error, "TaskbarManager").setEventName(QLatin1String(failureEvent));
}

void NativePlaybackController::NextTrack() { sendMediaAction("MediaAction_NextTrack", "nextTrackSendFailed"); }

void NativePlaybackController::PrevTrack() { sendMediaAction("MediaAction_PrevTrack", "prevTrackSendFailed"); }

void NativePlaybackController::StopTrack() { sendMediaAction("MediaAction_StopTrack", "stopTrackSendFailed"); }

// Asks for a toggle without looking at a play state, so the receiver has to decide between play
// and pause.
void NativePlaybackController::PlayPauseToggle() {
    sendMediaAction("MediaAction_PlayToggle", "playToggleSendFailed");
}

}  // namespace Vorlyn
