/*
 * Keeps the process-wide table of scheme handler factories, keyed by scheme and host, with one
 * mutex guarding every access. Registration lower-cases both parts of the key, and lookup tries
 * the exact host before the entry with an empty host. Registering and clearing through the public
 * functions need a live browser context.
 */
#include "platform/cef/cef_scheme.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/cef/engine/BrowserContext.h"
#include "platform/cef/engine/EngineLog.h"
#include "platform/cef/engine/SchemeFactories.h"

namespace cef_engine {
namespace {

std::mutex g_mutex;
std::map<std::pair<std::string, std::string>, CefRefPtr<CefSchemeHandlerFactory>> g_factories;

std::string lower(std::string s) {
    // Taken as unsigned char because tolower is undefined for negative values other than EOF.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

// The scheme must already be lower case, since only the host is folded here. With entries ("app",
// "") and ("app", "one"), host "ONE" finds the second and "two" the first. The returned reference
// keeps the factory alive if it is replaced meanwhile.
CefRefPtr<CefSchemeHandlerFactory> findSchemeFactory(const std::string& scheme, const std::string& host) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_factories.find({scheme, lower(host)});
    if (it == g_factories.end()) it = g_factories.find({scheme, std::string()});
    return it == g_factories.end() ? nullptr : it->second;
}

void clearSchemeFactories() {
    // Declared before the lock so that it is destroyed after the unlock: factories released here
    // do not run their destructors under g_mutex.
    std::map<std::pair<std::string, std::string>, CefRefPtr<CefSchemeHandlerFactory>> old;
    std::lock_guard<std::mutex> lock(g_mutex);
    old.swap(g_factories);
}

}  // namespace cef_engine

bool CefRegisterSchemeHandlerFactory(const CefString& scheme_name, const CefString& domain_name,
                                     CefRefPtr<CefSchemeHandlerFactory> factory) {
    using namespace cef_engine;
    std::string scheme = lower(scheme_name.ToString());
    if (scheme.empty() || !browserContext()) {
        log(LOGSEVERITY_ERROR, "scheme handler factory for \"" + scheme + "\" refused: " +
                                   (scheme.empty() ? "no scheme name" : "the engine is not running here"));
        return false;
    }
    CefRefPtr<CefSchemeHandlerFactory> old;
    std::lock_guard<std::mutex> lock(g_mutex);
    auto key = std::make_pair(scheme, lower(domain_name.ToString()));
    auto it = g_factories.find(key);
    if (it != g_factories.end()) {
        old = it->second;  // released outside no lock of ours is needed: only a count drops
        g_factories.erase(it);
    }
    // A null factory stops at the removal above, and the call still returns true when there was
    // nothing to remove.
    if (factory) g_factories[key] = factory;
    return true;
}

bool CefClearSchemeHandlerFactories() {
    if (!cef_engine::browserContext()) return false;
    cef_engine::clearSchemeFactories();
    return true;
}
