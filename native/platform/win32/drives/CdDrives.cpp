/*
 * Lists CD drives by letter and opens them, either from an installed fake set or from the system's
 * /dev/srN devices. While a fake set is installed, it replaces the real devices entirely. Real
 * letters follow the position in the ascending list of device numbers, which is read again at each
 * call, so a letter can come to mean another device when one appears or goes. An opened Device no
 * longer depends on its letter: it answers from its own copy of the fake drive or through the
 * descriptor it owns.
 */
#include "win32/drives/CdDrives.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "win32/base/ErrnoStatus.h"
#include "win32/base/PosixFile.h"

namespace Win32 {

namespace {

// No value means the real devices are used; a value holding an empty vector means a machine
// without CD drives.
std::optional<std::vector<FakeCdDrive>>& fakeDrives() {
    static std::optional<std::vector<FakeCdDrive>> drives;
    return drives;
}

// Null both without a fake set and for a letter the set lacks. The pointer goes into the installed
// set, so it must not be kept once the set is replaced.
const FakeCdDrive* fakeDrive(char letter) {
    const auto& drives = fakeDrives();
    if (!drives) return nullptr;
    const auto it = std::find_if(drives->begin(), drives->end(), [&](const FakeCdDrive& d) { return d.letter == letter; });
    return it == drives->end() ? nullptr : &*it;
}

// The numbers of the system's CD-ROM devices (/dev/srN), ascending.
std::vector<int> deviceNumbers() {
    std::vector<int> numbers;
    DIR* dev = ::opendir("/dev");
    if (!dev) return numbers;
    while (const dirent* entry = ::readdir(dev)) {
        const char* name = entry->d_name;
        if (std::strncmp(name, "sr", 2) != 0 || !name[2]) continue;
        if (!std::all_of(name + 2, name + std::strlen(name), [](char c) { return c >= '0' && c <= '9'; })) continue;
        // At most four digits, so std::stoi cannot overflow: "sr12345" is passed over.
        if (std::strlen(name + 2) > 4) continue;
        numbers.push_back(std::stoi(name + 2));
    }
    ::closedir(dev);
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

constexpr char firstLetter = 'D';
constexpr int lettersAvailable = 'Z' - firstLetter + 1;

// Keeps a copy of the drive, so it stays usable after the ScopedFakeCdDrives it came from has
// ended.
class FakeDevice final : public CdDrives::Device {
public:
    explicit FakeDevice(const FakeCdDrive& drive) : m_drive(drive) {}
    std::optional<std::vector<CdPosition>> tableOfContents(DWORD* error) override {
        if (!m_drive.discPresent) {
            *error = ERROR_NOT_READY;
            return std::nullopt;
        }
        return m_drive.tracks;
    }
    DWORD readAtip(BYTE* out, size_t size) override {
        if (!m_drive.discPresent) return ERROR_NOT_READY;
        if (!m_drive.recordable) return ERROR_IO_DEVICE;
        // The header of an ATIP answer: the data length after the length field, then two reserved bytes.
        const BYTE header[4] = {0x00, 0x1A, 0x00, 0x00};
        std::memcpy(out, header, std::min(size, sizeof header));
        return ERROR_SUCCESS;
    }

private:
    FakeCdDrive m_drive;
};

class LinuxDevice final : public CdDrives::Device {
public:
    explicit LinuxDevice(int fd) : m_fd(fd) {}
    std::optional<std::vector<CdPosition>> tableOfContents(DWORD* error) override {
        cdrom_tochdr header{};
        if (::ioctl(m_fd.get(), CDROMREADTOCHDR, &header) != 0) {
            *error = ioctlError(errno);
            return std::nullopt;
        }
        std::vector<CdPosition> tracks;
        // Both ends are inclusive: first 1 and last 3 give three entries. The counter is an int
        // because a byte would wrap before it could pass a last track of 255. A first track of 0
        // gives an empty list, not an error.
        for (int track = header.cdth_trk0; track <= header.cdth_trk1 && track > 0; ++track) {
            cdrom_tocentry entry{};
            entry.cdte_track = static_cast<__u8>(track);
            // Makes the kernel fill the `msf` member of the address union, the one read below.
            entry.cdte_format = CDROM_MSF;
            if (::ioctl(m_fd.get(), CDROMREADTOCENTRY, &entry) != 0) {
                *error = ioctlError(errno);
                return std::nullopt;
            }
            tracks.push_back(CdPosition{entry.cdte_addr.msf.minute, entry.cdte_addr.msf.second, entry.cdte_addr.msf.frame});
        }
        return tracks;
    }
    DWORD readAtip(BYTE* out, size_t size) override {
        // READ TOC/PMA/ATIP with the MSF bit and format 4 (ATIP), asking for the 4-byte header.
        unsigned char command[10] = {0x43, 0x02, 0x04, 0, 0, 0, 0, 0, 4, 0};
        unsigned char answer[4] = {};
        unsigned char sense[32] = {};
        sg_io_hdr_t io{};
        io.interface_id = 'S';
        io.dxfer_direction = SG_DXFER_FROM_DEV;
        io.cmd_len = sizeof command;
        io.cmdp = command;
        io.dxfer_len = sizeof answer;
        io.dxferp = answer;
        io.mx_sb_len = sizeof sense;
        io.sbp = sense;
        io.timeout = 20000;
        // Success here means only that the command was carried out; a refusal by the drive or its
        // adapter shows in the status fields tested next.
        if (::ioctl(m_fd.get(), SG_IO, &io) != 0) return ioctlError(errno);
        if (io.status != 0 || io.host_status != 0 || io.driver_status != 0) return ERROR_IO_DEVICE;
        std::memcpy(out, answer, std::min(size, sizeof answer));
        return ERROR_SUCCESS;
    }

private:
    static DWORD ioctlError(int error) {
        // Kept apart from the general mapping so that an empty drive gives the same code as a
        // FakeDevice without a disc.
        if (error == ENOMEDIUM) return ERROR_NOT_READY;
        return static_cast<DWORD>(statusFromErrno(error, ERROR_IO_DEVICE));
    }

    FileDescriptor m_fd;
};

}  // namespace

ScopedFakeCdDrives::ScopedFakeCdDrives(std::vector<FakeCdDrive> drives)
    : m_previous(std::exchange(fakeDrives(), std::move(drives))) {}

ScopedFakeCdDrives::~ScopedFakeCdDrives() { fakeDrives() = std::move(m_previous); }

namespace CdDrives {

std::vector<char> letters() {
    std::vector<char> found;
    if (const auto& drives = fakeDrives()) {
        for (const FakeCdDrive& drive : *drives) found.push_back(drive.letter);
        std::sort(found.begin(), found.end());
        return found;
    }
    const std::vector<int> numbers = deviceNumbers();
    // Letters have no gaps even when the numbers do: sr0 and sr2 become D and E. Drives beyond the
    // 23 letters from D to Z are left out.
    for (size_t i = 0; i < numbers.size() && i < size_t(lettersAvailable); ++i) found.push_back(char(firstLetter + i));
    return found;
}

bool isCdDrive(char letter) {
    const std::vector<char> all = letters();
    return std::find(all.begin(), all.end(), letter) != all.end();
}

// `error` is written only on failure, so it means nothing when a device is returned.
std::unique_ptr<Device> open(char letter, DWORD* error) {
    if (fakeDrives()) {
        const FakeCdDrive* drive = fakeDrive(letter);
        if (!drive) {
            *error = ERROR_FILE_NOT_FOUND;
            return nullptr;
        }
        return std::make_unique<FakeDevice>(*drive);
    }
    const std::vector<int> numbers = deviceNumbers();
    // With sr0 and sr2 present, 'E' gives index 1 and opens /dev/sr2. Letters are upper case: 'd'
    // gives 32, which is out of range.
    const int index = letter - firstLetter;
    if (index < 0 || index >= lettersAvailable || size_t(index) >= numbers.size()) {
        *error = ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    // Without O_NONBLOCK the open waits for a disc (or fails without one).
    const std::string path = "/dev/sr" + std::to_string(numbers[size_t(index)]);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = static_cast<DWORD>(statusFromErrno(errno, ERROR_FILE_NOT_FOUND));
        return nullptr;
    }
    return std::make_unique<LinuxDevice>(fd);
}

// Without a fake set there is no drive to look in, so real devices never get an injected failure.
std::optional<DWORD> injectedFailure(char letter, CdCommand command) {
    const FakeCdDrive* drive = fakeDrive(letter);
    if (!drive) return std::nullopt;
    const auto it = drive->failures.find(command);
    if (it == drive->failures.end()) return std::nullopt;
    return it->second;
}

}  // namespace CdDrives
}  // namespace Win32
