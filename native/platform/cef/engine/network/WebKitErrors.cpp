#include "cef/engine/network/WebKitErrors.h"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "cef/cef_types.h"

namespace cef_engine {
namespace {

int webKitNetworkError(int code) {
    switch (code) {
    case WEBKIT_NETWORK_ERROR_TRANSPORT: return ERR_CONNECTION_FAILED;
    case WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL: return ERR_UNKNOWN_URL_SCHEME;
    // A navigation replaced by another, a stop, or a request our handler cancelled.
    case WEBKIT_NETWORK_ERROR_CANCELLED: return ERR_ABORTED;
    case WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST: return ERR_FILE_NOT_FOUND;
    default: return ERR_FAILED;
    }
}

int webKitPolicyError(int code) {
    switch (code) {
    // The navigation policy said no, or the answer became a download: the load was abandoned.
    case WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE:
    case WEBKIT_POLICY_ERROR_CANNOT_SHOW_MIME_TYPE: return ERR_ABORTED;
    case WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI: return ERR_DISALLOWED_URL_SCHEME;
    case WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT: return ERR_UNSAFE_PORT;
    default: return ERR_FAILED;
    }
}

int webKitDownloadError(int code) {
    switch (code) {
    case WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER: return ERR_ABORTED;
    case WEBKIT_DOWNLOAD_ERROR_DESTINATION: return ERR_ACCESS_DENIED;
    default: return ERR_FAILED;
    }
}

int ioError(int code) {
    switch (code) {
    case G_IO_ERROR_CANCELLED: return ERR_ABORTED;
    case G_IO_ERROR_TIMED_OUT: return ERR_TIMED_OUT;
    case G_IO_ERROR_CONNECTION_REFUSED: return ERR_CONNECTION_REFUSED;
    case G_IO_ERROR_HOST_UNREACHABLE:
    case G_IO_ERROR_NETWORK_UNREACHABLE: return ERR_ADDRESS_UNREACHABLE;
    case G_IO_ERROR_HOST_NOT_FOUND: return ERR_NAME_NOT_RESOLVED;
    // libsoup's "Connection terminated unexpectedly": the peer closed in the middle of an answer.
    case G_IO_ERROR_CONNECTION_CLOSED: return ERR_CONNECTION_CLOSED;
    case G_IO_ERROR_NOT_CONNECTED: return ERR_CONNECTION_RESET;
    case G_IO_ERROR_PARTIAL_INPUT:
    case G_IO_ERROR_INVALID_DATA: return ERR_INVALID_RESPONSE;
    case G_IO_ERROR_MESSAGE_TOO_LARGE: return ERR_RESPONSE_HEADERS_TOO_BIG;
    // The CONNECT proxy of the test configuration refused the host (403) or failed to reach it.
    case G_IO_ERROR_PROXY_FAILED:
    case G_IO_ERROR_PROXY_NOT_ALLOWED: return ERR_TUNNEL_CONNECTION_FAILED;
    case G_IO_ERROR_PROXY_AUTH_FAILED:
    case G_IO_ERROR_PROXY_NEED_AUTH: return ERR_UNEXPECTED_PROXY_AUTH;
    case G_IO_ERROR_NOT_FOUND: return ERR_FILE_NOT_FOUND;
    case G_IO_ERROR_PERMISSION_DENIED: return ERR_ACCESS_DENIED;
    case G_IO_ERROR_INVALID_ARGUMENT: return ERR_INVALID_ARGUMENT;
    case G_IO_ERROR_NOT_SUPPORTED: return ERR_NOT_IMPLEMENTED;
    default: return ERR_FAILED;
    }
}

int resolverError(int code) {
    return code == G_RESOLVER_ERROR_INTERNAL ? ERR_FAILED : ERR_NAME_NOT_RESOLVED;
}

int tlsError(int code) {
    switch (code) {
    // WebKit reports a refused certificate under this code; its flags, when known, say more.
    case G_TLS_ERROR_BAD_CERTIFICATE: return ERR_CERT_INVALID;
    case G_TLS_ERROR_CERTIFICATE_REQUIRED: return ERR_SSL_CLIENT_AUTH_CERT_NEEDED;
    case G_TLS_ERROR_INAPPROPRIATE_FALLBACK: return ERR_SSL_VERSION_OR_CIPHER_MISMATCH;
    case G_TLS_ERROR_EOF: return ERR_CONNECTION_CLOSED;
    default: return ERR_SSL_PROTOCOL_ERROR;
    }
}

int soupSessionError(int code) {
    switch (code) {
    case SOUP_SESSION_ERROR_PARSING: return ERR_INVALID_RESPONSE;
    case SOUP_SESSION_ERROR_ENCODING: return ERR_INVALID_CHUNKED_ENCODING;
    case SOUP_SESSION_ERROR_TOO_MANY_REDIRECTS:
    case SOUP_SESSION_ERROR_TOO_MANY_RESTARTS: return ERR_TOO_MANY_REDIRECTS;
    case SOUP_SESSION_ERROR_REDIRECT_NO_LOCATION: return ERR_INVALID_RESPONSE;
    case SOUP_SESSION_ERROR_REDIRECT_BAD_URI: return ERR_UNSAFE_REDIRECT;
    default: return ERR_FAILED;
    }
}

}  // namespace

int engineErrorForGError(const GError* error) {
    if (!error) return ERR_NONE;
    // WebKit rebuilds the GError from the domain's name, so the quarks compare as they are.
    const GQuark d = error->domain;
    if (d == WEBKIT_NETWORK_ERROR) return webKitNetworkError(error->code);
    if (d == WEBKIT_POLICY_ERROR) return webKitPolicyError(error->code);
    if (d == WEBKIT_DOWNLOAD_ERROR) return webKitDownloadError(error->code);
    if (d == G_IO_ERROR) return ioError(error->code);
    if (d == G_RESOLVER_ERROR) return resolverError(error->code);
    if (d == G_TLS_ERROR) return tlsError(error->code);
    if (d == SOUP_SESSION_ERROR) return soupSessionError(error->code);
    return ERR_FAILED;
}

int engineErrorForFailedLoad(const GError* error, const char* failedUrl) {
    const int code = engineErrorForGError(error);
    if (code != ERR_UNSAFE_PORT) return code;
    GUri* uri = failedUrl ? g_uri_parse(failedUrl, G_URI_FLAGS_NONE, nullptr) : nullptr;
    const char* scheme = uri ? g_uri_get_scheme(uri) : nullptr;
    const bool webPort = scheme && (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0) &&
                         g_uri_get_port(uri) > 0;
    if (uri) g_uri_unref(uri);
    return webPort ? ERR_UNSAFE_PORT : ERR_UNSAFE_REDIRECT;
}

int engineErrorForCertificate(GTlsCertificateFlags flags) {
    // An unknown issuer comes first: a chain from an unknown authority says nothing trustworthy
    // about its name or dates.
    if (flags & G_TLS_CERTIFICATE_UNKNOWN_CA) return ERR_CERT_AUTHORITY_INVALID;
    if (flags & G_TLS_CERTIFICATE_REVOKED) return ERR_CERT_REVOKED;
    if (flags & G_TLS_CERTIFICATE_BAD_IDENTITY) return ERR_CERT_COMMON_NAME_INVALID;
    if (flags & (G_TLS_CERTIFICATE_EXPIRED | G_TLS_CERTIFICATE_NOT_ACTIVATED)) return ERR_CERT_DATE_INVALID;
    if (flags) return ERR_CERT_INVALID;
    return ERR_NONE;
}

}  // namespace cef_engine
