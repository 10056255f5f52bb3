// The one table from a finished libcurl transfer to the engine's error code. The client's retry
// rules depend on the exact codes, so every outcome goes through here.
// Thread: any; stateless.
#pragma once

#include <string>

namespace cef_engine {

struct CurlOutcome {
    int code = 0;             // a CURLcode
    int osErrno = 0;          // CURLINFO_OS_ERRNO
    long verifyResult = 0;    // CURLINFO_SSL_VERIFYRESULT (an X509_V_* code)
    bool redirected = false;  // the transfer followed a redirect before it failed
    std::string message;      // libcurl's error text
};

// 0 for CURLE_OK (any HTTP status); a cef_errorcode_t otherwise. The names of the codes are in
// cef_errorcode_list.h.
int engineErrorFor(const CurlOutcome& outcome);
// The cef_errorcode_t of a connection that could not be made, by connect()'s errno.
int engineErrorForConnect(int osErrno);

}  // namespace cef_engine
