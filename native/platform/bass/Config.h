#pragma once
// The library's configuration values: network time-outs, buffer and pre-buffer, the proxy, the
// default-device option and the AAC pre-scan. They live for the process (Free keeps them) and
// apply to streams created afterwards.
// Thread: any; each value is read whole.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace bass {

// The proxy of URL streams: libcurl's default (the proxy environment variables), none, or one
// given as "[user[:password]@]host[:port]".
struct ProxySetting {
    enum class Mode { Environment, None, Explicit };
    Mode mode = Mode::Environment;
    std::string host;
    std::string port;   // digits, may be empty
    std::string user;
    std::string password;
};

class Config {
public:
    static Config& instance();

    // Both return a BASS_ERROR code: 0, BASS_ERROR_ILLTYPE for an unknown id (or the proxy's, which is
    // a pointer), BASS_ERROR_ILLPARAM for a value out of range.
    int get(uint32_t option, uint32_t& value) const;
    int set(uint32_t option, uint32_t value);
    // Only BASS_CONFIG_NET_PROXY; null = no proxy, "" = libcurl's default (the environment).
    int setPointer(uint32_t option, const void* value);

    uint32_t connectTimeoutMs() const;
    uint32_t readTimeoutMs() const;
    uint32_t bufferMs() const;
    uint32_t prebufferPercent() const;
    bool aacPrescan() const;
    ProxySetting proxy() const;

    // Restores every default (the control header's reset).
    void reset();

    // nullopt for a text that is not "[user[:password]@]host[:port]" (no host, a port that is not a
    // number up to 65535, spaces or control characters).
    static std::optional<ProxySetting> parseProxy(const std::string& text);

private:
    Config();

    mutable std::mutex mutex_;
    uint32_t connectTimeoutMs_;
    uint32_t bufferMs_;
    uint32_t prebufferPercent_;
    uint32_t readTimeoutMs_;
    uint32_t deviceDefault_;
    uint32_t aacPrescan_;
    ProxySetting proxy_;
};

}  // namespace bass
