/*
 * Holds one process-wide fault set that ScopedCryptFaults swaps in and later puts back, so nested
 * scopes must end in reverse order; an empty failure function fails no call.
 */
#include "win32/crypto/CryptFaults.h"

#include <utility>

namespace Win32 {

namespace {

CryptFaults& current() {
    static CryptFaults faults;
    return faults;
}

}  // namespace

const CryptFaults& cryptFaults() { return current(); }

ScopedCryptFaults::ScopedCryptFaults(CryptFaults faults) : m_previous(std::exchange(current(), std::move(faults))) {}

ScopedCryptFaults::~ScopedCryptFaults() { current() = std::move(m_previous); }

std::optional<LONG> cryptFailure(CryptCall call) {
    const CryptFaults& faults = current();
    if (!faults.failure) return std::nullopt;
    return faults.failure(call);
}

}  // namespace Win32
