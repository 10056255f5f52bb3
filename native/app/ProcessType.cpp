/*
 * Reduces the command line's role switch to a name, the name to a number by its place in a table,
 * and answers later questions about the role from that number.
 */
#include "app/ProcessType.h"

#include <QRegularExpression>

#include <atomic>

namespace Vorlyn {

namespace {

enum ProcessType { Browser = 1, Renderer = 2, Gpu = 3 };

// Only the number is stored; the name follows from it, so a reader never sees the two disagree.
std::atomic<int> g_processType{Browser};

// Indexed by role minus one, so the order must follow ProcessType: Renderer (2) reads entry 1.
const wchar_t* const kNames[] = {L"browser", L"renderer", L"gpu"};

}  // namespace

void setProcessType(const std::wstring& name) {
    for (int type = Browser; type <= Gpu; ++type) {
        if (name == kNames[type - 1]) {
            // Relaxed order is enough, as no other data is published through this number.
            g_processType.store(type, std::memory_order_relaxed);
            return;
        }
    }
}

void parseProcessTypeSwitch(const QString& commandLine) {
    static const QRegularExpression pattern(QStringLiteral("--type=([a-z]+)"));
    // The capture ends at the first other character: "--type=gpu-process" gives "gpu".
    const QRegularExpressionMatch match = pattern.match(commandLine);
    if (match.hasMatch())
        setProcessType(match.captured(1).toLower().toStdWString());
}

std::wstring getProcessTypeName() { return kNames[g_processType.load(std::memory_order_relaxed) - 1]; }

bool isBrowserProcess() { return g_processType.load(std::memory_order_relaxed) == Browser; }
bool isRendererProcess() { return g_processType.load(std::memory_order_relaxed) == Renderer; }
bool isGpuProcess() { return g_processType.load(std::memory_order_relaxed) == Gpu; }

}  // namespace Vorlyn
