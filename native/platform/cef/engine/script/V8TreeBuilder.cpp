#include "cef/engine/script/V8TreeBuilder.h"

#include <jsc/jsc.h>

#include "cef/engine/script/JsText.h"
#include "cef/engine/script/ScriptThread.h"
#include "cef/engine/script/V8ValueImpl.h"
#include "text/Utf.h"

namespace cef_engine {
namespace {

const JSCValuePropertyFlags kPlainMember = static_cast<JSCValuePropertyFlags>(
    JSC_VALUE_PROPERTY_CONFIGURABLE | JSC_VALUE_PROPERTY_ENUMERABLE | JSC_VALUE_PROPERTY_WRITABLE);

}  // namespace

V8TreeBuilder::V8TreeBuilder(JsContext* context) : context_(context) { context->addBuilder(this); }

V8TreeBuilder::~V8TreeBuilder() { drop(); }

void V8TreeBuilder::drop() {
    if (context_) context_->removeBuilder(this);
    refused_ = true;
    for (Open& o : open_) g_clear_object(&o.container);
    open_.clear();
    g_clear_object(&done_);
    context_ = nullptr;
}

bool V8TreeBuilder::refuse() {
    refused_ = true;
    return false;
}

bool V8TreeBuilder::usable() { return !refused_ && onScriptThread() && context_ && context_->valid(); }

bool V8TreeBuilder::expectsValue() const {
    if (open_.empty()) return !complete_;
    return open_.back().isArray || open_.back().named;
}

bool V8TreeBuilder::define(JSCValue* container, const std::u16string& name, JSCValue* value) {
    std::string plain;
    if (plainUtf8(name, plain)) {
        jsc_value_object_define_property_data(container, plain.c_str(), kPlainMember, value);
        return true;
    }
    // A name the GLib API cannot carry (a NUL, a lone surrogate) goes through the engine's helper.
    JSCValue* key = newScriptString(context_->jsc(), name);
    JSCValue* attribute = jsc_value_new_number(context_->jsc(), 0);
    JSCException* thrown = nullptr;
    JSCValue* done = context_->call(context_->op(JsContext::Op::Set), {container, key, value, attribute}, &thrown);
    bool ok = done && jsc_value_to_boolean(done);
    g_clear_object(&done);
    if (thrown) g_object_unref(thrown);
    g_object_unref(attribute);
    g_object_unref(key);
    return ok;
}

bool V8TreeBuilder::add(JSCValue* value) {
    if (!value) return refuse();
    if (!usable() || !expectsValue()) {
        g_object_unref(value);
        return refuse();
    }
    if (open_.empty()) {
        done_ = value;
        complete_ = true;
        return true;
    }
    Open& top = open_.back();
    bool ok;
    if (top.isArray) {
        std::string index = std::to_string(top.length++);
        jsc_value_object_define_property_data(top.container, index.c_str(), kPlainMember, value);
        ok = true;
    } else {
        ok = define(top.container, top.name, value);
        top.named = false;
    }
    g_object_unref(value);
    return ok || refuse();
}

bool V8TreeBuilder::Null() { return usable() ? add(jsc_value_new_null(context_->jsc())) : refuse(); }
bool V8TreeBuilder::Bool(bool value) {
    return usable() ? add(jsc_value_new_boolean(context_->jsc(), value)) : refuse();
}
bool V8TreeBuilder::Int(int32 value) { return usable() ? add(jsc_value_new_number(context_->jsc(), value)) : refuse(); }
bool V8TreeBuilder::UInt(uint32 value) {
    return usable() ? add(jsc_value_new_number(context_->jsc(), value)) : refuse();
}
bool V8TreeBuilder::Double(double value) {
    return usable() ? add(jsc_value_new_number(context_->jsc(), value)) : refuse();
}

bool V8TreeBuilder::String(const char* utf8, size_t length) {
    if (!usable()) return refuse();
    return add(newScriptString(context_->jsc(), Text::utf8ToUtf16(std::string_view(utf8, length))));
}

bool V8TreeBuilder::String(const char16* utf16, size_t length) {
    if (!usable()) return refuse();
    return add(newScriptString(context_->jsc(), std::u16string_view(utf16, length)));
}

bool V8TreeBuilder::Value(CefRefPtr<CefV8Value> value) {
    if (!usable() || !value) return refuse();
    return add(context_->unwrap(value.get()));
}

bool V8TreeBuilder::Hole() {
    if (!usable() || open_.empty() || !open_.back().isArray) return refuse();
    ++open_.back().length;
    return true;
}

bool V8TreeBuilder::start(bool isArray) {
    if (!usable() || !expectsValue()) return refuse();
    Open open;
    open.isArray = isArray;
    open.container = isArray ? jsc_value_new_array(context_->jsc(), G_TYPE_NONE)
                             : jsc_value_new_object(context_->jsc(), nullptr, nullptr);
    open_.push_back(std::move(open));
    return true;
}

bool V8TreeBuilder::StartObject() { return start(false); }
bool V8TreeBuilder::StartArray() { return start(true); }

bool V8TreeBuilder::key(std::u16string name) {
    if (!usable() || open_.empty() || open_.back().isArray || open_.back().named) return refuse();
    open_.back().name = std::move(name);
    open_.back().named = true;
    return true;
}

bool V8TreeBuilder::Key(const char* utf8, size_t length) {
    return key(Text::utf8ToUtf16(std::string_view(utf8, length)));
}

bool V8TreeBuilder::Key(const char16* utf16, size_t length) { return key(std::u16string(utf16, length)); }

bool V8TreeBuilder::EndObject() {
    if (!usable() || open_.empty() || open_.back().isArray || open_.back().named) return refuse();
    JSCValue* object = open_.back().container;
    open_.pop_back();
    return add(object);
}

bool V8TreeBuilder::EndArray() {
    if (!usable() || open_.empty() || !open_.back().isArray) return refuse();
    JSCValue* array = open_.back().container;
    const uint32_t length = open_.back().length;
    open_.pop_back();
    // Holes at the end leave no element behind to make the array that long.
    JSCValue* n = jsc_value_new_number(context_->jsc(), length);
    jsc_value_object_set_property(array, "length", n);
    g_object_unref(n);
    return add(array);
}

CefRefPtr<CefV8Value> V8TreeBuilder::Finish() {
    if (!usable() || !complete_) {
        refuse();
        return nullptr;
    }
    CefRefPtr<V8ValueImpl> value = context_->wrap(done_);
    // A primitive needs no context, as one made by CefV8Value's factories.
    switch (value->type()) {
    case V8ValueImpl::Type::Null: value = new V8ValueImpl(V8ValueImpl::Type::Null); break;
    case V8ValueImpl::Type::Bool: value = V8ValueImpl::boolean(value->boolValue()); break;
    case V8ValueImpl::Type::Number: value = V8ValueImpl::number(value->numberValue()); break;
    case V8ValueImpl::Type::String: value = V8ValueImpl::string(value->stringValue()); break;
    default: break;
    }
    drop();
    return value;
}

}  // namespace cef_engine
