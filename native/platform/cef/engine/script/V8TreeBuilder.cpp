/*
 * Builds a script value from a stream of calls by writing it as UTF-16 JSON text and letting
 * JavaScriptCore parse the whole text at once. What JSON cannot hold (existing script values,
 * non-finite numbers, array holes) is written as null and noted as a patch with its path, which
 * Finish applies to the parsed tree. The stack of open containers decides whether a name, a value
 * or an end may come next. A call out of order refuses the builder for good, and a successful
 * Finish ends its use.
 */
#include "cef/engine/script/V8TreeBuilder.h"

#include <JavaScriptCore/JavaScript.h>
#include <jsc/jsc.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "cef/engine/script/JsText.h"
#include "cef/engine/script/ScriptThread.h"
#include "cef/engine/script/V8ValueImpl.h"
#include "text/Utf.h"

namespace cef_engine {
namespace {

// Whether one of the four UTF-16 units packed in `four` needs an escape in JSON text: a control
// unit, a quote or a backslash. Each test sets the top bit of a unit that matches; a borrow
// carries into the next unit only out of one that matched, so the answer is never wrong.
bool needsEscape(uint64_t four) {
    constexpr uint64_t ones = 0x0001000100010001u, tops = 0x8000800080008000u;
    // The XOR turns a matching unit into 0, and 0 - 1 borrows into the top bit. For control units
    // 0x1F - 0x20 gives 0xFFFF, top bit set, while 0x20 gives 0. Units from 0x8000 up have their
    // top bit removed by the `& ~` masks.
    const uint64_t quotes = four ^ (ones * u'"'), backslashes = four ^ (ones * u'\\');
    return (((four - ones * 0x20) & ~four) | ((quotes - ones) & ~quotes) | ((backslashes - ones) & ~backslashes)) & tops;
}

JSValueRef scriptString(JSGlobalContextRef api, std::u16string_view text) {
    JSStringRef string = JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(text.data()), text.size());
    JSValueRef value = JSValueMakeString(api, string);
    // The value keeps the text alive itself, so the reference from the create call must be given
    // back.
    JSStringRelease(string);
    return value;
}

}  // namespace

V8TreeBuilder::V8TreeBuilder(JsContext* context) : context_(context) { context->addBuilder(this); }

V8TreeBuilder::~V8TreeBuilder() { drop(); }

// Ends the builder's use and may run twice, as after Finish and again in the destructor: context_
// is null by then, so the builder is not removed a second time.
void V8TreeBuilder::drop() {
    if (context_) context_->removeBuilder(this);
    refused_ = true;
    for (Patch& p : patches_) g_clear_object(&p.value);
    patches_.clear();
    open_.clear();
    text_.reset();
    length_ = capacity_ = 0;
    context_ = nullptr;
}

// The refusal is kept, so after one wrong call the later ones fail too and Finish returns null.
bool V8TreeBuilder::refuse() {
    refused_ = true;
    return false;
}

bool V8TreeBuilder::usable() { return !refused_ && onScriptThread() && context_ && context_->valid(); }

bool V8TreeBuilder::expectsValue() const {
    if (open_.empty()) return !complete_;
    return open_.back().isArray || open_.back().named;
}

bool V8TreeBuilder::begin() {
    if (!usable() || !expectsValue()) return refuse();
    if (open_.empty()) {
        // Set when the root value starts, not when it is finished, so Finish must also check that
        // no container is open.
        complete_ = true;
        return true;
    }
    Open& top = open_.back();
    // A value uses up the pending name of an object, whose comma key() has already written. An
    // array writes its comma here and counts the element: the third one finds length 2 and leaves
    // 3.
    if (!top.isArray) {
        top.named = false;
    } else if (top.length++ > 0) {
        put(u',');
    }
    return true;
}

bool V8TreeBuilder::add(const char* json, size_t length) {
    if (!begin()) return false;
    wrote(std::copy(json, json + length, room(length)));
    return true;
}

char16_t* V8TreeBuilder::grow(size_t units) {
    // A large text moves to its larger room without a copy.
    const size_t capacity = std::max({capacity_ * 2, length_ + units, size_t(4096)});
    void* grown = std::realloc(text_.get(), capacity * sizeof(char16_t));
    // After a failed realloc the old block still belongs to text_. After a successful one the old
    // pointer is dead, so text_ must let go of it without freeing it.
    if (!grown) throw std::bad_alloc();
    (void)text_.release();
    text_.reset(static_cast<char16_t*>(grown));
    capacity_ = capacity;
    return text_.get() + length_;
}

template <typename Unit>
void V8TreeBuilder::writeString(const Unit* units, size_t count) {
    char16_t* out = room(count + 2);
    *out++ = u'"';
    size_t i = 0;
    for (;;) {
        if constexpr (sizeof(Unit) == sizeof(char16_t)) {
            for (uint64_t four; i + 4 <= count; i += 4, out += 4) {
                std::memcpy(&four, units + i, sizeof four);
                // The block that holds the unit to escape is left to the code below, which takes
                // one unit and then tries four again from the next.
                if (needsEscape(four)) break;
                std::memcpy(out, &four, sizeof four);
            }
        }
        if (i == count) break;
        const char16_t unit = static_cast<char16_t>(units[i++]);
        if (unit >= 0x20 && unit != u'"' && unit != u'\\') {
            *out++ = unit;
            continue;
        }
        // The escape, the units after it and the closing quote.
        wrote(out);
        out = writeJsonEscape(room(count - i + 7), unit);
    }
    *out++ = u'"';
    wrote(out);
}

void V8TreeBuilder::writeUtf8(const char* text, size_t length) {
    // ASCII bytes have the same values as UTF-16 units and need no conversion; a single other byte
    // sends the whole text through it.
    if (std::all_of(text, text + length, [](char c) { return (static_cast<unsigned char>(c) & 0x80) == 0; })) {
        writeString(text, length);
        return;
    }
    const std::u16string converted = Text::utf8ToUtf16(std::string_view(text, length));
    writeString(converted.data(), converted.size());
}

// Takes over the reference to `value`: it is released here on refusal, else held by the patch
// until drop().
bool V8TreeBuilder::patch(JSCValue* value, double number, bool hole) {
    if (!begin()) {
        g_clear_object(&value);
        return false;
    }
    Patch made;
    made.value = value;
    made.number = number;
    made.hole = hole;
    // One step for each open container, outermost first; a patch for the root value has an empty
    // path.
    made.path.resize(open_.size());
    const size_t index = patches_.size();
    for (size_t d = 0; d < open_.size(); ++d) {
        Open& o = open_[d];
        Step& step = made.path[d];
        step.isIndex = o.isArray;
        if (o.isArray) {
            // begin() has already counted this element, so its index is one less than the length.
            step.index = o.length - 1;
        } else {
            // The name is decoded from the written text, so that different escapes of one name
            // compare equal. Each object on the path notes the patch, because a repeat of its name
            // at that level discards everything below it.
            readJsonString(std::u16string_view(text_.get() + o.nameAt, o.nameLength), step.name);
            o.patched[step.name].push_back(index);
        }
    }
    wrote(std::copy_n(u"null", 4, room(4)));
    patches_.push_back(std::move(made));
    return true;
}

bool V8TreeBuilder::Null() { return add("null", 4); }
bool V8TreeBuilder::Bool(bool value) { return value ? add("true", 4) : add("false", 5); }

bool V8TreeBuilder::Int(int32 value) {
    char digits[16];
    return add(digits, std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
}

bool V8TreeBuilder::UInt(uint32 value) {
    char digits[16];
    return add(digits, std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
}

bool V8TreeBuilder::Double(double value) {
    // JSON has no form for NaN or the infinities, so these are set after the parse.
    if (!std::isfinite(value)) return patch(nullptr, value, false);
    char digits[32];
    // Whole numbers that fit in 53 bits as integers, which take a tenth of the time of the general
    // form below; but -0, which must keep its sign.
    if (std::abs(value) < 9007199254740992.0 && std::trunc(value) == value && (value != 0 || !std::signbit(value)))
        return add(digits, std::to_chars(digits, digits + sizeof digits, static_cast<int64_t>(value)).ptr - digits);
    // The shortest form that reads back as the same double; -0 keeps its sign.
    return add(digits, std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
}

bool V8TreeBuilder::String(const char* utf8, size_t length) {
    if (!begin()) return false;
    writeUtf8(utf8, length);
    return true;
}

bool V8TreeBuilder::String(const char16* utf16, size_t length) {
    if (!begin()) return false;
    writeString(utf16, length);
    return true;
}

bool V8TreeBuilder::Value(CefRefPtr<CefV8Value> value) {
    if (!usable() || !value) return refuse();
    JSCValue* made = context_->unwrap(value.get());
    return made ? patch(made, 0, false) : refuse();
}

bool V8TreeBuilder::Hole() {
    if (!usable() || open_.empty() || !open_.back().isArray) return refuse();
    return patch(nullptr, 0, true);
}

bool V8TreeBuilder::start(bool isArray) {
    if (!begin()) return false;
    put(isArray ? u'[' : u'{');
    open_.emplace_back();
    open_.back().isArray = isArray;
    return true;
}

bool V8TreeBuilder::StartObject() { return start(false); }
bool V8TreeBuilder::StartArray() { return start(true); }

template <typename Write>
bool V8TreeBuilder::key(const Write& write) {
    if (!usable() || open_.empty() || open_.back().isArray || open_.back().named) return refuse();
    Open& top = open_.back();
    if (top.length++ > 0) put(u',');
    // The name is kept as an offset, which stays right when the text moves, and its length
    // includes the quotes: after {"a": they are 1 and 3.
    top.nameAt = length_;
    write();
    top.nameLength = length_ - top.nameAt;
    put(u':');
    top.named = true;
    // The parser keeps the last value of a repeated name. Patches inside the earlier value must
    // then be skipped, or they would be applied to the new one: with "a" first an array with a
    // hole and then 5, the hole's path leads nowhere.
    if (!top.patched.empty()) {
        std::u16string name;
        readJsonString(std::u16string_view(text_.get() + top.nameAt, top.nameLength), name);
        auto replaced = top.patched.find(name);
        if (replaced != top.patched.end()) {
            for (size_t i : replaced->second) patches_[i].replaced = true;
            top.patched.erase(replaced);
        }
    }
    return true;
}

bool V8TreeBuilder::Key(const char* utf8, size_t length) {
    return key([&] { writeUtf8(utf8, length); });
}

bool V8TreeBuilder::Key(const char16* utf16, size_t length) {
    return key([&] { writeString(utf16, length); });
}

bool V8TreeBuilder::end(bool isArray) {
    // An object cannot end between a name and its value, and the bracket must match the innermost
    // container.
    if (!usable() || open_.empty() || open_.back().isArray != isArray || open_.back().named) return refuse();
    put(isArray ? u']' : u'}');
    open_.pop_back();
    return true;
}

bool V8TreeBuilder::EndObject() { return end(false); }
bool V8TreeBuilder::EndArray() { return end(true); }

bool V8TreeBuilder::applyPatches(JSValueRef& root) {
    JSGlobalContextRef api = context_->apiContext();
    JSObjectRef define = const_cast<JSObjectRef>(JsContext::apiValue(context_->op(JsContext::Op::Set)));
    JSValueRef thrown = nullptr;
    for (const Patch& p : patches_) {
        if (p.replaced) continue;
        JSValueRef value = p.value ? JsContext::apiValue(p.value) : JSValueMakeNumber(api, p.number);
        if (p.path.empty()) {
            root = value;
            continue;
        }
        // Every container on the way is one the text made, so each step reads an own data property.
        JSValueRef at = root;
        // Stops one step short: for the path 0, "a" it reads element 0, and "a" is then set on
        // that object.
        for (size_t i = 0; i + 1 < p.path.size(); ++i) {
            if (!JSValueIsObject(api, at)) return false;
            const Step& step = p.path[i];
            JSObjectRef container = const_cast<JSObjectRef>(at);
            at = step.isIndex ? JSObjectGetPropertyAtIndex(api, container, step.index, &thrown)
                              : JSObjectGetPropertyForKey(api, container, scriptString(api, step.name), &thrown);
            if (thrown) return false;
        }
        if (!JSValueIsObject(api, at)) return false;
        JSObjectRef container = const_cast<JSObjectRef>(at);
        const Step& last = p.path.back();
        JSValueRef key = last.isIndex ? JSValueMakeNumber(api, last.index) : scriptString(api, last.name);
        if (p.hole) {
            // Deleting the placeholder leaves the array's length unchanged, so a hole at the end
            // still counts.
            JSObjectDeletePropertyForKey(api, container, key, &thrown);
        } else {
            const JSValueRef args[] = {container, key, value, JSValueMakeNumber(api, 0)};
            JSValueRef done = JSObjectCallAsFunction(api, define, nullptr, 4, args, &thrown);
            if (!done || !JSValueToBoolean(api, done)) return false;
        }
        if (thrown) return false;
    }
    return true;
}

CefRefPtr<CefV8Value> V8TreeBuilder::Finish() {
    if (!usable() || !complete_ || !open_.empty()) {
        refuse();
        return nullptr;
    }
    JSGlobalContextRef api = context_->apiContext();
    JSStringRef json = JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(text_.get()), length_);
    JSValueRef root = JSValueMakeFromJSONString(api, json);
    JSStringRelease(json);
    JSCValue* done = root && applyPatches(root) ? context_->glibValue(root) : nullptr;
    if (!done) {
        refuse();
        return nullptr;
    }
    CefRefPtr<V8ValueImpl> value = context_->wrap(done);
    g_object_unref(done);
    // A primitive needs no context, as one made by CefV8Value's factories.
    switch (value->type()) {
    case V8ValueImpl::Type::Null: value = new V8ValueImpl(V8ValueImpl::Type::Null); break;
    case V8ValueImpl::Type::Bool: value = V8ValueImpl::boolean(value->boolValue()); break;
    case V8ValueImpl::Type::Number: value = V8ValueImpl::number(value->numberValue()); break;
    case V8ValueImpl::Type::String: value = V8ValueImpl::string(value->stringValue()); break;
    default: break;
    }
    // Must come last, since it clears context_ and the text; later calls on this builder are
    // refused.
    drop();
    return value;
}

}  // namespace cef_engine
