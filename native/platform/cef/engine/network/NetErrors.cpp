/*
 * Turns the result of a libcurl transfer into one engine error code. The CURLcode decides first;
 * where it is too coarse, the error text, the errno or the OpenSSL verify result narrows it down.
 * Text matches depend on the wording of the linked libraries, so they need checking when those
 * change.
 */
#include "cef/engine/network/NetErrors.h"

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include <cerrno>

#include "cef/cef_types.h"

namespace cef_engine {
namespace {

// Case-sensitive, which is why "Rejected" is spelt with its capital below.
bool mentions(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

int certificateError(long verify) {
    switch (verify) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN: return ERR_CERT_AUTHORITY_INVALID;
    // Verification failed although the chain was accepted, which leaves the name as the cause.
    case X509_V_OK:
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: return ERR_CERT_COMMON_NAME_INVALID;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID: return ERR_CERT_DATE_INVALID;
    case X509_V_ERR_CERT_REVOKED: return ERR_CERT_REVOKED;
    default: return ERR_CERT_INVALID;
    }
}

}  // namespace

int engineErrorForConnect(int osErrno) {
    // Errno values not listed here, 0 included, give the general ERR_CONNECTION_FAILED.
    if (osErrno == ECONNREFUSED) return ERR_CONNECTION_REFUSED;
    if (osErrno == ENETUNREACH || osErrno == EHOSTUNREACH) return ERR_ADDRESS_UNREACHABLE;
    return ERR_CONNECTION_FAILED;
}

int engineErrorFor(const CurlOutcome& o) {
    switch (o.code) {
    case CURLE_OK: return ERR_NONE;
    case CURLE_OPERATION_TIMEDOUT: return ERR_TIMED_OUT;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return ERR_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT: return engineErrorForConnect(o.osErrno);
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        // The text is tested before the errno because it names a more exact cause: a message
        // mentioning "chunk" gives ERR_INVALID_CHUNKED_ENCODING even when the errno is ECONNRESET.
        if (mentions(o.message, "chunk")) return ERR_INVALID_CHUNKED_ENCODING;
        if (mentions(o.message, "Rejected") && mentions(o.message, "header")) return ERR_RESPONSE_HEADERS_TOO_BIG;
        if (o.osErrno == ECONNRESET || o.osErrno == EPIPE) return ERR_CONNECTION_RESET;
        return ERR_CONNECTION_ABORTED;
    case CURLE_PARTIAL_FILE: return ERR_CONNECTION_CLOSED;
    case CURLE_GOT_NOTHING: return ERR_EMPTY_RESPONSE;
    case CURLE_WEIRD_SERVER_REPLY: return ERR_INVALID_RESPONSE;
    case CURLE_TOO_MANY_REDIRECTS: return ERR_TOO_MANY_REDIRECTS;
    case CURLE_URL_MALFORMAT: return ERR_INVALID_URL;
    // The same code means two things: a scheme unsupported from the outset, or one that a redirect
    // led to.
    case CURLE_UNSUPPORTED_PROTOCOL: return o.redirected ? ERR_UNSAFE_REDIRECT : ERR_UNKNOWN_URL_SCHEME;
    case CURLE_PEER_FAILED_VERIFICATION:
        // libcurl checks the name itself after OpenSSL accepted the chain.
        if (mentions(o.message, "host name") || mentions(o.message, "does not match")) return ERR_CERT_COMMON_NAME_INVALID;
        // Reached when the text does not speak of the name; an expired certificate, for example,
        // becomes ERR_CERT_DATE_INVALID here.
        return certificateError(o.verifyResult);
    case CURLE_SSL_CONNECT_ERROR:
        if (mentions(o.message, "no shared cipher") || mentions(o.message, "version") ||
            mentions(o.message, "unsupported protocol"))
            return ERR_SSL_VERSION_OR_CIPHER_MISMATCH;
        return ERR_SSL_PROTOCOL_ERROR;
    // Any errno other than ENOENT counts as access denied.
    case CURLE_READ_ERROR: return o.osErrno == ENOENT ? ERR_FILE_NOT_FOUND : ERR_ACCESS_DENIED;
    case CURLE_FILESIZE_EXCEEDED: return ERR_FILE_TOO_BIG;
    default: return ERR_FAILED;
    }
}

}  // namespace cef_engine
