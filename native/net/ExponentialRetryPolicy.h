#pragma once
// The policy of the service clients: a server error (status 500 or more, UNKNOWN included) or an
// engine error is retried up to three times, after random waits in [0, 3000), [0, 9000) and
// [0, 21000) ms, so a request goes out at most four times and a crowd of clients that failed
// together does not come back together. Retries run on the IO thread in the browser process and
// on the renderer thread elsewhere.
// Thread: the thread of the request's current attempt; the default random source may be drawn
// from any thread.

#include <boost/function.hpp>

#include "net/RetryPolicy.h"

namespace Vorlyn {

class ExponentialRetryPolicy : public RetryPolicy {
public:
    // A draw in [0, 1).
    typedef boost::function<double()> RandomSource;

    // Draws from the program's random source, with 15 bits of resolution.
    ExponentialRetryPolicy();
    // Draws from `random`, which tests set to known values.
    explicit ExponentialRetryPolicy(const RandomSource& random);

    // How many times a request is tried again.
    static constexpr uint8_t kMaxRetries = 3;

    bool shouldRetry(CefRefPtr<URLRequest> request, cef_errorcode_t errorCode, HTTPStatus::Code httpStatus) override;
    // Counts the retry n and draws r: delayFor(n, r).
    uint16_t nextDelay() override;
    cef_thread_id_t threadId() override;

    // The wait before retry n (1, 2, ...) for a draw r in [0, 1): (2^n - 1) x 3000 ms x r, both
    // capped at 600000 ms. Others that retry on their own wait as the requests do.
    static uint32_t delayFor(unsigned retry, double draw);
    // A draw in [0, 1) from the program's random source, with 15 bits of resolution.
    static double programRandom();

private:
    RandomSource m_random;
    uint8_t m_retries = 0;
};

}  // namespace Vorlyn
