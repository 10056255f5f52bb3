#include "cef/engine/network/ConnectFailures.h"

#include <glib.h>

#include "text/Ascii.h"

namespace cef_engine {
namespace {

// More hosts than a page of the service reaches; past it the oldest knowledge goes at once.
constexpr size_t kMaxNotes = 256;

std::string keyOf(const std::string& host, int port) { return Text::asciiLower(host) + ":" + std::to_string(port); }

}  // namespace

void ConnectFailures::failed(const std::string& host, int port, Failure failure) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failures_.size() >= kMaxNotes) failures_.clear();
    failures_[keyOf(host, port)] = std::move(failure);
}

void ConnectFailures::connected(const std::string& host, int port) {
    std::lock_guard<std::mutex> lock(mutex_);
    failures_.erase(keyOf(host, port));
}

ConnectFailures::Failure ConnectFailures::answeredFor(const std::string& url, int status) const {
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return {};
    const char* host = g_uri_get_host(uri);
    // Only a CONNECT goes through the proxy: an https URL, 443 unless it names a port.
    const bool tunnelled = host && g_strcmp0(g_uri_get_scheme(uri), "https") == 0;
    const std::string key = tunnelled ? keyOf(host, g_uri_get_port(uri) > 0 ? g_uri_get_port(uri) : 443) : "";
    g_uri_unref(uri);
    if (key.empty()) return {};
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = failures_.find(key);
    if (found == failures_.end() || found->second.status != status) return {};
    return found->second;
}

}  // namespace cef_engine
