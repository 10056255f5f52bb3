/*
 * Holds the one set of fact sources in force, which starts as the Linux readers and can be swapped
 * for a scope. Readers go through factSources() and ask(), so a replacement takes effect at their
 * next call.
 */
#include "win32/system/FactSources.h"

#include <utility>

#include "win32/system/LinuxFacts.h"

namespace Win32 {

namespace {

FactSources& currentSources() {
    static FactSources sources = linuxFactSources();
    return sources;
}

}  // namespace

// The fault hooks are left unset, which ask() answers with nullopt, meaning no fault.
FactSources linuxFactSources() {
    FactSources sources;
    sources.userName = LinuxFacts::userName;
    sources.hostName = LinuxFacts::hostName;
    sources.machineId = LinuxFacts::machineId;
    sources.cpuMHz = LinuxFacts::cpuMHz;
    sources.biosSerial = LinuxFacts::biosSerial;
    sources.volume = LinuxFacts::volume;
    sources.diskSpace = LinuxFacts::diskSpace;
    sources.memory = LinuxFacts::memory;
    sources.machineArchitecture = LinuxFacts::machineArchitecture;
    sources.uiLocale = LinuxFacts::uiLocale;
    return sources;
}

const FactSources& factSources() { return currentSources(); }

// The old set is kept in m_previous and moved back by the destructor, so nested scopes must end in
// reverse order.
ScopedFactSources::ScopedFactSources(FactSources sources) : m_previous(std::exchange(currentSources(), std::move(sources))) {}

ScopedFactSources::~ScopedFactSources() { currentSources() = std::move(m_previous); }

std::optional<HRESULT> injectedComFault(ComStep step) { return ask(factSources().comFault, step); }

std::optional<std::array<uint8_t, 16>> machineIdBytes() {
    const auto text = ask(factSources().machineId);
    return text ? LinuxFacts::parseMachineId(*text) : std::nullopt;
}

}  // namespace Win32
