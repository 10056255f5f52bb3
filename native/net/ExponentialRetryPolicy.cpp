#include "net/ExponentialRetryPolicy.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "ipc/ProcessType.h"
#include "net/URLRequest.h"

namespace Vorlyn {

namespace {

const double kBaseDelayMs = 3000;
const double kMaxDelayMs = 600000;

}  // namespace

// 15 bits, as the delay rule was made for; the C library's rand() here reaches 2^31 - 1, and
// dividing that by 32768 would stretch the waits far past their ranges.
double ExponentialRetryPolicy::programRandom() {
    thread_local std::mt19937 generator{std::random_device{}()};
    return std::uniform_int_distribution<int>(0, 32767)(generator) / 32768.0;
}

uint32_t ExponentialRetryPolicy::delayFor(unsigned retry, double draw) {
    const double base = std::min((std::ldexp(1.0, static_cast<int>(std::min(retry, 30u))) - 1) * kBaseDelayMs, kMaxDelayMs);
    return static_cast<uint32_t>(std::min(base * draw, kMaxDelayMs));
}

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
    return static_cast<uint16_t>(delayFor(m_retries, m_random()));
}

cef_thread_id_t ExponentialRetryPolicy::threadId() { return isBrowserProcess() ? TID_IO : TID_RENDERER; }

}  // namespace Vorlyn
