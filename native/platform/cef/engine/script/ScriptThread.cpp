#include "cef/engine/script/ScriptThread.h"

#include <QCoreApplication>
#include <QJSEngine>

#include <atomic>
#include <mutex>
#include <set>

namespace cef_engine {
namespace {

thread_local bool t_scriptThread = false;
QCoreApplication* g_ownApp = nullptr;
std::atomic<int> g_stackSize{10};

std::mutex g_enginesMutex;
std::set<QJSEngine*> g_engines;

}  // namespace

void installScriptThread() {
    t_scriptThread = true;
    if (!QCoreApplication::instance()) {
        // The program normally brings its own application object; a bare engine user gets one
        // for the life of the renderer, because a script engine needs it.
        static int argc = 1;
        static char name[] = "renderer";
        static char* argv[] = {name, nullptr};
        g_ownApp = new QCoreApplication(argc, argv);
    }
}

void removeScriptThread() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete g_ownApp;
    g_ownApp = nullptr;
    t_scriptThread = false;
}

bool onScriptThread() { return t_scriptThread; }

void deleteCollectedObjects() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

void addScriptEngine(QJSEngine* engine) {
    std::lock_guard<std::mutex> lock(g_enginesMutex);
    g_engines.insert(engine);
}

void removeScriptEngine(QJSEngine* engine) {
    std::lock_guard<std::mutex> lock(g_enginesMutex);
    g_engines.erase(engine);
}

void interruptScripts() {
    std::lock_guard<std::mutex> lock(g_enginesMutex);
    for (QJSEngine* e : g_engines) e->setInterrupted(true);
}

void setUncaughtStackSize(int frames) { g_stackSize.store(frames); }

int uncaughtStackSize() { return g_stackSize.load(); }

}  // namespace cef_engine
