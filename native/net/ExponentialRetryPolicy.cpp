#include "net/ExponentialRetryPolicy.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "ipc/ProcessType.h"
#include "net/URLRequest.h"

namespace Vorlyn {

namespace {

const uint8_t kMaxRetries = 3;
const double kBaseDelayMs = 3000;
const double kMaxDelayMs = 600000;

// 15 bits, as the delay rule was made for; the C library's rand() here reaches 2^31 - 1, and
// dividing that by 32768 would stretch the waits far past their ranges.
double programRandom() {
    thread_local std::mt19937 generator{std::random_device{}()};
    return std::uniform_int_distribution<int>(0, 32767)(generator) / 32768.0;
}

}  // namespace

ExponentialRetryPolicy::ExponentialRetryPolicy() : m_random(&programRandom) {}

ExponentialRetryPolicy::ExponentialRetryPolicy(const RandomSource& random) : m_random(random) {}

bool ExponentialRetryPolicy::shouldRetry(CefRefPtr<URLRequest>, cef_errorcode_t errorCode,
                                         HTTPStatus::Code httpStatus) {
    if (m_retries >= kMaxRetries)
        return false;
    return static_cast<int>(httpStatus) >= 500 || errorCode != 0;
}

uint16_t ExponentialRetryPolicy::nextDelay() {
    ++m_retries;
    const double base = std::min((std::ldexp(1.0, m_retries) - 1) * kBaseDelayMs, kMaxDelayMs);
    const double delay = std::min(base * m_random(), kMaxDelayMs);
    return static_cast<uint16_t>(static_cast<uint32_t>(delay));
}

cef_thread_id_t ExponentialRetryPolicy::threadId() { return isBrowserProcess() ? TID_IO : TID_RENDERER; }

}  // namespace Vorlyn
