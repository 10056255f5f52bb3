/*
 * Hands reads, length queries and seeks to the user's procs, each under a pass of the shared gate,
 * and turns a refused pass or an impossible read count into an end, empty or false result.
 */
#include "bass/UserFile.h"

#include "bass/Log.h"

namespace bass {

UserFile::UserFile(const BASS_FILEPROCS& procs, void* user, std::shared_ptr<CallbackGate> gate)
    : procs_(procs), user_(user), gate_(std::move(gate)) {}

int64_t UserFile::read(void* buffer, uint32_t length) {
    CallbackGate::Pass pass(*gate_);
    if (!pass.passed()) return kEnd;
    DWORD n = procs_.read(buffer, length, user_);
    if (n == 0xFFFFFFFF) return kEnd;
    if (n > length) {
        if (!warned_) logLine("a user-file read answered " + std::to_string(n) + " bytes for " + std::to_string(length) + " asked; taken as the end");
        warned_ = true;
        return kEnd;
    }
    return n;
}

std::optional<uint64_t> UserFile::length() {
    CallbackGate::Pass pass(*gate_);
    if (!pass.passed()) return std::nullopt;
    return procs_.length(user_);
}

bool UserFile::seek(uint64_t offset) {
    CallbackGate::Pass pass(*gate_);
    return pass.passed() && procs_.seek(offset, user_);
}

void UserFile::close() {
    if (closed_) return;
    closed_ = true;
    // Called without a pass, because a failed creation closes the gate first and this proc must
    // still run. The flag set above stops a nested close.
    if (procs_.close) procs_.close(user_);
}

}  // namespace bass
