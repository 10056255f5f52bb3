#pragma once
// A check of whether to ask the service again for data it sent before (the station catalogue,
// the recommended stations): what the last request was made for, and what the process state says
// now. A request is due when the customer, the marketplace or the service domain changed since,
// or when the refresh interval has passed; a check that declines only because of the interval
// tells how long to wait, so the next check can be scheduled then. Times are 64-bit throughout: a
// long interval must not wrap into a short one.
// Thread: the renderer thread (TID_RENDERER).

#include <QString>

#include <cstdint>
#include <string>

#include "Util/src/OpEvent.h"

namespace Vorlyn {
namespace Stations {

struct RequestInfo {
    std::string marketplaceId;
    std::string customerId;
    std::string endpoint;  // the service domain, UTF-8
    int64_t time = 0;      // nanoseconds of the monotonic clock; 0 before the first request
};

struct RefreshCheck {
    // The process state at `now` (nanoseconds of the monotonic clock), against `last`.
    RefreshCheck(const RequestInfo& last, int64_t now);

    // The request this check would make.
    RequestInfo request() const;
    // Both stations features are on, the locale and domain are chosen and a customer is signed in.
    bool allowed() const;
    bool changed() const;
    // Milliseconds left before more than `intervalMs` have passed since the last request; 0 once
    // they have.
    int64_t waitFor(int64_t intervalMs) const;
    // Whether to ask now: allowed (and `alsoAllowed`), and something changed or more than
    // `intervalMs` have passed. `waitMs` is the time left when the interval alone declines, else 0.
    bool due(int64_t intervalMs, bool alsoAllowed, int64_t& waitMs) const;
    // The INFO record "NotRequestingData" of a declined check under `component`, with the fields
    // every such record has; the caller adds its own and logs it.
    Logging::OpEvent declined(const QString& component) const;

    std::string marketplaceId;
    std::string customerId;
    std::string endpoint;  // empty while the locale and domain are not chosen
    bool showNuvex;
    bool nuvexStations;
    bool pellor;
    bool internationalizationInitialized;
    int64_t now;
    int64_t sinceLast;  // milliseconds
    RequestInfo last;
};

}  // namespace Stations
}  // namespace Vorlyn
