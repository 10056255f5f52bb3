#pragma once
// Facts about the machine (processor, memory, system version, host and user names) and the device
// id that identifies this installation, computed from machine identifiers. Every reader reports a
// failure as one log event and answers the fixed failure value; none throws. Callable from any
// thread in any process role.

#include <QString>

#include <cstdint>
#include <string>

namespace Tarsek {
namespace SystemInfo {

std::string getCPUType();          // "x64", "Intel Itanium", "x86"; "" for another architecture
int32_t getCPUSpeedMHz();          // -1 when the processor key cannot be opened, 0 without a value
int32_t getMBytesRAM();            // -1 on failure
int32_t getPrimaryDiskSizeMB();    // not measured: always -1
std::string getOsType();           // always "win"
std::string getOsVersion();        // the Windows version name ("7", "8.1", ...)
std::string getHostname();         // "getHostname error: <code>" on failure
QString getUserName();             // "" when it cannot be read
std::string getMachineGUID();      // "" on failure
std::string getMachineSID();       // "Error retrieving ...: <code>" on failure
std::string getBIOSSerialNumber(); // at most 254 characters; "failed ..." texts on failure
uint64_t getVolumeId();            // of the user's data folder's volume; 3556551442 on failure
std::string getWindowsLicense();   // 328 upper-case hex digits; all "0" when nothing was read

// "KELQ01" and 40 lower-case hex digits of a salted SHA-1 over the identifiers above; kept for the
// process once computed (first calls that overlap may each read the machine; all answer the id the
// first of them kept), recomputed only when a computation failed. May be called while a log line
// is being written: no lock is held across its own log lines.
std::string generateDeviceId();

}  // namespace SystemInfo
}  // namespace Tarsek
