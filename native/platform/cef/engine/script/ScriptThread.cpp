/*
 * Keeps a per-thread mark of the thread that may use script and a process-wide frame count;
 * removal frees collected records first, because deleteCollectedObjects does nothing once the mark
 * is cleared.
 */
#include "cef/engine/script/ScriptThread.h"

#include <atomic>

#include "cef/engine/script/JsContext.h"

namespace cef_engine {
namespace {

thread_local bool t_scriptThread = false;
std::atomic<int> g_stackSize{10};

}  // namespace

void installScriptThread() { t_scriptThread = true; }

void removeScriptThread() {
    deleteCollectedObjects();
    t_scriptThread = false;
}

bool onScriptThread() { return t_scriptThread; }

void deleteCollectedObjects() {
    if (onScriptThread()) JsContext::freeCollectedRecords();
}

void setUncaughtStackSize(int frames) { g_stackSize.store(frames); }

int uncaughtStackSize() { return g_stackSize.load(); }

}  // namespace cef_engine
