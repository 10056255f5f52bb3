// The header lines of a request as WebKit hands them over (libsoup's), in the wire's form: the
// same copy for the web process's questions, the browser's served loads and its navigations.
// Thread: any; stateless.
#pragma once

#include <vector>

#include "cef/engine/wire/Messages.h"

typedef struct _SoupMessageHeaders SoupMessageHeaders;

namespace cef_engine {

// Every line of `headers` in libsoup's order, a repeated name on each of its lines; none for null.
std::vector<wire::Header> headerLines(SoupMessageHeaders* headers);

}  // namespace cef_engine
