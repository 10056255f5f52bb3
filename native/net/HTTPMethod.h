#pragma once
// The request methods the service clients send, with their names.
// Thread: any; no state.

#include <string>

namespace Vorlyn {

enum HTTPMethod {
    GET = 0,
    POST = 1,
    PUT = 2,
};

// "GET", "POST" or "PUT"; any other value gives "UKNOWN_<value>", as the status names do.
std::wstring toString(HTTPMethod method);

}  // namespace Vorlyn
