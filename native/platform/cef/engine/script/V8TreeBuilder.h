// The engine's CefV8ValueBuilder: builds the tree with the script engine's own value API, one
// native call per value instead of a script call per property. Every member and element is
// defined as an own data property, which consults nothing on the prototypes (no setter, no
// read-only property, no accessor for "__proto__").
// Thread: TID_RENDERER; drop() from the context's release.
#pragma once

#include <string>
#include <vector>

#include "cef/cef_v8_builder.h"
#include "cef/engine/script/JsContext.h"

namespace cef_engine {

class V8TreeBuilder : public CefV8ValueBuilder {
public:
    explicit V8TreeBuilder(JsContext* context);
    ~V8TreeBuilder() override;

    bool Null() override;
    bool Bool(bool value) override;
    bool Int(int32 value) override;
    bool UInt(uint32 value) override;
    bool Double(double value) override;
    bool String(const char* utf8, size_t length) override;
    bool String(const char16* utf16, size_t length) override;
    bool Value(CefRefPtr<CefV8Value> value) override;
    bool Hole() override;
    bool StartObject() override;
    bool Key(const char* utf8, size_t length) override;
    bool Key(const char16* utf16, size_t length) override;
    bool EndObject() override;
    bool StartArray() override;
    bool EndArray() override;
    CefRefPtr<CefV8Value> Finish() override;

    // The context is being released: every value of it goes now, and the builder refuses whatever
    // comes.
    void drop();

private:
    struct Open {
        JSCValue* container = nullptr;
        bool isArray = false;
        uint32_t length = 0;  // arrays: elements so far, holes included
        bool named = false;   // objects: a member's name waits for its value
        std::u16string name;
    };

    // False (and spent) unless the builder may take a value now.
    bool usable();
    bool expectsValue() const;
    // Takes `value` (transfer full) as the next value.
    bool add(JSCValue* value);
    bool define(JSCValue* container, const std::u16string& name, JSCValue* value);
    bool key(std::u16string name);
    bool start(bool isArray);
    bool refuse();

    CefRefPtr<JsContext> context_;
    std::vector<Open> open_;
    JSCValue* done_ = nullptr;
    bool complete_ = false;
    bool refused_ = false;
    IMPLEMENT_REFCOUNTING(V8TreeBuilder);
};

}  // namespace cef_engine
