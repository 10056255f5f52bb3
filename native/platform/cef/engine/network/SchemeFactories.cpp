/*
 * Keeps one process-wide map from a lower-cased scheme and domain to its factory, under a single
 * mutex. Registering, finding and clearing may therefore come from different threads, and no
 * factory reference is dropped by the map while the lock is held.
 */
#include "cef/engine/network/SchemeFactories.h"

#include <map>

#include "cef/engine/runtime/Mutex.h"
#include "text/Ascii.h"

namespace cef_engine {
namespace {

typedef std::map<std::pair<std::string, std::string>, CefRefPtr<CefSchemeHandlerFactory>> FactoryMap;

Mutex g_factoriesMutex;
FactoryMap g_factories GUARDED_BY(g_factoriesMutex);

}  // namespace

bool registerSchemeFactory(const std::string& scheme, const std::string& domain,
                           CefRefPtr<CefSchemeHandlerFactory> factory) {
    if (scheme.empty()) return false;
    // A replaced factory is released after the lock: only a count drops, but that may delete it.
    CefRefPtr<CefSchemeHandlerFactory> old;
    MutexLock lock(g_factoriesMutex);
    auto key = std::make_pair(Text::asciiLower(scheme), Text::asciiLower(domain));
    auto it = g_factories.find(key);
    if (it != g_factories.end()) {
        // Taking a second reference before the erase keeps the factory alive until `old` goes,
        // after `lock`, which was declared later.
        old = it->second;
        g_factories.erase(it);
    }
    if (factory) g_factories[key] = factory;
    return true;
}

CefRefPtr<CefSchemeHandlerFactory> findSchemeFactory(const std::string& scheme, const std::string& host) {
    MutexLock lock(g_factoriesMutex);
    std::string s = Text::asciiLower(scheme);
    auto it = g_factories.find({s, Text::asciiLower(host)});
    // An empty domain is the entry for every host, so it is tried only after the exact host
    // failed.
    if (it == g_factories.end()) it = g_factories.find({s, std::string()});
    return it == g_factories.end() ? nullptr : it->second;
}

void clearSchemeFactories() {
    FactoryMap old;
    // Declared after `old`, so the mutex is free before the factories are released.
    MutexLock lock(g_factoriesMutex);
    old.swap(g_factories);
}

}  // namespace cef_engine
