/*
 * Gives a request method's text; a value without a case, say 42, becomes "UKNOWN_42".
 */
#include "net/HTTPMethod.h"

namespace Vorlyn {

std::wstring toString(HTTPMethod method) {
    switch (method) {
    case GET: return L"GET";
    case POST: return L"POST";
    case PUT: return L"PUT";
    }
    return L"UKNOWN_" + std::to_wstring(static_cast<int>(method));
}

}  // namespace Vorlyn
