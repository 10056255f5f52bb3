/*
 * Hands files, folders and programs to detached processes, or to a recorder while one is
 * registered. Each entry point looks at the recorder pointer under its mutex first and starts a
 * process only when the pointer is null. That mutex stays locked while a call is recorded, which
 * keeps the recorder alive until the call is done.
 */
#include "win32/shell/Shell.h"

#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <utility>

namespace Win32 {
namespace {

std::mutex g_recorderMutex;
ScopedShellRecorder* g_recorder = nullptr;

HINSTANCE result(uintptr_t value) { return reinterpret_cast<HINSTANCE>(value); }

}  // namespace

ScopedShellRecorder::ScopedShellRecorder(bool startsSucceed, std::function<void(const ShellAction&)> onAction)
    : m_startsSucceed(startsSucceed), m_onAction(std::move(onAction)) {
    std::lock_guard<std::mutex> lock(g_recorderMutex);
    g_recorder = this;
}

ScopedShellRecorder::~ScopedShellRecorder() {
    std::lock_guard<std::mutex> lock(g_recorderMutex);
    g_recorder = nullptr;
}

std::vector<ShellAction> ScopedShellRecorder::actions() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_actions;
}

// Runs with g_recorderMutex held by the caller. The callback must therefore not start, reveal or
// open anything through these functions, since that would lock the same mutex again. It may call
// actions(), because m_mutex is released before it runs.
void ScopedShellRecorder::record(const ShellAction& action) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_actions.push_back(action);
    }
    if (m_onAction)
        m_onAction(action);
}

bool startDetachedProgram(const std::wstring& program, const std::vector<std::wstring>& arguments) {
    {
        std::lock_guard<std::mutex> lock(g_recorderMutex);
        if (g_recorder) {
            g_recorder->record({L"start", program, arguments});
            return g_recorder->m_startsSucceed;
        }
    }
    QStringList list;
    for (const std::wstring& argument : arguments)
        list << QString::fromStdWString(argument);
    return QProcess::startDetached(QString::fromStdWString(program), list);
}

bool revealInFileManager(const std::wstring& path) {
    {
        std::lock_guard<std::mutex> lock(g_recorderMutex);
        if (g_recorder) {
            g_recorder->record({L"reveal", path, {}});
            return g_recorder->m_startsSucceed;
        }
    }
    // Desktops have no common way to select a file, so the file manager opens its folder.
    const QFileInfo info(QString::fromStdWString(path));
    // "/home/u/a.txt" gives "/home/u", while the folder "/home/u" gives itself. A path that does
    // not exist is treated like a file, so its parent is opened.
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    return QProcess::startDetached(QStringLiteral("xdg-open"), QStringList{folder});
}

}  // namespace Win32

HINSTANCE ShellExecuteW(HWND, LPCWSTR operation, LPCWSTR file, LPCWSTR, LPCWSTR, INT) {
    const std::wstring verb = operation ? operation : L"open";
    // Both argument checks come before the recorder is consulted, so a refused call is not
    // recorded.
    if (!file || !*file) return Win32::result(SE_ERR_FNF);
    if (verb != L"open") return Win32::result(SE_ERR_NOASSOC);
    {
        std::lock_guard<std::mutex> lock(Win32::g_recorderMutex);
        if (Win32::g_recorder) {
            Win32::g_recorder->record({verb, file, {}});
            // 33 is the smallest value that callers read as success. The recorder's
            // m_startsSucceed has no effect here.
            return Win32::result(33);
        }
    }
    const bool started =
        QProcess::startDetached(QStringLiteral("xdg-open"), QStringList{QString::fromWCharArray(file)});
    return Win32::result(started ? 33 : SE_ERR_NOASSOC);
}
