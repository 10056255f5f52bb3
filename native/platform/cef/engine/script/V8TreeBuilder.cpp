#include "cef/engine/script/V8TreeBuilder.h"

#include <QJSEngine>

#include "cef/engine/script/QtText.h"
#include "cef/engine/script/ScriptThread.h"
#include "cef/engine/script/V8ValueImpl.h"

namespace cef_engine {

V8TreeBuilder::V8TreeBuilder(ScriptContext* context) : context_(context) { context->addBuilder(this); }

V8TreeBuilder::~V8TreeBuilder() {
    if (context_) context_->removeBuilder(this);
}

void V8TreeBuilder::drop() {
    if (context_) context_->removeBuilder(this);
    refused_ = true;
    open_.clear();
    done_ = QJSValue();
    objectPrototype_ = QJSValue();
    arrayPrototype_ = QJSValue();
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

bool V8TreeBuilder::add(const QJSValue& value) {
    if (!usable() || !expectsValue()) return refuse();
    if (open_.empty()) {
        done_ = value;
        complete_ = true;
        return true;
    }
    Open& top = open_.back();
    if (top.isArray) {
        top.container.setProperty(top.length++, value);
    } else {
        top.container.setProperty(top.name, value);
        top.named = false;
    }
    return true;
}

bool V8TreeBuilder::Null() { return add(QJSValue(QJSValue::NullValue)); }
bool V8TreeBuilder::Bool(bool value) { return add(QJSValue(value)); }
bool V8TreeBuilder::Int(int32 value) { return add(QJSValue(value)); }
bool V8TreeBuilder::UInt(uint32 value) { return add(QJSValue(value)); }
bool V8TreeBuilder::Double(double value) { return add(QJSValue(value)); }

bool V8TreeBuilder::String(const char* utf8, size_t length) {
    return add(QJSValue(qStringFromUtf8(std::string_view(utf8, length))));
}

bool V8TreeBuilder::String(const char16* utf16, size_t length) {
    return add(QJSValue(QString(reinterpret_cast<const QChar*>(utf16), static_cast<int>(length))));
}

bool V8TreeBuilder::Value(CefRefPtr<CefV8Value> value) {
    QJSValue script;
    if (!usable() || !value || !context_->unwrap(value.get(), script)) return refuse();
    return add(script);
}

bool V8TreeBuilder::Hole() {
    if (!usable() || open_.empty() || !open_.back().isArray) return refuse();
    ++open_.back().length;
    return true;
}

bool V8TreeBuilder::start(bool isArray) {
    if (!usable() || !expectsValue()) return refuse();
    if (objectPrototype_.isUndefined()) {
        // The plain prototypes, whatever the page did to the globals named Object and Array.
        objectPrototype_ = context_->engine()->newObject().prototype();
        arrayPrototype_ = context_->engine()->newArray().prototype();
    }
    Open open;
    open.isArray = isArray;
    open.container = isArray ? context_->engine()->newArray() : context_->engine()->newObject();
    open.container.setPrototype(noPrototype_);
    open_.push_back(std::move(open));
    return true;
}

bool V8TreeBuilder::StartObject() { return start(false); }
bool V8TreeBuilder::StartArray() { return start(true); }

bool V8TreeBuilder::key(QString name) {
    if (!usable() || open_.empty() || open_.back().isArray || open_.back().named) return refuse();
    open_.back().name = std::move(name);
    open_.back().named = true;
    return true;
}

bool V8TreeBuilder::Key(const char* utf8, size_t length) { return key(qStringFromUtf8(std::string_view(utf8, length))); }

bool V8TreeBuilder::Key(const char16* utf16, size_t length) {
    return key(QString(reinterpret_cast<const QChar*>(utf16), static_cast<int>(length)));
}

bool V8TreeBuilder::EndObject() {
    if (!usable() || open_.empty() || open_.back().isArray || open_.back().named) return refuse();
    QJSValue object = std::move(open_.back().container);
    open_.pop_back();
    object.setPrototype(objectPrototype_);
    return add(object);
}

bool V8TreeBuilder::EndArray() {
    if (!usable() || open_.empty() || !open_.back().isArray) return refuse();
    QJSValue array = std::move(open_.back().container);
    const quint32 length = open_.back().length;
    open_.pop_back();
    // Holes at the end leave no element behind to make the array that long.
    if (array.property(QStringLiteral("length")).toUInt() != length)
        array.setProperty(QStringLiteral("length"), QJSValue(length));
    array.setPrototype(arrayPrototype_);
    return add(array);
}

CefRefPtr<CefV8Value> V8TreeBuilder::Finish() {
    if (!usable() || !complete_) {
        refuse();
        return nullptr;
    }
    // A primitive needs no context, as one made by CefV8Value's factories.
    CefRefPtr<V8ValueImpl> value = done_.isObject() ? context_->wrap(done_) : V8ValueImpl::ofPrimitive(done_, nullptr);
    drop();
    return value;
}

}  // namespace cef_engine
