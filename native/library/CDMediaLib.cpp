#include "library/CDMediaLib.h"

#include <cstdio>

#include "platform/win32/drives/Cdrom.h"
#include "platform/win32/drives/Mci.h"

namespace Vorlyn::Api {

namespace {

// Device paths are made in a buffer of this many characters, as the drive functions expect.
constexpr size_t kDevicePathSize = 40;

// True when a recordable disc (CD-R, CD-RW) is in the drive: only those answer ATIP data.
// A name that does not fit the device path leaves the probe failed rather than cut short.
bool hasAtip(const QByteArray& driveName) {
    char path[kDevicePathSize];
    const int length = std::snprintf(path, sizeof path, "\\\\.\\%s:", driveName.constData());
    if (length < 0 || size_t(length) >= sizeof path)
        return false;
    const HANDLE device = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE)
        return false;
    // Format 4 (ATIP) in the low four bits, the MSF bit on top; track selector and reserved bytes zero.
    BYTE request[4] = {0x84, 0, 0, 0};
    BYTE header[4] = {};
    DWORD returned = 0;
    const BOOL answered =
        DeviceIoControl(device, IOCTL_CDROM_READ_TOC_EX, request, sizeof request, header, sizeof header, &returned, nullptr);
    CloseHandle(device);
    return answered != FALSE;
}

int msfFrames(DWORD_PTR msf) {
    const int minute = int(msf & 0xFF);
    const int second = int((msf >> 8) & 0xFF);
    const int frame = int((msf >> 16) & 0xFF);
    return minute * 4500 + second * 75 + frame;
}

}  // namespace

CDMediaLib::CDMediaLib(QObject* parent) : QObject(parent) { setObjectName(QStringLiteral("CDTOC")); }

QList<int> CDMediaLib::readTOC(const QString& driveName) {
    QList<int> toc;
    const QByteArray drive = driveName.toLocal8Bit();
    // The device is opened for the named drive, so the marker and the positions describe one disc
    // on a computer with several drives.
    const std::wstring element = (driveName + QLatin1Char(':')).toStdWString();
    MCI_OPEN_PARMSW open{};
    open.lpstrDeviceType = L"cdaudio";
    open.lpstrElementName = element.c_str();
    if (mciSendCommandW(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT, reinterpret_cast<DWORD_PTR>(&open)) != 0)
        return toc;
    const MCIDEVICEID device = open.wDeviceID;

    if (hasAtip(drive))
        toc.append(-1);

    MCI_SET_PARMS set{};
    set.dwTimeFormat = MCI_FORMAT_MSF;
    if (mciSendCommandW(device, MCI_SET, MCI_SET_TIME_FORMAT, reinterpret_cast<DWORD_PTR>(&set)) == 0) {
        MCI_STATUS_PARMS status{};
        status.dwItem = MCI_STATUS_NUMBER_OF_TRACKS;
        if (mciSendCommandW(device, MCI_STATUS, MCI_STATUS_ITEM, reinterpret_cast<DWORD_PTR>(&status)) == 0) {
            const DWORD_PTR tracks = status.dwReturn;
            QList<int> starts;
            bool complete = true;
            for (DWORD track = 1; track <= tracks && complete; ++track) {
                status.dwItem = MCI_STATUS_POSITION;
                status.dwTrack = track;
                complete = mciSendCommandW(device, MCI_STATUS, MCI_STATUS_ITEM | MCI_TRACK,
                                           reinterpret_cast<DWORD_PTR>(&status)) == 0;
                if (complete)
                    starts.append(msfFrames(status.dwReturn));
            }
            if (complete)
                toc.append(starts);
        }
    }
    MCI_GENERIC_PARMS close{};
    mciSendCommandW(device, MCI_CLOSE, 0, reinterpret_cast<DWORD_PTR>(&close));
    return toc;
}

QStringList CDMediaLib::listCDdrives() {
    QStringList drives;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        char root[kDevicePathSize];
        std::snprintf(root, sizeof root, "\\\\.\\%c:\\", letter);
        if (GetDriveTypeA(root) == DRIVE_CDROM)
            drives.append(QString(QLatin1Char(letter)));
    }
    return drives;
}

}  // namespace Vorlyn::Api
