#include "cef/engine/runtime/CustomSchemes.h"

#include <algorithm>
#include <mutex>

#include "cef/engine/runtime/EngineLog.h"
#include "text/Ascii.h"

namespace cef_engine {
namespace {

std::mutex g_schemesMutex;
std::vector<std::string> g_schemes;

const char* const kBuiltInSchemes[] = {"http", "https", "file", "data", "about", "javascript", "blob"};

class Registrar : public CefSchemeRegistrar {
public:
    bool AddCustomScheme(const CefString& scheme_name, bool is_standard, bool, bool) override {
        std::string name = Text::asciiLower(scheme_name.ToString());
        std::lock_guard<std::mutex> lock(g_schemesMutex);
        if (!open_ || name.empty()) return false;
        if (is_standard) {
            // A standard scheme would need its host and port parsed and an origin of its own for
            // the same-origin rules; this engine keeps a custom URL as written.
            log(LOGSEVERITY_ERROR, "custom scheme \"" + name + "\" refused: standard custom schemes are not supported");
            return false;
        }
        for (const char* b : kBuiltInSchemes)
            if (name == b) return false;
        if (std::find(g_schemes.begin(), g_schemes.end(), name) != g_schemes.end()) return false;
        g_schemes.push_back(name);
        return true;
    }
    void close() {
        std::lock_guard<std::mutex> lock(g_schemesMutex);
        open_ = false;
    }

private:
    bool open_ = true;
    IMPLEMENT_REFCOUNTING(Registrar);
};

}  // namespace

void registerCustomSchemes(const std::function<void(CefRefPtr<CefSchemeRegistrar>)>& call) {
    CefRefPtr<Registrar> registrar = new Registrar;
    call(registrar.get());
    // A registrar the client kept refuses everything from here on.
    registrar->close();
}

void clearCustomSchemes() {
    std::lock_guard<std::mutex> lock(g_schemesMutex);
    g_schemes.clear();
}

std::vector<std::string> customSchemes() {
    std::lock_guard<std::mutex> lock(g_schemesMutex);
    return g_schemes;
}

}  // namespace cef_engine
