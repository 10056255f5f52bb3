#pragma once
// The readers behind linuxFactSources(): each reads one fact from Linux (files under /etc, /proc
// and /sys, the password database, uname, sysinfo, statfs, statvfs) and returns nullopt when it cannot.
// The text parsers are separate so their rules can be tested on chosen input.
// Thread: any; no state.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "win32/system/FactSources.h"

namespace Win32::LinuxFacts {

std::optional<std::wstring> userName();
std::optional<std::string> hostName();
std::optional<std::string> machineId();
std::optional<DWORD> cpuMHz();
std::optional<std::string> biosSerial();
std::optional<VolumeFacts> volume(const std::string& path);
std::optional<DiskSpaceFacts> diskSpace(const std::string& path);
std::optional<MemoryFacts> memory();
std::optional<std::string> machineArchitecture();
// The first of LC_ALL, LC_MESSAGES and LANG that is set and not empty, as the C library chooses
// the language of messages; nullopt when none is.
std::optional<std::string> uiLocale();

// The machine-id file's text: exactly 32 hexadecimal digits around optional white space.
std::optional<std::array<uint8_t, 16>> parseMachineId(std::string_view text);
// The first "cpu MHz" line of /proc/cpuinfo, rounded to the nearest MHz; nullopt when there is
// none (as on many ARM machines) or it is not a positive number.
std::optional<DWORD> parseCpuMHz(std::string_view cpuinfo);
std::string trimmed(std::string_view text);
// A well-spread 64-bit mix of `value`, for deriving stable identifiers from machine facts.
uint64_t mixBits(uint64_t value);

}  // namespace Win32::LinuxFacts
