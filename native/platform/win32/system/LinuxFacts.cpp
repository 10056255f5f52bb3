/*
 * Gathers facts about the user and the machine from small system files, system calls and
 * environment variables, and gives back an empty optional where a fact can't be had. Reading is
 * kept apart from interpreting: machineId and cpuMHz load a whole file through readFile and pass
 * the text to parsers that touch no system state. volume runs a file system's identity through
 * mixBits to get a 32-bit serial number. Facts are read afresh on each call, except the user name,
 * which is kept behind a mutex once a look-up succeeds.
 */
#include "win32/system/LinuxFacts.h"

#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "win32/base/WideText.h"

namespace Win32::LinuxFacts {

namespace {

// Streams to the end instead of asking for the size first, because files under /proc report a size
// of 0. An empty file gives an empty string, not nullopt, so callers must judge blank content
// themselves.
std::optional<std::string> readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return text.str();
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Unlike std::isspace, this doesn't depend on the C locale and accepts negative char values.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::wstring fileSystemName(long type) {
    // The magic numbers of the file systems a user's home or working folder is likely to be on.
    struct Known {
        unsigned long magic;
        const wchar_t* name;
    };
    // ext2 and ext3 share the magic number 0xEF53, so they are reported as ext4 too.
    static const Known known[] = {
        {0xEF53, L"ext4"},        {0x9123683E, L"btrfs"}, {0x58465342, L"xfs"},   {0x01021994, L"tmpfs"},
        {0x794C7630, L"overlay"}, {0x2FC12FC1, L"zfs"},   {0x6969, L"nfs"},       {0x4D44, L"vfat"},
        {0x5346544E, L"ntfs"},    {0x65735546, L"fuse"},  {0x9FA0, L"proc"},      {0x62656572, L"sysfs"},
    };
    for (const Known& k : known) {
        // The cast matters where long has 32 bits: the btrfs number 0x9123683E is negative there
        // and only matches again as unsigned.
        if (static_cast<unsigned long>(type) == k.magic) return k.name;
    }
    return L"unknown";
}

}  // namespace

// Text that is all white space gives an empty string: the first loop brings `begin` up to `end`,
// and the second then has nothing to do.
std::string trimmed(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isSpace(text[begin])) ++begin;
    while (end > begin && isSpace(text[end - 1])) --end;
    return std::string(text.substr(begin, end - begin));
}

// The arithmetic wraps modulo 2^64 on purpose. Each step (an addition, a shift-and-xor, a
// multiplication by an odd number) can be undone, so different inputs never give the same 64-bit
// result. Changing a constant or a shift changes the identifiers derived from it, such as the
// volume serial number.
uint64_t mixBits(uint64_t value) {
    value += 0x9E3779B97F4A7C15ULL;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ULL;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBULL;
    return value ^ (value >> 31);
}

std::optional<std::array<uint8_t, 16>> parseMachineId(std::string_view text) {
    const std::string digits = trimmed(text);
    // The exact length is checked before the loop, which then may index up to digits[31]. An id
    // written with dashes is refused here.
    if (digits.size() != 32) return std::nullopt;
    std::array<uint8_t, 16> bytes{};
    for (size_t i = 0; i < 16; ++i) {
        const int high = hexValue(digits[2 * i]);
        const int low = hexValue(digits[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // Two digits make one byte, the first being the high half: "1f" gives 1 << 4 | 15 = 31.
        bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return bytes;
}

std::optional<DWORD> parseCpuMHz(std::string_view cpuinfo) {
    size_t lineStart = 0;
    while (lineStart < cpuinfo.size()) {
        size_t lineEnd = cpuinfo.find('\n', lineStart);
        // A last line without a newline still counts.
        if (lineEnd == std::string_view::npos) lineEnd = cpuinfo.size();
        const std::string_view line = cpuinfo.substr(lineStart, lineEnd - lineStart);
        // Moves on before the `continue` below; otherwise a line that is skipped would be read
        // forever.
        lineStart = lineEnd + 1;
        const size_t colon = line.find(':');
        // The key is padded with white space before its colon, so it is trimmed before the
        // comparison.
        if (colon == std::string_view::npos || trimmed(line.substr(0, colon)) != "cpu MHz") continue;
        const std::string number = trimmed(line.substr(colon + 1));
        char* end = nullptr;
        const double mhz = std::strtod(number.c_str(), &end);
        // The whole value must be a number. Writing the test as !(mhz >= 0.5) also refuses NaN,
        // and 0.5 is the smallest value that doesn't round to 0. The upper limit keeps the result
        // below 2^32, so it fits a DWORD. A bad first line ends the search; later processors
        // aren't tried. "2399.998" gives 2400.
        if (number.empty() || *end != '\0' || !(mhz >= 0.5) || mhz > 4.0e9) return std::nullopt;
        return static_cast<DWORD>(std::lround(mhz));
    }
    return std::nullopt;
}

namespace {

std::optional<std::wstring> lookUpUserName(uid_t uid) {
    // sysconf gives -1 when the system states no limit, hence the fixed size instead.
    long bufferSize = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(bufferSize > 0 ? static_cast<size_t>(bufferSize) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user id without an entry is no error to getpwuid_r: it returns 0 and leaves `found` null,
    // so both are tested.
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name) {
        return std::nullopt;
    }
    // pw_name points into `buffer`, so it is converted to a string of its own before the buffer
    // goes away.
    auto name = fromUtf8(found->pw_name);
    if (!name || name->empty()) return std::nullopt;
    return name;
}

}  // namespace

// The logger asks for the name on every line, and a look-up reads the account database each time;
// Windows answers from the process token. The program never changes its user, so the first answer
// stands (a failed look-up is tried again).
std::optional<std::wstring> userName() {
    static std::mutex mutex;
    static std::optional<std::wstring> cachedName;
    // Held during the look-up as well, so threads that ask first at the same time cause one
    // look-up, and the rest wait for its answer.
    std::lock_guard<std::mutex> lock(mutex);
    if (!cachedName)
        cachedName = lookUpUserName(geteuid());
    return cachedName;
}

std::optional<std::string> hostName() {
    char name[HOST_NAME_MAX + 1] = {};
    // The last byte is kept out of the call's reach and stays zero, so a name that was cut short
    // is still terminated.
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return std::nullopt;
    return std::string(name);
}

std::optional<std::string> machineId() {
    // Older systems keep the id only where D-Bus put it.
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        // A file that exists but doesn't hold a valid id is passed over for the next path. The
        // text itself is returned, trimmed and with its letter case kept, not the parsed bytes.
        if (auto text = readFile(path); text && parseMachineId(*text)) return trimmed(*text);
    }
    return std::nullopt;
}

std::optional<DWORD> cpuMHz() {
    const auto text = readFile("/proc/cpuinfo");
    return text ? parseCpuMHz(*text) : std::nullopt;
}

std::optional<std::string> biosSerial() {
    // The kernel normally lets only root read this file, so an ordinary user gets nullopt. A blank
    // serial comes back as an empty string.
    const auto text = readFile("/sys/class/dmi/id/product_serial");
    if (!text) return std::nullopt;
    return trimmed(*text);
}

std::optional<VolumeFacts> volume(const std::string& path) {
    struct statfs fs {};
    struct stat st {};
    // Both calls are needed: statfs gives the type, name length and fsid, stat the device number
    // used when the fsid is zero.
    if (statfs(path.c_str(), &fs) != 0 || stat(path.c_str(), &st) != 0) return std::nullopt;
    int fsid[2];
    static_assert(sizeof fsid == sizeof fs.f_fsid, "fsid is two ints");
    // The members of fsid_t have no portable names, so its bytes are copied out.
    std::memcpy(fsid, &fs.f_fsid, sizeof fsid);
    // Some file systems report no fsid; the device number then tells volumes apart.
    uint64_t identity = (static_cast<uint64_t>(static_cast<uint32_t>(fsid[0])) << 32) | static_cast<uint32_t>(fsid[1]);
    if (identity == 0) identity = static_cast<uint64_t>(st.st_dev);
    const uint64_t mixed = mixBits(identity);
    VolumeFacts facts;
    // Folds the upper half into the lower, so all 64 mixed bits affect the serial number.
    facts.serialNumber = static_cast<DWORD>(mixed ^ (mixed >> 32));
    facts.maxComponentLength = fs.f_namelen > 0 ? static_cast<DWORD>(fs.f_namelen) : 255;
    facts.fileSystemName = fileSystemName(static_cast<long>(fs.f_type));
    return facts;
}

std::optional<DiskSpaceFacts> diskSpace(const std::string& path) {
    struct statvfs fs {};
    if (statvfs(path.c_str(), &fs) != 0) return std::nullopt;
    // statvfs counts blocks in units of f_frsize; f_bsize stands in only when that is zero. 1000
    // blocks of 4096 bytes make 4,096,000 bytes.
    const uint64_t unit = fs.f_frsize ? fs.f_frsize : fs.f_bsize;
    // f_bavail leaves out the blocks reserved for privileged users and f_bfree includes them, so
    // the caller's share can be smaller than the free total.
    return DiskSpaceFacts{static_cast<uint64_t>(fs.f_bavail) * unit, static_cast<uint64_t>(fs.f_blocks) * unit,
                          static_cast<uint64_t>(fs.f_bfree) * unit};
}

std::optional<MemoryFacts> memory() {
    struct sysinfo info {};
    if (sysinfo(&info) != 0) return std::nullopt;
    // The counts below are in multiples of mem_unit; zero is taken to mean plain bytes.
    const uint64_t unit = info.mem_unit ? info.mem_unit : 1;
    MemoryFacts facts;
    facts.totalPhysical = static_cast<uint64_t>(info.totalram) * unit;
    // Counts free memory and buffers but not the page cache, so it is a low estimate of what
    // programs could still get.
    facts.availablePhysical = static_cast<uint64_t>(info.freeram + info.bufferram) * unit;
    facts.totalSwap = static_cast<uint64_t>(info.totalswap) * unit;
    facts.availableSwap = static_cast<uint64_t>(info.freeswap) * unit;
    if (facts.totalPhysical == 0) return std::nullopt;
    return facts;
}

std::optional<std::string> machineArchitecture() {
    struct utsname names {};
    if (uname(&names) != 0) return std::nullopt;
    return std::string(names.machine);
}

std::optional<std::string> uiLocale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = getenv(name);
        if (value && *value) return std::string(value);
    }
    return std::nullopt;
}

}  // namespace Win32::LinuxFacts
