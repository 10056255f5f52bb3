/*
 * Holds the process's role as one atomic number; the role questions compare that number, and the
 * name is looked up from it. Both switches go through one matcher, which gives the letters after
 * the equals sign or an empty text. The role must be set before the debugger wait is called,
 * because the wait compares its switch with the name stored at that moment.
 */
#include "ipc/ProcessType.h"

#include <QRegularExpression>

#include <atomic>

#include "platform/win32/system/Process.h"

namespace Vorlyn {

namespace {

// The values run from 1 without gaps, in the order of kNames: Gpu is 3 and its name is kNames[2].
// A new role needs its place in both, and the loop in setProcessType ends at Gpu.
enum ProcessType { Browser = 1, Renderer = 2, Gpu = 3 };

// Only the number is stored; the name follows from it, so a reader never sees the two disagree.
std::atomic<int> g_processType{Browser};

const wchar_t* const kNames[] = {L"browser", L"renderer", L"gpu"};

// The value of the first argument that is exactly the switch followed by lower-case letters.
QString switchValue(const QStringList& arguments, const QRegularExpression& pattern) {
    for (const QString& argument : arguments) {
        const QRegularExpressionMatch match = pattern.match(argument);
        if (match.hasMatch())
            return match.captured(1);
    }
    return QString();
}

}  // namespace

void setProcessType(const std::wstring& name) {
    for (int type = Browser; type <= Gpu; ++type) {
        if (name == kNames[type - 1]) {
            // Relaxed order is enough, since no other data is published through this number.
            g_processType.store(type, std::memory_order_relaxed);
            return;
        }
    }
}

void parseProcessTypeSwitch(const QStringList& arguments) {
    // The anchors make the whole argument count: "--type=gpu" gives "gpu", while
    // "--type=gpu-process" does not match.
    static const QRegularExpression pattern(QStringLiteral("^--type=([a-z]+)$"));
    const QString value = switchValue(arguments, pattern);
    if (!value.isEmpty())
        setProcessType(value.toStdWString());
}

void waitForDebuggerIfRequested(const QStringList& arguments, const std::function<bool()>& debuggerPresent,
                                const std::function<void()>& sleep) {
    static const QRegularExpression pattern(QStringLiteral("^--waitDebugger=([a-z]+)$"));
    const QString value = switchValue(arguments, pattern);
    if (value.isEmpty() || value.toStdWString() != getProcessTypeName())
        return;
    while (!debuggerPresent())
        sleep();
}

void waitForDebuggerIfRequested(const QStringList& arguments) {
    // An alertable sleep may end early to run a queued call; the loop then simply asks again.
    waitForDebuggerIfRequested(
        arguments, [] { return IsDebuggerPresent() != FALSE; }, [] { SleepEx(10, TRUE); });
}

std::wstring getProcessTypeName() { return kNames[g_processType.load(std::memory_order_relaxed) - 1]; }

bool isBrowserProcess() { return g_processType.load(std::memory_order_relaxed) == Browser; }
bool isRendererProcess() { return g_processType.load(std::memory_order_relaxed) == Renderer; }
bool isGpuProcess() { return g_processType.load(std::memory_order_relaxed) == Gpu; }

}  // namespace Vorlyn
