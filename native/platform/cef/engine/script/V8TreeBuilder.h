// The engine's CefV8ValueBuilder: writes the reported tree as JSON text and has the script engine
// parse it at Finish, the fastest way JavaScriptCore makes objects, arrays and strings: one value
// at a time through its API costs three to four times as long. Its parser defines every member and
// element as an own data property and consults nothing on the prototypes (nor the page's JSON).
// The text is UTF-16, as the callers' text mostly is, written straight into a buffer of its own
// (appended piece by piece to a string, it cost as much as the parse). Only control units, quotes
// and backslashes are escapes, so NULs and lone surrogates arrive as they are. What JSON cannot carry
// (a value made otherwise, a hole, NaN and the infinities) stands in the text as null and is put
// in its place afterwards through the engine's definition helper, a hole by deleting its stand-in;
// a stand-in whose member a later one of the same name replaced is left as the text has it.
// Thread: TID_RENDERER; drop() from the context's release.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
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
        bool isArray = false;
        uint32_t length = 0;  // arrays: elements begun so far, holes included; objects: members
        bool named = false;   // objects: a member's name waits for its value
        size_t nameAt = 0;    // objects: the current member's name, as a literal in the text
        size_t nameLength = 0;
        // objects: the patches below each member name, which a later member of the name replaces
        std::unordered_map<std::u16string, std::vector<size_t>> patched;
    };
    // One step from a container to what it holds.
    struct Step {
        bool isIndex = false;
        uint32_t index = 0;
        std::u16string name;
    };
    // What the text holds as null until it is put in place.
    struct Patch {
        std::vector<Step> path;  // from the root; empty for the root itself
        JSCValue* value = nullptr;  // a value made otherwise (a reference), or
        double number = 0;          // a number JSON has no form for, when value is null
        bool hole = false;
        bool replaced = false;  // a later member of the same name took its place
    };

    // False (and spent) unless the builder may take a value now.
    bool usable();
    bool expectsValue() const;
    // Writes what goes before the next value, which takes its place: false when none may come.
    bool begin();
    // The next value is `json` (ASCII).
    bool add(const char* json, size_t length);
    // Room for `units` more units at the text's end, where the next ones are written; `wrote` then
    // tells where they end.
    char16_t* room(size_t units) { return capacity_ - length_ >= units ? text_.get() + length_ : grow(units); }
    char16_t* grow(size_t units);
    void wrote(const char16_t* end) { length_ = static_cast<size_t>(end - text_.get()); }
    void put(char16_t unit) { *room(1) = unit, ++length_; }
    // `count` units (UTF-16, or bytes of ASCII) as a JSON string literal.
    template <typename Unit>
    void writeString(const Unit* units, size_t count);
    // UTF-8 `text` as a JSON string literal.
    void writeUtf8(const char* text, size_t length);
    // The next value stands in the text as null until it is put in place: `value` (transfer full)
    // when there is one, else `number`, or a hole.
    bool patch(JSCValue* value, double number, bool hole);
    // Names the open object's next member, which `write` writes as a literal.
    template <typename Write>
    bool key(const Write& write);
    bool start(bool isArray);
    bool end(bool isArray);
    bool refuse();
    // The patches' values put in place in the parsed `root`, which a patch of the root replaces.
    bool applyPatches(JSValueRef& root);

    CefRefPtr<JsContext> context_;
    struct FreeText {
        void operator()(char16_t* text) const { std::free(text); }
    };
    std::unique_ptr<char16_t, FreeText> text_;
    size_t length_ = 0;
    size_t capacity_ = 0;
    std::vector<Open> open_;
    std::vector<Patch> patches_;
    bool complete_ = false;
    bool refused_ = false;
    IMPLEMENT_REFCOUNTING(V8TreeBuilder);
};

}  // namespace cef_engine
