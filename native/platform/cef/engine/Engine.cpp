/*
 * Wraps plain functions as tasks for the engine's threads, keeps this process's list of custom
 * schemes and checks the form of origins. Schemes enter the list through a registrar that works
 * during registerCustomSchemes() and is then closed. The list and the registrar's open flag share
 * one mutex, and readers get a copy.
 */
#include "platform/cef/engine/Engine.h"

#include <algorithm>
#include <mutex>

#include "platform/cef/engine/EngineLog.h"

namespace cef_engine {
namespace {

class FunctionTask : public CefTask {
public:
    explicit FunctionTask(std::function<void()> f) : f_(std::move(f)) {}
    void Execute() override { f_(); }

private:
    std::function<void()> f_;
    IMPLEMENT_REFCOUNTING(FunctionTask);
};

std::mutex g_schemeMutex;
std::vector<std::string> g_schemes;

const char* const kBuiltInSchemes[] = {"http", "https", "file", "data", "about", "javascript", "blob"};

class Registrar : public CefSchemeRegistrar {
public:
    // Names are compared and stored in lower case: "App" is kept as "app", and a later "APP" is
    // refused as a duplicate. An empty name, a built-in scheme or a closed registrar also gives
    // false.
    bool AddCustomScheme(const CefString& scheme_name, bool, bool, bool) override {
        std::string name = scheme_name.ToString();
        std::transform(name.begin(), name.end(), name.begin(), ::tolower);
        std::lock_guard<std::mutex> lock(g_schemeMutex);
        if (!open_ || name.empty()) return false;
        for (const char* b : kBuiltInSchemes)
            if (name == b) return false;
        if (std::find(g_schemes.begin(), g_schemes.end(), name) != g_schemes.end()) return false;
        g_schemes.push_back(name);
        return true;
    }
    void close() {
        std::lock_guard<std::mutex> lock(g_schemeMutex);
        open_ = false;
    }

private:
    bool open_ = true;
    IMPLEMENT_REFCOUNTING(Registrar);
};

}  // namespace

CefRefPtr<CefTask> makeTask(std::function<void()> f) { return new FunctionTask(std::move(f)); }

bool postFunction(CefThreadId id, std::function<void()> f, int64 delayMs) {
    return CefPostDelayedTask(id, makeTask(std::move(f)), delayMs);
}

void registerCustomSchemes(const std::function<void(CefRefPtr<CefSchemeRegistrar>)>& call) {
    CefRefPtr<Registrar> registrar = new Registrar;
    call(registrar.get());
    // A registrar the client kept refuses everything from here on.
    registrar->close();
}

std::vector<std::string> customSchemes() {
    std::lock_guard<std::mutex> lock(g_schemeMutex);
    return g_schemes;
}

void clearCustomSchemes() {
    std::lock_guard<std::mutex> lock(g_schemeMutex);
    g_schemes.clear();
}

bool isValidOrigin(const std::string& origin) {
    size_t sep = origin.find("://");
    if (sep == std::string::npos || sep == 0) return false;
    for (size_t i = 0; i < sep; ++i) {
        char c = origin[i];
        if (!(isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) return false;
    }
    std::string rest = origin.substr(sep + 3);
    if (rest.empty()) return false;
    size_t colon = rest.rfind(':');
    std::string host = colon == std::string::npos ? rest : rest.substr(0, colon);
    if (host.empty()) return false;
    for (char c : host)
        if (c == '/' || c == '?' || c == '#' || c == '@' || c == ' ') return false;
    if (colon != std::string::npos) {
        std::string port = rest.substr(colon + 1);
        // The limit of five digits also keeps std::stoi in range: "99999" still converts and is
        // then refused by the test against 65535.
        if (port.empty() || port.size() > 5) return false;
        for (char c : port)
            if (!isdigit(static_cast<unsigned char>(c))) return false;
        if (std::stoi(port) > 65535) return false;
    }
    return true;
}

}  // namespace cef_engine
