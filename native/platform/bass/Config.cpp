/*
 * Keeps the process-wide option values in one object behind one mutex. Numeric options enter
 * through set, which checks a range for the option before storing, and leave through get or the
 * typed getters. The proxy goes its own way, from setPointer through parseProxy into a
 * ProxySetting that proxy returns as a copy. These accessors lock for themselves and the mutex is
 * not recursive, so code holding it must not call another of them.
 */
#include "bass/Config.h"

#include "bass/bass.h"

namespace bass {
namespace {

constexpr uint32_t kDefaultConnectTimeoutMs = 5000;
constexpr uint32_t kDefaultBufferMs = 5000;
constexpr uint32_t kDefaultPrebufferPercent = 75;
constexpr uint32_t kDefaultReadTimeoutMs = 0;
// Values read back through GetConfig must not look like its failure value.
constexpr uint32_t kMaxValue = 0x7FFFFFFF;

}  // namespace

// C++ builds this static once, on the first call, even when several threads arrive together.
Config& Config::instance() {
    static Config config;
    return config;
}

Config::Config() { reset(); }

// The constructor relies on this: the numeric members have no initialisers in the class, so an
// option left out here would start indeterminate. The fresh ProxySetting also drops an earlier
// host and credentials.
void Config::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    connectTimeoutMs_ = kDefaultConnectTimeoutMs;
    bufferMs_ = kDefaultBufferMs;
    prebufferPercent_ = kDefaultPrebufferPercent;
    readTimeoutMs_ = kDefaultReadTimeoutMs;
    deviceDefault_ = 0;
    aacPrescan_ = 1;
    proxy_ = ProxySetting();
}

int Config::get(uint32_t option, uint32_t& value) const {
    std::lock_guard<std::mutex> lock(mutex_);
    switch (option) {
    case BASS_CONFIG_NET_TIMEOUT: value = connectTimeoutMs_; return BASS_OK;
    case BASS_CONFIG_NET_BUFFER: value = bufferMs_; return BASS_OK;
    case BASS_CONFIG_NET_PREBUF: value = prebufferPercent_; return BASS_OK;
    case BASS_CONFIG_NET_READTIMEOUT: value = readTimeoutMs_; return BASS_OK;
    case BASS_CONFIG_DEV_DEFAULT: value = deviceDefault_; return BASS_OK;
    case BASS_CONFIG_AAC_PRESCAN: value = aacPrescan_; return BASS_OK;
    default: return BASS_ERROR_ILLTYPE;
    }
}

int Config::set(uint32_t option, uint32_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    switch (option) {
    case BASS_CONFIG_NET_TIMEOUT:
        // Zero is refused here and for the buffer, while the read time-out accepts it and even
        // defaults to it.
        if (value == 0 || value > kMaxValue) return BASS_ERROR_ILLPARAM;
        connectTimeoutMs_ = value;
        return BASS_OK;
    case BASS_CONFIG_NET_BUFFER:
        if (value == 0 || value > kMaxValue) return BASS_ERROR_ILLPARAM;
        bufferMs_ = value;
        return BASS_OK;
    case BASS_CONFIG_NET_PREBUF:
        if (value > 100) return BASS_ERROR_ILLPARAM;
        prebufferPercent_ = value;
        return BASS_OK;
    case BASS_CONFIG_NET_READTIMEOUT:
        if (value > kMaxValue) return BASS_ERROR_ILLPARAM;
        readTimeoutMs_ = value;
        return BASS_OK;
    case BASS_CONFIG_DEV_DEFAULT:
        if (value > 1) return BASS_ERROR_ILLPARAM;
        deviceDefault_ = value;
        return BASS_OK;
    case BASS_CONFIG_AAC_PRESCAN:
        if (value > 1) return BASS_ERROR_ILLPARAM;
        aacPrescan_ = value;
        return BASS_OK;
    default: return BASS_ERROR_ILLTYPE;
    }
}

int Config::setPointer(uint32_t option, const void* value) {
    if (option != BASS_CONFIG_NET_PROXY) return BASS_ERROR_ILLTYPE;
    ProxySetting setting;
    if (!value) {
        setting.mode = ProxySetting::Mode::None;
    } else {
        std::string text(static_cast<const char*>(value));
        // An empty text skips the parser, which would reject it for lack of a host, and stores the
        // default-constructed setting.
        if (!text.empty()) {
            std::optional<ProxySetting> parsed = parseProxy(text);
            // A rejected text returns before anything is stored, so the previous proxy stays in
            // force.
            if (!parsed) return BASS_ERROR_ILLPARAM;
            setting = *parsed;
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    proxy_ = setting;
    return BASS_OK;
}

std::optional<ProxySetting> Config::parseProxy(const std::string& text) {
    for (unsigned char c : text)
        if (c <= ' ' || c == 0x7F) return std::nullopt;
    ProxySetting p;
    p.mode = ProxySetting::Mode::Explicit;
    std::string address = text;
    // The last @ ends the credentials and their first colon ends the user, so a password may hold
    // both: "u:p:q@r@host:80" gives user "u", password "p:q@r", host "host" and port "80".
    size_t at = text.rfind('@');
    if (at != std::string::npos) {
        std::string credentials = text.substr(0, at);
        address = text.substr(at + 1);
        size_t colon = credentials.find(':');
        p.user = credentials.substr(0, colon);
        if (colon != std::string::npos) p.password = credentials.substr(colon + 1);
        if (p.user.empty()) return std::nullopt;
    }
    // In "[::1]:8080" the last colon follows the bracket and splits off port 8080; in "[::1]" it
    // lies inside, so the whole text is the host, brackets included.
    size_t colon = address.rfind(':');
    // A bracketed IPv6 host keeps its own colons.
    if (!address.empty() && address[0] == '[' && colon != std::string::npos && colon < address.find(']'))
        colon = std::string::npos;
    p.host = address.substr(0, colon);
    if (colon != std::string::npos) p.port = address.substr(colon + 1);
    // Five characters at most, all digits, keep stoul from throwing; 65536 passes both tests and
    // is stopped by the last one. An empty port, as in "host:", is accepted.
    if (p.host.empty() || p.port.size() > 5) return std::nullopt;
    for (char c : p.port)
        if (c < '0' || c > '9') return std::nullopt;
    if (!p.port.empty() && std::stoul(p.port) > 65535) return std::nullopt;
    return p;
}

uint32_t Config::connectTimeoutMs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connectTimeoutMs_;
}

uint32_t Config::readTimeoutMs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return readTimeoutMs_;
}

uint32_t Config::bufferMs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bufferMs_;
}

uint32_t Config::prebufferPercent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return prebufferPercent_;
}

bool Config::aacPrescan() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return aacPrescan_ != 0;
}

ProxySetting Config::proxy() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return proxy_;
}

}  // namespace bass
