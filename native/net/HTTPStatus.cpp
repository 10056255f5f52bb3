#include "net/HTTPStatus.h"

namespace Vorlyn {
namespace HTTPStatus {

namespace {

// The one table of members and names; fromInt and toString both read it.
const wchar_t* nameOf(int status) {
    switch (status) {
    case NONE: return L"NONE";
    case CONTINUE: return L"CONTINUE";
    case SWITCHING_PROTOCOLS: return L"SWITCHING_PROTOCOLS";
    case OK: return L"OK";
    case CREATED: return L"CREATED";
    case ACCEPTED: return L"ACCEPTED";
    case NON_AUTHORITATIVE_INFO: return L"NON_AUTHORITATIVE_INFO";
    case NO_CONTENT: return L"NO_CONTENT";
    case RESET_CONTENT: return L"RESET_CONTENT";
    case PARTIAL_CONTENT: return L"PARTIAL_CONTENT";
    case MULTIPLE_CHOICES: return L"MULTIPLE_CHOICES";
    case MOVED_PERMANENTLY: return L"MOVED_PERMANENTLY";
    case FOUND: return L"FOUND";
    case SEE_OTHER: return L"SEE_OTHER";
    case NOT_MODIFIED: return L"NOT_MODIFIED";
    case USE_PROXY: return L"USE_PROXY";
    case TEMPORARY_REDIRECT: return L"TEMPORARY_REDIRECT";
    case BAD_REQUEST: return L"BAD_REQUEST";
    case UNAUTHORIZED: return L"UNAUTHORIZED";
    case PAYMENT_REQUIRED: return L"PAYMENT_REQUIRED";
    case FORBIDDEN: return L"FORBIDDEN";
    case NOT_FOUND: return L"NOT_FOUND";
    case METHOD_NOT_ALLOWED: return L"METHOD_NOT_ALLOWED";
    case NOT_ACCEPTABLE: return L"NOT_ACCEPTABLE";
    case PROXY_AUTHREQUIRED: return L"PROXY_AUTHREQUIRED";
    case REQUEST_TIMEOUT: return L"REQUEST_TIMEOUT";
    case CONFLICT: return L"CONFLICT";
    case GONE: return L"GONE";
    case LENGTH_REQUIRED: return L"LENGTH_REQUIRED";
    case PRECONDITION_FAILED: return L"PRECONDITION_FAILED";
    case REQUEST_ENTITY_TOO_LARGE: return L"REQUEST_ENTITY_TOO_LARGE";
    case REQUEST_URI_TOO_LONG: return L"REQUEST_URI_TOO_LONG";
    case UNSUPPORTED_MEDIA_TYPE: return L"UNSUPPORTED_MEDIA_TYPE";
    case REQUESTED_RANGE_NOT_SATISFIABLE: return L"REQUESTED_RANGE_NOT_SATISFIABLE";
    case EXPECTATION_FAILED: return L"EXPECTATION_FAILED";
    case INTERNAL_SERVER_ERROR: return L"INTERNAL_SERVER_ERROR";
    case NOT_IMPLEMENTED: return L"NOT_IMPLEMENTED";
    case BAD_GATEWAY: return L"BAD_GATEWAY";
    case SERVICE_UNAVAILABLE: return L"SERVICE_UNAVAILABLE";
    case GATEWAY_TIMEOUT: return L"GATEWAY_TIMEOUT";
    case HTTP_VERSION_NOT_SUPPORTED: return L"HTTP_VERSION_NOT_SUPPORTED";
    case UNKNOWN: return L"UNKNOWN";
    default: return nullptr;
    }
}

}  // namespace

Code fromInt(int status) { return nameOf(status) ? static_cast<Code>(status) : UNKNOWN; }

std::wstring toString(Code code) {
    const wchar_t* name = nameOf(code);
    return name ? std::wstring(name) : L"UKNOWN_" + std::to_wstring(static_cast<int>(code));
}

QString toQString(Code code) { return QString::fromStdWString(toString(code)); }

}  // namespace HTTPStatus
}  // namespace Vorlyn
