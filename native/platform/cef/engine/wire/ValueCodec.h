// The one binary encoding of engine values that crosses the process boundary: tagged,
// length-prefixed, little-endian, containers nested at most kMaxValueDepth deep below the frame's
// own list. The writer refuses to nest deeper than the reader accepts, so a value the other
// process would drop is refused when it is sent. The reader checks every length against the
// bytes that remain, so malformed or truncated input is refused (null result with a reason),
// never read past or trusted for an allocation. Byte layout: engine/README.md.
// Thread: any; stateless, and a writer belongs to one encoding.
#pragma once

#include <cstdint>
#include <string>

#include "cef/cef_values.h"

namespace cef_engine {

constexpr int kMaxValueDepth = 64;

// Appends values to an encoding, one at a time, in the order they are read back.
class ValueWriter {
public:
    explicit ValueWriter(std::string& out) : out_(out) {}

    // The count that opens the frame's argument list (it carries no tag).
    void topListHead(uint32_t count);
    // A list value of `count` values, which follow it.
    void listHead(uint32_t count);
    // A dictionary value of `count` entries; each entry is its key, then its value.
    void dictHead(uint32_t count);
    void key(const std::string& key);
    void null();
    void boolean(bool value);
    void integer(int32_t value);
    void real(double value);
    // UTF-16 units as they are, so every string (lone surrogates too) arrives unchanged.
    void string(const CefString& value);
    void binary(const void* data, size_t size);
    // The whole tree of `list` as a value `depth` containers below the frame's list; false when a
    // container of it would sit deeper than kMaxValueDepth (what was written is then of no use).
    bool tree(CefListValue* list, int depth);

private:
    void putU32(uint32_t value);

    std::string& out_;
};

// The top-level encoding of `list`, as the frame's argument list; false when it nests too deep.
bool encodeList(CefListValue* list, std::string& out);

// Decodes one list that fills exactly [data, data + size). Null with `error` set when the bytes
// are not a well-formed encoding. The list and every view of it are read-only.
CefRefPtr<CefListValue> decodeList(const uint8_t* data, size_t size, std::string* error);

}  // namespace cef_engine
