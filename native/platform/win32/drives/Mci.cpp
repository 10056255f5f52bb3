/*
 * Carries out the four CD audio commands sent through mciSendCommandW. Opening a device files its
 * drive letter, time format and track table under a new id; the other commands first copy that
 * entry out and then work on the copy. The mutex is held only to look up or change the shared
 * table, not while a drive is read, so whatever a command changes is written back by id.
 */
#include "win32/drives/Mci.h"

#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "win32/base/WideText.h"
#include "win32/drives/CdDrives.h"

namespace {

struct OpenDevice {
    char letter;
    DWORD timeFormat = MCI_FORMAT_MILLISECONDS;
    // Read at the first status request and kept while the device is open: asking for each track's
    // start must not read the whole table again (a drive answers each read slowly).
    std::optional<std::vector<Win32::CdPosition>> tracks;
};

struct Devices {
    std::mutex mutex;
    std::map<MCIDEVICEID, OpenDevice> open;
    MCIDEVICEID next = 1;
};

Devices& devices() {
    static Devices all;
    return all;
}

// Returns a copy, so the caller needs no lock afterwards and a close on another thread cannot pull
// the entry from under it. Changes to the copy do not reach the table.
std::optional<OpenDevice> lookUp(MCIDEVICEID id) {
    Devices& all = devices();
    std::lock_guard<std::mutex> lock(all.mutex);
    const auto it = all.open.find(id);
    if (it == all.open.end()) return std::nullopt;
    return it->second;
}

// The drive an element names: "D:" or "D:\" (any case).
std::optional<char> elementDrive(LPCWSTR element) {
    std::wstring_view text = Win32::viewOf(element);
    if (!text.empty() && text.back() == L'\\') text.remove_suffix(1);
    if (text.size() != 2 || text[1] != L':') return std::nullopt;
    // Clearing bit 0x20 makes an ASCII letter upper case: 'd' (0x64) becomes 'D' (0x44). A digit
    // such as '1' (0x31) becomes 0x11 and fails the range check.
    const wchar_t letter = text[0] & ~0x20;
    if (letter < L'A' || letter > L'Z') return std::nullopt;
    return static_cast<char>(letter);
}

MCIERROR openDevice(DWORD_PTR flags, MCI_OPEN_PARMSW* parameters) {
    if (!(flags & MCI_OPEN_TYPE) || !Win32::equalsIgnoringCase(Win32::viewOf(parameters->lpstrDeviceType), L"cdaudio")) {
        return MCIERR_INVALID_DEVICE_NAME;
    }
    // The mask is widened to DWORD_PTR before it is inverted; inverted as a DWORD, it would let
    // unknown flags above bit 31 pass where pointers have 64 bits.
    if (flags & ~DWORD_PTR(MCI_OPEN_TYPE | MCI_OPEN_ELEMENT)) return MCIERR_UNSUPPORTED_FUNCTION;
    std::optional<char> letter;
    if (flags & MCI_OPEN_ELEMENT) {
        letter = elementDrive(parameters->lpstrElementName);
        if (!letter || !Win32::CdDrives::isCdDrive(*letter)) return MCIERR_INVALID_DEVICE_NAME;
    } else {
        const std::vector<char> drives = Win32::CdDrives::letters();
        if (drives.empty()) return MCIERR_INVALID_DEVICE_NAME;
        letter = drives.front();
    }
    // Checked before an id is taken, so a failed open leaves no entry behind and `wDeviceID`
    // untouched.
    if (const auto failure = Win32::CdDrives::injectedFailure(*letter, Win32::CdCommand::MciOpen)) return *failure;
    Devices& all = devices();
    std::lock_guard<std::mutex> lock(all.mutex);
    const MCIDEVICEID id = all.next++;
    all.open.emplace(id, OpenDevice{*letter, MCI_FORMAT_MILLISECONDS, std::nullopt});
    parameters->wDeviceID = id;
    return 0;
}

MCIERROR setTimeFormat(MCIDEVICEID id, const OpenDevice& device, DWORD_PTR flags, const MCI_SET_PARMS* parameters) {
    if (flags != MCI_SET_TIME_FORMAT) return MCIERR_UNSUPPORTED_FUNCTION;
    if (const auto failure = Win32::CdDrives::injectedFailure(device.letter, Win32::CdCommand::MciSetTimeFormat)) return *failure;
    if (parameters->dwTimeFormat != MCI_FORMAT_MSF && parameters->dwTimeFormat != MCI_FORMAT_MILLISECONDS) {
        return MCIERR_BAD_TIME_FORMAT;
    }
    Devices& all = devices();
    std::lock_guard<std::mutex> lock(all.mutex);
    // The id is looked up again because the device may have been closed since the caller's copy
    // was made.
    const auto it = all.open.find(id);
    if (it == all.open.end()) return MCIERR_INVALID_DEVICE_ID;
    it->second.timeFormat = parameters->dwTimeFormat;
    return 0;
}

DWORD_PTR inTimeFormat(const Win32::CdPosition& position, DWORD timeFormat) {
    if (timeFormat == MCI_FORMAT_MSF) return MCI_MAKE_MSF(position.minute, position.second, position.frame);
    // There are 75 frames in a second and 4500 in a minute. 00:02:00 is 150 frames and gives 2000
    // ms; 02:10:37 is 9787 frames and gives 130493 ms, the fraction dropped. Even with all three
    // bytes at 255 the product fits in 32 bits.
    const DWORD frames = position.minute * 4500u + position.second * 75u + position.frame;
    return frames * 1000u / 75u;
}

// The device's table of contents, read once; an MCI error when the drive cannot give it.
MCIERROR tracksOf(MCIDEVICEID id, const OpenDevice& device, std::vector<Win32::CdPosition>* tracks) {
    if (device.tracks) {
        *tracks = *device.tracks;
        return 0;
    }
    DWORD error = ERROR_SUCCESS;
    const auto drive = Win32::CdDrives::open(device.letter, &error);
    const auto read = drive ? drive->tableOfContents(&error) : std::nullopt;
    // `error` holds the reason from whichever step failed, the open or the read. Nothing is stored
    // on failure, so the next request tries the drive again.
    if (!read) return error == ERROR_NOT_READY ? MCIERR_DEVICE_NOT_READY : MCIERR_HARDWARE;
    *tracks = *read;
    Devices& all = devices();
    std::lock_guard<std::mutex> lock(all.mutex);
    const auto it = all.open.find(id);
    // If the device was closed during the read, the tracks are still returned but not kept.
    if (it != all.open.end()) it->second.tracks = *read;
    return 0;
}

MCIERROR status(MCIDEVICEID id, const OpenDevice& device, DWORD_PTR flags, MCI_STATUS_PARMS* parameters) {
    if (!(flags & MCI_STATUS_ITEM) || (flags & ~DWORD_PTR(MCI_STATUS_ITEM | MCI_TRACK))) return MCIERR_UNSUPPORTED_FUNCTION;
    const bool trackCount = parameters->dwItem == MCI_STATUS_NUMBER_OF_TRACKS && !(flags & MCI_TRACK);
    const bool trackStart = parameters->dwItem == MCI_STATUS_POSITION && (flags & MCI_TRACK);
    if (!trackCount && !trackStart) return MCIERR_UNSUPPORTED_FUNCTION;
    const auto command = trackCount ? Win32::CdCommand::MciTrackCount : Win32::CdCommand::MciTrackPosition;
    if (const auto failure = Win32::CdDrives::injectedFailure(device.letter, command)) return *failure;

    std::vector<Win32::CdPosition> tracks;
    if (const MCIERROR error = tracksOf(id, device, &tracks)) return error;
    if (trackCount) {
        parameters->dwReturn = tracks.size();
        return 0;
    }
    // Tracks count from 1 and the vector from 0, so track 1 reads element 0; a track of 0 is
    // refused here before the subtraction could wrap.
    if (parameters->dwTrack < 1 || parameters->dwTrack > tracks.size()) return MCIERR_OUTOFRANGE;
    parameters->dwReturn = inTimeFormat(tracks[parameters->dwTrack - 1], device.timeFormat);
    return 0;
}

MCIERROR close(MCIDEVICEID id, const OpenDevice& device) {
    // A fake failure returns before the erase, so the device stays open and is still counted by
    // openMciDeviceCount.
    if (const auto failure = Win32::CdDrives::injectedFailure(device.letter, Win32::CdCommand::MciClose)) return *failure;
    Devices& all = devices();
    std::lock_guard<std::mutex> lock(all.mutex);
    return all.open.erase(id) ? 0 : MCIERR_INVALID_DEVICE_ID;
}

}  // namespace

MCIERROR mciSendCommandW(MCIDEVICEID device, UINT message, DWORD_PTR flags, DWORD_PTR parameters) {
    if (message != MCI_OPEN && message != MCI_CLOSE && message != MCI_SET && message != MCI_STATUS) {
        return MCIERR_UNRECOGNIZED_COMMAND;
    }
    if (message == MCI_OPEN) {
        if (!parameters) return MCIERR_MISSING_PARAMETER;
        return openDevice(flags, reinterpret_cast<MCI_OPEN_PARMSW*>(parameters));
    }
    const auto open = lookUp(device);
    if (!open) return MCIERR_INVALID_DEVICE_ID;
    // Closing needs no parameter block, so it comes before the null check.
    if (message == MCI_CLOSE) return close(device, *open);
    if (!parameters) return MCIERR_MISSING_PARAMETER;
    if (message == MCI_SET) return setTimeFormat(device, *open, flags, reinterpret_cast<const MCI_SET_PARMS*>(parameters));
    return status(device, *open, flags, reinterpret_cast<MCI_STATUS_PARMS*>(parameters));
}

namespace Win32 {

size_t openMciDeviceCount() {
    Devices& all = devices();
    std::lock_guard<std::mutex> lock(all.mutex);
    return all.open.size();
}

}  // namespace Win32
