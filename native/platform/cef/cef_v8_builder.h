// Builds a tree of script values in the current context in one step, as the script engine's own
// JSON.parse builds its result: a native caller reports the tree's values in document order (a
// container's start, then its members or elements, then its end) and takes the finished value.
// An engine extension for bulk conversions (a JSON document, a toolkit value tree), which would
// otherwise cost a script call per property through CefV8Value::SetValue.
//
// Objects are plain objects and arrays plain arrays; every member is an own data property
// (writable, enumerable, configurable) in the order reported, integer-like names in numeric order
// as in script. Nothing the page defined on the prototypes (a setter, a read-only property, an
// accessor for "__proto__") is consulted or called while the tree is built: a member named
// "__proto__" is an own property like any other. A later member of a name already reported
// replaces the earlier one's value in its place, as in JSON.parse.
//
// Thread: TID_RENDERER for everything, the builder's release included, in an entered context (the
// builder's); a builder serves one tree. An event out of order (a value where the open object expects a member's name, a name or an end outside
// the container it belongs to, a second whole value) is refused with false, and so is every event
// after it and every event once the context is released; Finish then gives null.
#pragma once

#include <cstddef>

#include "cef/cef_v8.h"

class CefV8ValueBuilder : public virtual CefBase {
public:
    // A builder for the current context; null off TID_RENDERER or outside a valid context.
    static CefRefPtr<CefV8ValueBuilder> Create();

    // The next value: the whole tree, the next element of the open array, or the value of the open
    // object's member just named.
    virtual bool Null() = 0;
    virtual bool Bool(bool value) = 0;
    virtual bool Int(int32 value) = 0;
    virtual bool UInt(uint32 value) = 0;
    virtual bool Double(double value) = 0;
    // UTF-8 text; ill-formed spans become U+FFFD, as CefString converts them.
    virtual bool String(const char* utf8, size_t length) = 0;
    // UTF-16 code units as they are.
    virtual bool String(const char16* utf16, size_t length) = 0;
    // A value made otherwise (a date, a function) in the builder's context.
    virtual bool Value(CefRefPtr<CefV8Value> value) = 0;
    // The open array's next element stays empty, as the hole of `[1, , 3]`.
    virtual bool Hole() = 0;

    virtual bool StartObject() = 0;
    // The name of the open object's next member, whose value follows.
    virtual bool Key(const char* utf8, size_t length) = 0;
    virtual bool Key(const char16* utf16, size_t length) = 0;
    virtual bool EndObject() = 0;
    virtual bool StartArray() = 0;
    virtual bool EndArray() = 0;

    // The tree, once one whole value was reported; the builder is spent afterwards. Null before,
    // after a refused event, and once the context is released.
    virtual CefRefPtr<CefV8Value> Finish() = 0;
};
