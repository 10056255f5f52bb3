/*
 * Supplies the parts of the field codec that need no template, and small helpers for logging,
 * routing and the hello token. A getter checks its item's type before reading it, and a mismatch
 * clears ok_. Since is() also tests ok_, one failure makes the later type checks fail too, and
 * decodeMessage refuses the message.
 */
#include "cef/engine/wire/Messages.h"

#include <cmath>

#include "cef/engine/runtime/EngineLog.h"
#include "cef/engine/runtime/Int64Range.h"

namespace cef_engine {
namespace wire {

void FieldWriter::put(const CefRefPtr<CefListValue>& value) {
    // A null list travels as an empty one, so the receiver cannot tell the two apart.
    if (!value) {
        w_.listHead(0);
        return;
    }
    // depth_ counts the lists already open around the tree, which leaves it only the remaining
    // levels. The trailing ok_ keeps an earlier failure.
    ok_ = w_.tree(value.get(), depth_) && ok_;
}

void FieldWriter::put(const BodyElement& element) {
    w_.listHead(2);
    w_.integer(element.type);
    if (element.type == PDE_TYPE_BYTES)
        w_.binary(element.bytes.data(), element.bytes.size());
    else
        w_.string(element.file);
}

void FieldReader::get(CefListValue* list, int i, int& out) {
    if (is(list, i, VTYPE_INT)) out = list->GetInt(i);
}

void FieldReader::get(CefListValue* list, int i, bool& out) {
    if (is(list, i, VTYPE_BOOL)) out = list->GetBool(i);
}

void FieldReader::get(CefListValue* list, int i, double& out) {
    if (is(list, i, VTYPE_DOUBLE)) out = list->GetDouble(i);
}

void FieldReader::get(CefListValue* list, int i, int64& out) {
    if (!is(list, i, VTYPE_DOUBLE)) return;
    const double value = list->GetDouble(i);
    // Every int64 becomes a double within [-2^63, 2^63] (the largest rounds up to 2^63); a double
    // beyond, or not finite, was sent as no int64. NaN fails the test.
    ok_ = std::fabs(value) <= 9223372036854775808.0;
    // 2^63 passes the test above but is one more than an int64 holds, hence the clamp.
    if (ok_) out = clampedToInt64(value);
}

void FieldReader::get(CefListValue* list, int i, CefString& out) {
    if (is(list, i, VTYPE_STRING)) out = list->GetString(i);
}

void FieldReader::get(CefListValue* list, int i, Bytes& out) {
    if (!is(list, i, VTYPE_BINARY)) return;
    CefRefPtr<CefBinaryValue> binary = list->GetBinary(i);
    out.assign(binary->GetSize(), '\0');
    if (!out.empty()) binary->GetData(&out[0], out.size(), 0);
}

void FieldReader::get(CefListValue* list, int i, CefRefPtr<CefListValue>& out) {
    if (is(list, i, VTYPE_LIST)) out = list->GetList(i);
}

void FieldReader::get(CefListValue* list, int i, BodyElement& out) {
    if (!is(list, i, VTYPE_LIST)) return;
    CefRefPtr<CefListValue> element = list->GetList(i);
    if (element->GetSize() != 2 || element->GetType(0) != VTYPE_INT) {
        ok_ = false;
        return;
    }
    out.type = element->GetInt(0);
    // The type decides how item 1 must be encoded, mirroring put(): binary for bytes, a string for
    // a file or an empty element.
    switch (out.type) {
    case PDE_TYPE_BYTES: get(element.get(), 1, out.bytes); return;
    case PDE_TYPE_FILE:
    case PDE_TYPE_EMPTY: get(element.get(), 1, out.file); return;
    default: ok_ = false; return;
    }
}

void logTooDeep(Kind kind) {
    log(LOGSEVERITY_ERROR, std::string(kindName(kind)) + " not sent: a value in it nests deeper than " +
                               std::to_string(kMaxValueDepth) + " levels, more than the other process reads");
}

int firstIdOf(const Frame& frame) {
    if (!frame.args || frame.args->GetType(0) != VTYPE_INT) return -1;
    return frame.args->GetInt(0);
}

Bytes helloToken(uint64_t token) {
    Bytes bytes(kHelloTokenBytes, '\0');
    // The cast keeps the lowest byte of the shifted token: 0x0102 gives 02, 01 and then six zero
    // bytes.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(token >> (8 * i));
    return bytes;
}

}  // namespace wire
}  // namespace cef_engine
