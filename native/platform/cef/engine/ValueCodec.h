// The one binary encoding of engine values that crosses the process boundary: tagged,
// length-prefixed, little-endian, containers nested at most kMaxDepth deep. Decoding checks every
// length against the bytes that remain, so malformed or truncated input is refused (null result
// with a reason), never read past or trusted for an allocation.
// Thread: any; stateless functions.
#pragma once

#include <cstdint>
#include <string>

#include "platform/cef/cef_values.h"

namespace cef_engine {

constexpr int kMaxValueDepth = 64;

// Appends the encoding of `list` (its whole tree) to `out`.
void encodeList(CefListValue* list, std::string& out);

// Decodes one list that fills exactly [data, data + size). Null with `error` set when the bytes
// are not a well-formed encoding.
CefRefPtr<CefListValue> decodeList(const uint8_t* data, size_t size, std::string* error);

// Marks a decoded tree read-only: its setters (and those of the children it hands out) fail.
void setReadOnly(CefListValue* list);

}  // namespace cef_engine
