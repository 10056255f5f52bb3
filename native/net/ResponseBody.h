#pragma once
// How a resource handler that holds its whole answer hands it to the engine: the next piece from
// the read position, as large as the engine asks for, under headers that describe it.
// Thread: any; no state.

#include <cstddef>

#include "platform/cef/cef_response.h"
#include "platform/cef/cef_types.h"

namespace Vorlyn {

// Copies up to `bytesToRead` bytes of `body` (of `size` bytes) from `offset` into `dataOut`,
// advances `offset` by the count and sets `bytesRead` to it; true while a byte was copied.
bool readResponseBody(const char* body, size_t size, int64& offset, void* dataOut, int bytesToRead, int& bytesRead);

// The headers of a received answer for serving `bodySize` other bytes: the engine hands a body
// over decoded and whole, so its travelling "Content-Length", "Content-Encoding" and
// "Transfer-Encoding" (any case) no longer describe what is served; "Content-Length" is the size
// served.
CefResponse::HeaderMap headersForServedBody(const CefResponse::HeaderMap& received, size_t bodySize);

}  // namespace Vorlyn
