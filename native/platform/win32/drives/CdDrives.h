#pragma once
// The computer's CD drives as the CD functions of this layer see them (Cdrom.h, Mci.h): each
// CD-ROM device the system lists (/dev/sr0, /dev/sr1, ...) gets a drive letter from "D" on, in the
// order of the devices' numbers. A disc's table of contents comes from the CD-ROM ioctls in
// minutes, seconds and frames on the disc's absolute time scale (track 1 usually starts at
// 00:02:00); whether it is a recordable disc from the ATIP answer of an MMC READ TOC/PMA/ATIP
// command. While a ScopedFakeCdDrives lives, its table replaces the devices.
// Thread: any; the fake table is replaced only by tests, while no other thread uses the drives.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "win32/base/Types.h"

namespace Win32 {

struct CdPosition {
    BYTE minute = 0;
    BYTE second = 0;
    BYTE frame = 0;
};

// The calls a fake drive can be told to fail.
enum class CdCommand { CreateFile, ReadAtip, MciOpen, MciSetTimeFormat, MciTrackCount, MciTrackPosition, MciClose };

struct FakeCdDrive {
    char letter = 'D';
    bool discPresent = true;
    std::vector<CdPosition> tracks;  // the start of tracks 1 to N
    bool recordable = false;         // the disc answers ATIP data
    // The error each listed call answers on this drive: a system error code for CreateFile and
    // ReadAtip, an MCI error for the others.
    std::map<CdCommand, DWORD> failures;
};

// Puts `drives` in place of the system's devices for its lifetime, then restores what was there.
class ScopedFakeCdDrives {
public:
    explicit ScopedFakeCdDrives(std::vector<FakeCdDrive> drives);
    ~ScopedFakeCdDrives();
    ScopedFakeCdDrives(const ScopedFakeCdDrives&) = delete;
    ScopedFakeCdDrives& operator=(const ScopedFakeCdDrives&) = delete;

private:
    std::optional<std::vector<FakeCdDrive>> m_previous;
};

namespace CdDrives {

// One opened drive.
class Device {
public:
    virtual ~Device() = default;
    // The start of every track, in order; nullopt with the system error (ERROR_NOT_READY without
    // a disc) when the table cannot be read.
    virtual std::optional<std::vector<CdPosition>> tableOfContents(DWORD* error) = 0;
    // The first `size` bytes (at most 4: the header) of the ATIP answer; a system error when the
    // disc has none (a pressed disc), there is no disc, or the device refuses the command.
    virtual DWORD readAtip(BYTE* out, size_t size) = 0;
};

// The letters of the CD drives, in letter order.
std::vector<char> letters();
bool isCdDrive(char letter);
// Opens the drive of `letter`; null with the system error when it cannot be opened.
std::unique_ptr<Device> open(char letter, DWORD* error);
// The failure a fake drive was told to answer for `command`; nullopt for a real drive.
std::optional<DWORD> injectedFailure(char letter, CdCommand command);

}  // namespace CdDrives
}  // namespace Win32
