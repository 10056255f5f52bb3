#pragma once
// HTTP statuses as the request layer reports them: the members are the status numbers themselves
// (so a status compares with a number directly), plus NONE for "no response" and UNKNOWN for a
// status outside the table. Their names appear in log fields and metric names.
// Thread: any; no state.

#include <QString>

#include <string>

namespace Vorlyn {
namespace HTTPStatus {

// Any int is a Code: a number outside the list is named by its number rather than undefined.
enum Code : int {
    NONE = 0,
    CONTINUE = 100,
    SWITCHING_PROTOCOLS = 101,
    OK = 200,
    CREATED = 201,
    ACCEPTED = 202,
    NON_AUTHORITATIVE_INFO = 203,
    NO_CONTENT = 204,
    RESET_CONTENT = 205,
    PARTIAL_CONTENT = 206,
    MULTIPLE_CHOICES = 300,
    MOVED_PERMANENTLY = 301,
    FOUND = 302,
    SEE_OTHER = 303,
    NOT_MODIFIED = 304,
    USE_PROXY = 305,
    TEMPORARY_REDIRECT = 307,
    BAD_REQUEST = 400,
    UNAUTHORIZED = 401,
    PAYMENT_REQUIRED = 402,
    FORBIDDEN = 403,
    NOT_FOUND = 404,
    METHOD_NOT_ALLOWED = 405,
    NOT_ACCEPTABLE = 406,
    PROXY_AUTHREQUIRED = 407,
    REQUEST_TIMEOUT = 408,
    CONFLICT = 409,
    GONE = 410,
    LENGTH_REQUIRED = 411,
    PRECONDITION_FAILED = 412,
    REQUEST_ENTITY_TOO_LARGE = 413,
    REQUEST_URI_TOO_LONG = 414,
    UNSUPPORTED_MEDIA_TYPE = 415,
    REQUESTED_RANGE_NOT_SATISFIABLE = 416,
    EXPECTATION_FAILED = 417,
    INTERNAL_SERVER_ERROR = 500,
    NOT_IMPLEMENTED = 501,
    BAD_GATEWAY = 502,
    SERVICE_UNAVAILABLE = 503,
    GATEWAY_TIMEOUT = 504,
    HTTP_VERSION_NOT_SUPPORTED = 505,
    UNKNOWN = 999,
};

// The member of that number; UNKNOWN for any number that is not one (306, 418, negatives).
Code fromInt(int status);
// The member's name; a number cast to Code without fromInt gives "UKNOWN_<number>", spelled as the
// log readers and metric names already know it.
std::wstring toString(Code code);
QString toQString(Code code);

}  // namespace HTTPStatus
}  // namespace Vorlyn
