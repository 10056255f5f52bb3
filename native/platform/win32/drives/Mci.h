#pragma once
// The Media Control Interface's "cdaudio" device as far as the client uses it: open a CD drive's
// audio device, set its time format, ask for the number of tracks and each track's start, close
// it. Positions are on the disc's absolute time scale (CdDrives.h). Drives are those of CdDrives.h;
// without MCI_OPEN_ELEMENT the device is the first CD drive, as the system's default device is.
// Thread: any; one device id is used by one thread at a time.

#include "win32/base/Types.h"

using MCIDEVICEID = UINT;
using MCIERROR = DWORD;

constexpr UINT MCI_OPEN = 0x0803;
constexpr UINT MCI_CLOSE = 0x0804;
constexpr UINT MCI_SET = 0x080D;
constexpr UINT MCI_STATUS = 0x0814;

constexpr DWORD MCI_OPEN_TYPE = 0x2000;
constexpr DWORD MCI_OPEN_ELEMENT = 0x0200;
constexpr DWORD MCI_SET_TIME_FORMAT = 0x0400;
constexpr DWORD MCI_STATUS_ITEM = 0x0100;
constexpr DWORD MCI_TRACK = 0x0010;

constexpr DWORD MCI_FORMAT_MILLISECONDS = 0;
constexpr DWORD MCI_FORMAT_MSF = 2;

constexpr DWORD MCI_STATUS_POSITION = 2;
constexpr DWORD MCI_STATUS_NUMBER_OF_TRACKS = 3;

constexpr MCIERROR MCIERR_BASE = 256;
constexpr MCIERROR MCIERR_INVALID_DEVICE_ID = MCIERR_BASE + 1;
constexpr MCIERROR MCIERR_UNRECOGNIZED_COMMAND = MCIERR_BASE + 5;
constexpr MCIERROR MCIERR_HARDWARE = MCIERR_BASE + 6;
constexpr MCIERROR MCIERR_INVALID_DEVICE_NAME = MCIERR_BASE + 7;
constexpr MCIERROR MCIERR_MISSING_PARAMETER = MCIERR_BASE + 17;
constexpr MCIERROR MCIERR_UNSUPPORTED_FUNCTION = MCIERR_BASE + 18;
constexpr MCIERROR MCIERR_DEVICE_NOT_READY = MCIERR_BASE + 20;
constexpr MCIERROR MCIERR_OUTOFRANGE = MCIERR_BASE + 26;
constexpr MCIERROR MCIERR_BAD_TIME_FORMAT = MCIERR_BASE + 37;

struct MCI_OPEN_PARMSW {
    DWORD_PTR dwCallback;
    MCIDEVICEID wDeviceID;
    LPCWSTR lpstrDeviceType;
    LPCWSTR lpstrElementName;  // "D:" (or "D:\") names the drive
    LPCWSTR lpstrAlias;
};

struct MCI_SET_PARMS {
    DWORD_PTR dwCallback;
    DWORD dwTimeFormat;
    DWORD dwAudio;
};

struct MCI_STATUS_PARMS {
    DWORD_PTR dwCallback;
    DWORD_PTR dwReturn;
    DWORD dwItem;
    DWORD dwTrack;
};

struct MCI_GENERIC_PARMS {
    DWORD_PTR dwCallback;
};

// A position in MSF form: minutes in the lowest byte, then seconds, then frames.
constexpr DWORD MCI_MAKE_MSF(BYTE minute, BYTE second, BYTE frame) {
    return DWORD(minute) | (DWORD(second) << 8) | (DWORD(frame) << 16);
}

// MCI_OPEN (device 0): MCI_OPEN_TYPE with the type "cdaudio" is required; MCI_OPEN_ELEMENT
// chooses the drive. It answers the new device id in `wDeviceID`; MCIERR_INVALID_DEVICE_NAME for
// another type, a drive that is not a CD drive or no CD drive at all.
// MCI_SET: MCI_SET_TIME_FORMAT with MCI_FORMAT_MSF or MCI_FORMAT_MILLISECONDS (the default);
// MCIERR_BAD_TIME_FORMAT for another.
// MCI_STATUS: MCI_STATUS_ITEM with MCI_STATUS_NUMBER_OF_TRACKS, or MCI_STATUS_POSITION together
// with MCI_TRACK (1 to the number of tracks, else MCIERR_OUTOFRANGE), answered in `dwReturn`;
// MCIERR_DEVICE_NOT_READY without a disc, MCIERR_HARDWARE when the drive cannot be read. The
// disc's table is read at the first such request and kept until the device is closed.
// MCI_CLOSE frees the id. MCIERR_INVALID_DEVICE_ID for an id that is not open,
// MCIERR_MISSING_PARAMETER for a null parameter block, MCIERR_UNRECOGNIZED_COMMAND for another
// message, MCIERR_UNSUPPORTED_FUNCTION for other flags or items. `dwCallback` is not used.
MCIERROR mciSendCommandW(MCIDEVICEID device, UINT message, DWORD_PTR flags, DWORD_PTR parameters);

namespace Win32 {

// Devices opened and not yet closed, so tests can check that callers close what they open.
size_t openMciDeviceCount();

}  // namespace Win32
