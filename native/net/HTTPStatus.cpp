/*
 * Maps status numbers to members of Code and members to their names, both from one table keyed by
 * number. fromInt asks the table only whether a number is listed, toString reads the name out of
 * it, and toQString converts what toString gives. A member added to the enum needs its row here as
 * well: without it fromInt turns its number into UNKNOWN and toString spells out the number
 * instead of the name.
 */
#include "net/HTTPStatus.h"

#include <map>

namespace Vorlyn {
namespace HTTPStatus {

namespace {

// The table is built on the first call and is constant afterwards. C++ guards the initialisation
// of a function-local static, so threads can share it without a lock.
const std::map<int, const wchar_t*>& names() {
    static const std::map<int, const wchar_t*> table = {
        {NONE, L"NONE"},
        {CONTINUE, L"CONTINUE"},
        {SWITCHING_PROTOCOLS, L"SWITCHING_PROTOCOLS"},
        {OK, L"OK"},
        {CREATED, L"CREATED"},
        {ACCEPTED, L"ACCEPTED"},
        {NON_AUTHORITATIVE_INFO, L"NON_AUTHORITATIVE_INFO"},
        {NO_CONTENT, L"NO_CONTENT"},
        {RESET_CONTENT, L"RESET_CONTENT"},
        {PARTIAL_CONTENT, L"PARTIAL_CONTENT"},
        {MULTIPLE_CHOICES, L"MULTIPLE_CHOICES"},
        {MOVED_PERMANENTLY, L"MOVED_PERMANENTLY"},
        {FOUND, L"FOUND"},
        {SEE_OTHER, L"SEE_OTHER"},
        {NOT_MODIFIED, L"NOT_MODIFIED"},
        {USE_PROXY, L"USE_PROXY"},
        {TEMPORARY_REDIRECT, L"TEMPORARY_REDIRECT"},
        {BAD_REQUEST, L"BAD_REQUEST"},
        {UNAUTHORIZED, L"UNAUTHORIZED"},
        {PAYMENT_REQUIRED, L"PAYMENT_REQUIRED"},
        {FORBIDDEN, L"FORBIDDEN"},
        {NOT_FOUND, L"NOT_FOUND"},
        {METHOD_NOT_ALLOWED, L"METHOD_NOT_ALLOWED"},
        {NOT_ACCEPTABLE, L"NOT_ACCEPTABLE"},
        {PROXY_AUTHREQUIRED, L"PROXY_AUTHREQUIRED"},
        {REQUEST_TIMEOUT, L"REQUEST_TIMEOUT"},
        {CONFLICT, L"CONFLICT"},
        {GONE, L"GONE"},
        {LENGTH_REQUIRED, L"LENGTH_REQUIRED"},
        {PRECONDITION_FAILED, L"PRECONDITION_FAILED"},
        {REQUEST_ENTITY_TOO_LARGE, L"REQUEST_ENTITY_TOO_LARGE"},
        {REQUEST_URI_TOO_LONG, L"REQUEST_URI_TOO_LONG"},
        {UNSUPPORTED_MEDIA_TYPE, L"UNSUPPORTED_MEDIA_TYPE"},
        {REQUESTED_RANGE_NOT_SATISFIABLE, L"REQUESTED_RANGE_NOT_SATISFIABLE"},
        {EXPECTATION_FAILED, L"EXPECTATION_FAILED"},
        {INTERNAL_SERVER_ERROR, L"INTERNAL_SERVER_ERROR"},
        {NOT_IMPLEMENTED, L"NOT_IMPLEMENTED"},
        {BAD_GATEWAY, L"BAD_GATEWAY"},
        {SERVICE_UNAVAILABLE, L"SERVICE_UNAVAILABLE"},
        {GATEWAY_TIMEOUT, L"GATEWAY_TIMEOUT"},
        {HTTP_VERSION_NOT_SUPPORTED, L"HTTP_VERSION_NOT_SUPPORTED"},
        {UNKNOWN, L"UNKNOWN"},
    };
    return table;
}

}  // namespace

// 0 is a listed number, so it gives NONE and not UNKNOWN. 999 and an unlisted 299 both give
// UNKNOWN, so the original number cannot be recovered from the result.
Code fromInt(int status) { return names().count(status) ? static_cast<Code>(status) : UNKNOWN; }

std::wstring toString(Code code) {
    const auto it = names().find(static_cast<int>(code));
    // A Code of 418, made by a cast, is not in the table and comes out as "UKNOWN_418".
    return it != names().end() ? std::wstring(it->second) : L"UKNOWN_" + std::to_wstring(static_cast<int>(code));
}

QString toQString(Code code) { return QString::fromStdWString(toString(code)); }

}  // namespace HTTPStatus
}  // namespace Vorlyn
