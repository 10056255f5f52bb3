/*
 * Exercises fake CD drives through the three Windows interfaces that reach them: drive types, raw
 * device handles and MCI audio commands. Each test builds its drives, installs them with a scoped
 * object and then makes ordinary API calls against their letters. The small helpers pack the MCI
 * parameter blocks and hand back the error code along with the answer. Devices and handles opened
 * by a test have to be closed before it ends, and two of the tests confirm this by checking that
 * the open count is back to zero.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win32/Windows.h"
#include "win32/drives/CdDrives.h"

namespace {

Win32::FakeCdDrive drive(char letter, bool recordable) {
    Win32::FakeCdDrive d;
    d.letter = letter;
    // Track starts are given as minutes, seconds and frames, so the second track begins at 5:00
    // and 12 frames.
    d.tracks = {{0, 2, 0}, {5, 0, 12}};
    d.recordable = recordable;
    return d;
}

MCIERROR openCd(MCIDEVICEID* id, const wchar_t* element, const wchar_t* type = L"cdaudio") {
    MCI_OPEN_PARMSW open{};
    open.lpstrDeviceType = type;
    open.lpstrElementName = element;
    // The element flag is set just when a drive is named; without it the open asks for the default
    // CD device.
    const DWORD flags = MCI_OPEN_TYPE | (element ? MCI_OPEN_ELEMENT : 0);
    const MCIERROR error = mciSendCommandW(0, MCI_OPEN, flags, reinterpret_cast<DWORD_PTR>(&open));
    *id = open.wDeviceID;
    return error;
}

MCIERROR status(MCIDEVICEID id, DWORD item, DWORD track, DWORD_PTR* answer) {
    MCI_STATUS_PARMS parameters{};
    parameters.dwItem = item;
    parameters.dwTrack = track;
    // Track 0 stands for no track: MCI_TRACK is left out and the question concerns the whole disc.
    const DWORD flags = MCI_STATUS_ITEM | (track ? MCI_TRACK : 0);
    const MCIERROR error = mciSendCommandW(id, MCI_STATUS, flags, reinterpret_cast<DWORD_PTR>(&parameters));
    *answer = parameters.dwReturn;
    return error;
}

MCIERROR setFormat(MCIDEVICEID id, DWORD format) {
    MCI_SET_PARMS set{};
    set.dwTimeFormat = format;
    return mciSendCommandW(id, MCI_SET, MCI_SET_TIME_FORMAT, reinterpret_cast<DWORD_PTR>(&set));
}

MCIERROR closeCd(MCIDEVICEID id) { return mciSendCommandW(id, MCI_CLOSE, 0, 0); }

}  // namespace

// Letter case, a trailing backslash and the device prefix make no difference to a drive's type. A
// well-formed letter without a drive gives DRIVE_NO_ROOT_DIR, while text that isn't a drive path
// gives DRIVE_UNKNOWN.
TEST(CdDrives, DriveTypesByPathForm) {
    Win32::ScopedFakeCdDrives drives({drive('E', false)});
    struct Case {
        const char* path;
        UINT type;
    } const cases[] = {
        {"E:\\", DRIVE_CDROM}, {"e:", DRIVE_CDROM}, {"\\\\.\\E:\\", DRIVE_CDROM}, {"C:\\", DRIVE_FIXED},
        {"D:\\", DRIVE_NO_ROOT_DIR}, {"EE:\\", DRIVE_UNKNOWN}, {"/dev/sr0", DRIVE_UNKNOWN}, {"", DRIVE_UNKNOWN},
    };
    for (const Case& c : cases) EXPECT_EQ(GetDriveTypeA(c.path), c.type) << c.path;
    EXPECT_EQ(GetDriveTypeA(nullptr), DRIVE_UNKNOWN);
}

TEST(CdDrives, TheAtipProbeAnswersOnlyForRecordableDiscs) {
    Win32::FakeCdDrive empty = drive('F', true);
    empty.discPresent = false;
    Win32::ScopedFakeCdDrives drives({drive('D', false), drive('E', true), empty});
    struct Case {
        const char* path;
        BOOL answered;
        DWORD error;
    } const cases[] = {
        {"\\\\.\\D:", FALSE, ERROR_IO_DEVICE},
        {"\\\\.\\E:", TRUE, 0},
        {"\\\\.\\F:", FALSE, ERROR_NOT_READY},
    };
    for (const Case& c : cases) {
        const HANDLE device = CreateFileA(c.path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(device, INVALID_HANDLE_VALUE) << c.path;
        BYTE request[4] = {0x84, 0, 0, 0};
        BYTE header[4] = {};
        DWORD returned = 0;
        // Cleared first, so that an error left by an earlier call can't pass for the one expected
        // here.
        SetLastError(0);
        EXPECT_EQ(DeviceIoControl(device, IOCTL_CDROM_READ_TOC_EX, request, 4, header, 4, &returned, nullptr), c.answered)
            << c.path;
        // One comparison serves both outcomes: the four header bytes returned on success, or the
        // error code on failure.
        EXPECT_EQ(c.answered ? returned : GetLastError(), c.answered ? 4u : c.error) << c.path;
        BYTE tocFormat[4] = {0x80, 0, 0, 0};
        // This request differs from the first in the low bits of its first byte, which select the
        // format. It is refused in the same way on all three drives, even the empty one, so the
        // format matters before the state of the disc does.
        EXPECT_FALSE(DeviceIoControl(device, IOCTL_CDROM_READ_TOC_EX, tocFormat, 4, header, 4, &returned, nullptr));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_FUNCTION));
        EXPECT_TRUE(CloseHandle(device));
    }
    EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(0x1234)));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    const struct {
        const char* path;
        DWORD access;
        DWORD error;
    } refused[] = {
        {"\\\\.\\G:", GENERIC_READ, ERROR_FILE_NOT_FOUND},
        {"\\\\.\\D:", GENERIC_READ | 0x40000000, ERROR_ACCESS_DENIED},
        {"/etc/passwd", GENERIC_READ, ERROR_FILE_NOT_FOUND},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(CreateFileA(r.path, r.access, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), r.error) << r.path;
    }
    EXPECT_EQ(Win32::openDeviceHandleCount(), 0u);
}

TEST(CdDrives, TheAudioDeviceAnswersTrackStartsOfItsOwnDrive) {
    Win32::FakeCdDrive second = drive('E', false);
    // A single track makes this drive's answers differ from the two-track drive's, so a mix-up
    // between devices would show.
    second.tracks = {{0, 2, 16}};
    Win32::ScopedFakeCdDrives drives({drive('D', false), second});
    MCIDEVICEID d = 0, e = 0, standard = 0;
    ASSERT_EQ(openCd(&d, L"D:"), 0u);
    ASSERT_EQ(openCd(&e, L"e:\\"), 0u);
    ASSERT_EQ(openCd(&standard, nullptr, L"CDAudio"), 0u);
    EXPECT_NE(d, e);
    DWORD_PTR answer = 0;
    EXPECT_EQ(status(d, MCI_STATUS_NUMBER_OF_TRACKS, 0, &answer), 0u);
    EXPECT_EQ(answer, 2u);
    EXPECT_EQ(status(e, MCI_STATUS_NUMBER_OF_TRACKS, 0, &answer), 0u);
    EXPECT_EQ(answer, 1u);
    EXPECT_EQ(status(standard, MCI_STATUS_NUMBER_OF_TRACKS, 0, &answer), 0u);
    EXPECT_EQ(answer, 2u) << "without an element the first drive answers";

    // Milliseconds until the format is set, then packed minutes, seconds and frames.
    EXPECT_EQ(status(d, MCI_STATUS_POSITION, 2, &answer), 0u);
    // There are 75 frames in a second and 4500 in a minute: 5 * 4500 + 12 = 22512 frames, or
    // 300160 milliseconds.
    EXPECT_EQ(answer, (5u * 4500u + 12u) * 1000u / 75u);
    EXPECT_EQ(setFormat(d, MCI_FORMAT_MSF), 0u);
    EXPECT_EQ(status(d, MCI_STATUS_POSITION, 2, &answer), 0u);
    EXPECT_EQ(answer, MCI_MAKE_MSF(5, 0, 12));
    EXPECT_EQ(status(d, MCI_STATUS_POSITION, 3, &answer), MCIERR_OUTOFRANGE);
    // With track 0 the helper omits MCI_TRACK, and a position without a track is not supported.
    EXPECT_EQ(status(d, MCI_STATUS_POSITION, 0, &answer), MCIERR_UNSUPPORTED_FUNCTION);
    EXPECT_EQ(setFormat(d, 10), MCIERR_BAD_TIME_FORMAT);

    for (MCIDEVICEID id : {d, e, standard}) EXPECT_EQ(closeCd(id), 0u);
    // A closed id is dead for both a second close and a status query.
    EXPECT_EQ(closeCd(d), MCIERR_INVALID_DEVICE_ID);
    EXPECT_EQ(status(d, MCI_STATUS_NUMBER_OF_TRACKS, 0, &answer), MCIERR_INVALID_DEVICE_ID);
    EXPECT_EQ(Win32::openMciDeviceCount(), 0u);
}

TEST(CdDrives, OpeningTheAudioDeviceNeedsACdDrive) {
    Win32::FakeCdDrive empty = drive('D', false);
    empty.discPresent = false;
    Win32::ScopedFakeCdDrives drives({empty});
    MCIDEVICEID id = 0;
    EXPECT_EQ(openCd(&id, L"E:"), MCIERR_INVALID_DEVICE_NAME);
    EXPECT_EQ(openCd(&id, L"DD:"), MCIERR_INVALID_DEVICE_NAME);
    EXPECT_EQ(openCd(&id, L"D:", L"waveaudio"), MCIERR_INVALID_DEVICE_NAME);
    // The open command is sent with a null parameter block, which the helper can't do.
    EXPECT_EQ(mciSendCommandW(0, MCI_OPEN, MCI_OPEN_TYPE, 0), MCIERR_MISSING_PARAMETER);
    ASSERT_EQ(openCd(&id, L"D:"), 0u) << "a drive without a disc still opens";
    DWORD_PTR answer = 0;
    EXPECT_EQ(status(id, MCI_STATUS_NUMBER_OF_TRACKS, 0, &answer), MCIERR_DEVICE_NOT_READY);
    EXPECT_EQ(closeCd(id), 0u);
    {
        // With no drives installed, an open that names no element has no first drive to fall back
        // on.
        Win32::ScopedFakeCdDrives none({});
        EXPECT_EQ(openCd(&id, nullptr), MCIERR_INVALID_DEVICE_NAME);
    }
}
