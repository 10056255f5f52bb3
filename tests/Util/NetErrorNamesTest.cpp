/*
 * Checks the mapping from network error codes to names in both directions around one table. The
 * first test walks the table and expects each listed name; the second collects the same codes into
 * a set and expects "ERR_UNKNOWN" for the other codes it tries. A code added to the mapping
 * therefore has to be added to the table as well, or the second test fails if it tries that code.
 */
#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <vector>

#include "Util/src/NetErrorNames.h"

using namespace Vorlyn;

namespace {

// Runs of consecutive codes, counting down from the first.
const struct {
    // The name at index i belongs to code `first` - i: in the run from -100, index 2 is -102,
    // "ERR_CONNECTION_REFUSED". A gap in the codes needs a new run.
    int first;
    std::vector<const char*> names;
} kRuns[] = {
    {0, {"ERR_NONE"}},
    {-2,
     {"ERR_FAILED", "ERR_ABORTED", "ERR_INVALID_ARGUMENT", "ERR_INVALID_HANDLE", "ERR_FILE_NOT_FOUND", "ERR_TIMED_OUT",
      "ERR_FILE_TOO_BIG", "ERR_UNEXPECTED", "ERR_ACCESS_DENIED", "ERR_NOT_IMPLEMENTED"}},
    {-100,
     {"ERR_CONNECTION_CLOSED", "ERR_CONNECTION_RESET", "ERR_CONNECTION_REFUSED", "ERR_CONNECTION_ABORTED",
      "ERR_CONNECTION_FAILED", "ERR_NAME_NOT_RESOLVED", "ERR_INTERNET_DISCONNECTED", "ERR_SSL_PROTOCOL_ERROR",
      "ERR_ADDRESS_INVALID", "ERR_ADDRESS_UNREACHABLE", "ERR_SSL_CLIENT_AUTH_CERT_NEEDED",
      "ERR_TUNNEL_CONNECTION_FAILED", "ERR_NO_SSL_VERSIONS_ENABLED", "ERR_SSL_VERSION_OR_CIPHER_MISMATCH",
      "ERR_SSL_RENEGOTIATION_REQUESTED"}},
    {-200,
     {"ERR_CERT_COMMON_NAME_INVALID", "ERR_CERT_DATE_INVALID", "ERR_CERT_AUTHORITY_INVALID", "ERR_CERT_CONTAINS_ERRORS",
      "ERR_CERT_NO_REVOCATION_MECHANISM", "ERR_CERT_UNABLE_TO_CHECK_REVOCATION", "ERR_CERT_REVOKED",
      "ERR_CERT_INVALID", "ERR_CERT_END"}},
    {-300, {"ERR_INVALID_URL", "ERR_DISALLOWED_URL_SCHEME", "ERR_UNKNOWN_URL_SCHEME"}},
    {-310, {"ERR_TOO_MANY_REDIRECTS", "ERR_UNSAFE_REDIRECT", "ERR_UNSAFE_PORT"}},
    {-320,
     {"ERR_INVALID_RESPONSE", "ERR_INVALID_CHUNKED_ENCODING", "ERR_METHOD_NOT_SUPPORTED", "ERR_UNEXPECTED_PROXY_AUTH",
      "ERR_EMPTY_RESPONSE", "ERR_RESPONSE_HEADERS_TOO_BIG"}},
    {-400, {"ERR_CACHE_MISS"}},
    {-501, {"ERR_INSECURE_RESPONSE"}},
};

TEST(NetErrorNames, EveryNamedCodeHasItsName) {
    int named = 0;
    for (const auto& run : kRuns) {
        for (size_t i = 0; i < run.names.size(); ++i) {
            // The cast keeps the subtraction signed; with a size_t operand, -2 - 0 would become a
            // huge positive number.
            EXPECT_EQ(cefErrorCodeToString(run.first - int(i)), run.names[i]) << run.first - int(i);
            ++named;
        }
    }
    // The run lengths add up to 1 + 10 + 15 + 9 + 3 + 3 + 6 + 1 + 1 = 49, so a name dropped from
    // the table is noticed.
    EXPECT_EQ(named, 49);
}

TEST(NetErrorNames, EveryOtherCodeIsUnknown) {
    std::set<int> namedCodes;
    for (const auto& run : kRuns)
        for (size_t i = 0; i < run.names.size(); ++i)
            namedCodes.insert(run.first - int(i));
    // The sweep covers the gaps between runs and the codes just past their ends, such as -1 and
    // -115.
    for (int code = -600; code <= 10; ++code) {
        if (!namedCodes.count(code)) {
            EXPECT_EQ(cefErrorCodeToString(code), "ERR_UNKNOWN") << code;
        }
    }
    // INT_MIN has no positive counterpart in int, so a lookup that negated the code would overflow
    // on it.
    for (int code : {INT_MIN, INT_MAX, -1000, 1})
        EXPECT_EQ(cefErrorCodeToString(code), "ERR_UNKNOWN") << code;
}

}  // namespace
