#pragma once
// The one number space of errors the audio side reports: the audio library's codes and the
// player's own codes 100 to 106, each with a name and an English text, and the error map that
// streams, the stream factory and the player put into their error signals and page events.
// Thread: any; the tables are constant.

#include <QVariantMap>

#include "Util/src/LogStream.h"

namespace Vorlyn {
namespace Audio {

// The player's own codes; the audio library's codes are those of its header.
enum PlayerError {
    kError_PlayEndedEarly = 100,
    kError_DownloadIncomplete = 101,
    kError_LogicError = 102,
    kError_NoSuchFile = 103,
    kError_CacheWriteError = 104,
    kError_StreamNotInitialized = 105,
    kError_HLSNetworkError = 106,
    // The output device is held by another program after the library lost its sample buffer. No
    // table has a row for it, so it is named "Unknown Error Code".
    kError_DeviceInUse = 107,
};

// The player's name or text for 100 to 106, the library's for every other code.
const char* errorName(int code);
const char* errorText(int code);
// The library's table; "Unknown Error Code" for a code without a row.
const char* bassErrorName(int code);
const char* bassErrorText(int code);

// A copy of `extra` with "errorCode", "errorName" and "errorBrief" set for `code`, replacing any
// values those keys had; every other key stays.
QVariantMap makeErrorParams(int code, const QVariantMap& extra = QVariantMap());

// Completes the one record of a failed call: named after the code, with the field "code" and the
// text " - ", the code's text and " "; the caller may stream more text after it.
//   describeFailure(VORLYN_LOG(Logging::Error, "AudioSystem"), BASS_ErrorGetCode());
Logging::LogStream& describeFailure(Logging::LogStream&& record, int code);

}  // namespace Audio
}  // namespace Vorlyn
