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

    bool shouldRetry(CefRefPtr<URLRequest> request, cef_errorcode_t errorCode, HTTPStatus::Code httpStatus) override;
    // Counts the retry n and draws r: (2^n - 1) x 3000 ms x r, both capped at 600000 ms.
    uint16_t nextDelay() override;
    cef_thread_id_t threadId() override;

private:
    RandomSource m_random;
    uint8_t m_retries = 0;
};

}  // namespace Vorlyn
