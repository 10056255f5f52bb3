/*
 * Turns numeric error codes into names and English texts by searching two constant tables. The
 * general lookups try the player's table first and then the library's, while the bass lookups see
 * the library's alone. The error map and the log record both take their wording from the general
 * lookups, so a code is named alike in signals and in the log.
 */
#include "audio/AudioErrors.h"

#include <QString>

#include <iterator>

namespace Vorlyn {
namespace Audio {

namespace {

// Both pointers refer to string literals, so what the lookups return stays valid for the whole run
// and is never freed. The texts are converted with fromLatin1, so a new row must keep to Latin-1
// characters.
struct ErrorRow {
    int code;
    const char* name;
    const char* text;
};

constexpr const char* kUnknown = "Unknown Error Code";

constexpr ErrorRow kPlayerErrors[] = {
    {100, "kError_PlayEndedEarly", "playback ended before expected"},
    {101, "kError_DownloadIncomplete", "fewer bytes were downloaded from network source than expected"},
    {102, "kError_LogicError", "internal implementation logic error"},
    {103, "kError_NoSuchFile", "local file does not exist at specified path"},
    {104, "kError_CacheWriteError", "unable to write stream data to disk"},
    {105, "kError_StreamNotInitialized", "attempted to play an uninitialized stream"},
    {106, "kError_HLSNetworkError", "network error retrieving HLS stream data."},
};

// The codes have gaps (9 is followed by 14), so a code is compared with each row and can't serve
// as an index.
constexpr ErrorRow kLibraryErrors[] = {
    {-1, "BASS_ERROR_UNKNOWN", "some other mystery problem"},
    {0, "BASS_OK", "all is OK"},
    {1, "BASS_ERROR_MEM", "memory error"},
    {2, "BASS_ERROR_FILEOPEN", "can't open the file"},
    {3, "BASS_ERROR_DRIVER", "can't find a free/valid driver"},
    {4, "BASS_ERROR_BUFLOST", "the sample buffer was lost"},
    {5, "BASS_ERROR_HANDLE", "invalid handle"},
    {6, "BASS_ERROR_FORMAT", "unsupported sample format"},
    {7, "BASS_ERROR_POSITION", "invalid position"},
    {8, "BASS_ERROR_INIT", "BASS_Init has not been successfully called"},
    {9, "BASS_ERROR_START", "BASS_Start has not been successfully called"},
    {14, "BASS_ERROR_ALREADY", "already initialized/paused/whatever"},
    {18, "BASS_ERROR_NOCHAN", "can't get a free channel"},
    {19, "BASS_ERROR_ILLTYPE", "an illegal type was specified"},
    {20, "BASS_ERROR_ILLPARAM", "an illegal parameter was specified"},
    {21, "BASS_ERROR_NO3D", "no 3D support"},
    {22, "BASS_ERROR_NOEAX", "no EAX support"},
    {23, "BASS_ERROR_DEVICE", "illegal device number"},
    {24, "BASS_ERROR_NOPLAY", "not playing"},
    {25, "BASS_ERROR_FREQ", "illegal sample rate"},
    {27, "BASS_ERROR_NOTFILE", "the stream is not a file stream"},
    {29, "BASS_ERROR_NOHW", "no hardware voices available"},
    {31, "BASS_ERROR_EMPTY", "the MOD music has no sequence data"},
    {32, "BASS_ERROR_NONET", "no internet connection could be opened"},
    {33, "BASS_ERROR_CREATE", "couldn't create the file"},
    {34, "BASS_ERROR_NOFX", "effects are not available"},
    {37, "BASS_ERROR_NOTAVAIL", "requested data is not available"},
    {38, "BASS_ERROR_DECODE", "the channel is a \"decoding channel\""},
    {39, "BASS_ERROR_DX", "a sufficient DirectX version is not installed"},
    {40, "BASS_ERROR_TIMEOUT", "connection timedout"},
    {41, "BASS_ERROR_FILEFORM", "unsupported file format"},
    {42, "BASS_ERROR_SPEAKER", "unavailable speaker"},
    {43, "BASS_ERROR_VERSION", "invalid BASS version (used by add-ons)"},
    {44, "BASS_ERROR_CODEC", "codec is not available/supported"},
    {45, "BASS_ERROR_ENDED", "the channel/file has ended"},
    {46, "BASS_ERROR_BUSY", "the device is busy"},
};

// Taking the array by reference lets the compiler deduce its length, so a new row needs no count
// changed. Null means no row has the code.
template <size_t N>
const ErrorRow* findRow(const ErrorRow (&table)[N], int code) {
    for (const ErrorRow& row : table)
        if (row.code == code) return &row;
    return nullptr;
}

// Code 103 is found in the player's table, 2 falls through to the library's, and 107 is in neither
// and gives null.
const ErrorRow* findAny(int code) {
    if (const ErrorRow* row = findRow(kPlayerErrors, code)) return row;
    return findRow(kLibraryErrors, code);
}

}  // namespace

// A player's code has no row here: 103 gives "Unknown Error Code", where errorName gives
// "kError_NoSuchFile".
const char* bassErrorName(int code) {
    const ErrorRow* row = findRow(kLibraryErrors, code);
    return row ? row->name : kUnknown;
}

const char* bassErrorText(int code) {
    const ErrorRow* row = findRow(kLibraryErrors, code);
    return row ? row->text : kUnknown;
}

const char* errorName(int code) {
    const ErrorRow* row = findAny(code);
    return row ? row->name : kUnknown;
}

const char* errorText(int code) {
    const ErrorRow* row = findAny(code);
    return row ? row->text : kUnknown;
}

// For code 40 the map gets "BASS_ERROR_TIMEOUT" as its name and "connection timedout" as its brief
// text.
QVariantMap makeErrorParams(int code, const QVariantMap& extra) {
    QVariantMap params = extra;
    params.insert(QStringLiteral("errorCode"), code);
    params.insert(QStringLiteral("errorName"), QString::fromLatin1(errorName(code)));
    params.insert(QStringLiteral("errorBrief"), QString::fromLatin1(errorText(code)));
    return params;
}

// The reference returned is to the caller's own record, usually a temporary that ends with the
// statement, so further text must be streamed in that same statement. Code 2 gives the event name
// "BASS_ERROR_FILEOPEN" and the text " - can't open the file ".
Logging::LogStream& describeFailure(Logging::LogStream&& record, int code) {
    record.setEventName(QString::fromLatin1(errorName(code))).addMetadata(QStringLiteral("code"), code);
    return record << " - " << errorText(code) << " ";
}

}  // namespace Audio
}  // namespace Vorlyn
