#include "cef/engine/script/V8ValueImpl.h"

#include <QDateTime>
#include <QJSEngine>

#include <cmath>
#include <limits>

#include "cef/engine/runtime/EngineLog.h"
#include "cef/engine/script/ContextScope.h"
#include "cef/engine/script/NativeRecord.h"
#include "cef/engine/script/QtText.h"
#include "cef/engine/script/ScriptThread.h"

namespace cef_engine {

V8ValueImpl::~V8ValueImpl() {
    if (type_ == Type::Object && context_) context_->releaseSlot(slot_);
}

CefRefPtr<V8ValueImpl> V8ValueImpl::number(double v) {
    CefRefPtr<V8ValueImpl> value = new V8ValueImpl(Type::Number);
    value->number_ = v;
    return value;
}

CefRefPtr<V8ValueImpl> V8ValueImpl::string(const CefString& s) {
    CefRefPtr<V8ValueImpl> value = new V8ValueImpl(Type::String);
    value->string_ = s;
    return value;
}

CefRefPtr<V8ValueImpl> V8ValueImpl::ofPrimitive(const QJSValue& value, ScriptContext* context) {
    CefRefPtr<V8ValueImpl> v;
    if (value.isNull()) {
        v = new V8ValueImpl(context, Type::Null);
    } else if (value.isBool()) {
        v = new V8ValueImpl(context, Type::Bool);
        v->bool_ = value.toBool();
    } else if (value.isNumber()) {
        v = new V8ValueImpl(context, Type::Number);
        v->number_ = value.toNumber();
    } else if (value.isString()) {
        v = new V8ValueImpl(context, Type::String);
        v->string_ = fromQString(value.toString());
    } else {
        v = new V8ValueImpl(context, Type::Undefined);
    }
    return v;
}

void V8ValueImpl::setObject(uint32_t slot, bool isArray, bool isFunction, bool isDate) {
    slot_ = slot;
    isArray_ = isArray;
    isFunction_ = isFunction;
    isDate_ = isDate;
}

bool V8ValueImpl::usable() const { return onScriptThread() && (!context_ || context_->valid()); }

bool V8ValueImpl::object() const { return type_ == Type::Object && usable(); }

QJSValue V8ValueImpl::primitive() const {
    switch (type_) {
    case Type::Null: return QJSValue(QJSValue::NullValue);
    case Type::Bool: return QJSValue(bool_);
    case Type::Number: return QJSValue(number_);
    case Type::String: return QJSValue(toQString(string_));
    default: return QJSValue();
    }
}

bool V8ValueImpl::integral(double& v) const {
    if (type_ != Type::Number || !usable()) return false;
    v = number_;
    // -0 compares equal to 0 but is no integer value: it reads back as a double.
    return std::isfinite(v) && std::floor(v) == v && !(v == 0 && std::signbit(v));
}

bool V8ValueImpl::IsValid() { return usable(); }
bool V8ValueImpl::IsUndefined() { return usable() && type_ == Type::Undefined; }
bool V8ValueImpl::IsNull() { return usable() && type_ == Type::Null; }
bool V8ValueImpl::IsBool() { return usable() && type_ == Type::Bool; }

bool V8ValueImpl::IsInt() {
    double v;
    return integral(v) && v >= std::numeric_limits<int32>::min() && v <= std::numeric_limits<int32>::max();
}

bool V8ValueImpl::IsUInt() {
    double v;
    return integral(v) && v >= 0 && v <= std::numeric_limits<uint32>::max();
}

bool V8ValueImpl::IsDouble() { return usable() && type_ == Type::Number; }
bool V8ValueImpl::IsDate() { return object() && isDate_; }
bool V8ValueImpl::IsString() { return usable() && type_ == Type::String; }
bool V8ValueImpl::IsObject() { return object(); }
bool V8ValueImpl::IsArray() { return object() && isArray_; }
bool V8ValueImpl::IsFunction() { return object() && isFunction_; }

bool V8ValueImpl::IsSame(CefRefPtr<CefV8Value> that) {
    V8ValueImpl* other = static_cast<V8ValueImpl*>(that.get());
    if (!other || !usable() || !other->usable() || other->type_ != type_) return false;
    switch (type_) {
    case Type::Object: return context_ == other->context_ && objectHandle().strictlyEquals(other->objectHandle());
    case Type::Bool: return bool_ == other->bool_;
    case Type::Number: return number_ == other->number_;
    case Type::String: return string_ == other->string_;
    default: return true;
    }
}

bool V8ValueImpl::GetBoolValue() { return IsBool() && bool_; }

int32 V8ValueImpl::GetIntValue() {
    if (IsInt()) return static_cast<int32>(number_);
    if (IsUInt()) return static_cast<int32>(static_cast<uint32>(number_));
    return 0;
}

uint32 V8ValueImpl::GetUIntValue() {
    if (IsUInt()) return static_cast<uint32>(number_);
    if (IsInt()) return static_cast<uint32>(static_cast<int32>(number_));
    return 0;
}

double V8ValueImpl::GetDoubleValue() { return IsDouble() ? number_ : 0; }

CefTime V8ValueImpl::GetDateValue() {
    CefTime t;
    t.SetTimeT(0);
    if (IsDate()) t.SetMillisecondsT(objectHandle().toDateTime().toMSecsSinceEpoch());
    return t;
}

CefString V8ValueImpl::GetStringValue() { return IsString() ? string_ : CefString(); }

bool V8ValueImpl::IsUserCreated() { return object() && context_->recordOf(objectHandle()) != nullptr; }

bool V8ValueImpl::HasException() { return usable() && exception_ != nullptr; }

CefRefPtr<CefV8Exception> V8ValueImpl::GetException() { return usable() ? exception_ : nullptr; }

bool V8ValueImpl::ClearException() {
    if (!usable()) return false;
    exception_ = nullptr;
    return true;
}

bool V8ValueImpl::WillRethrowExceptions() { return usable() && rethrow_; }

bool V8ValueImpl::SetRethrowExceptions(bool rethrow) {
    if (!usable()) return false;
    rethrow_ = rethrow;
    return true;
}

bool V8ValueImpl::boolCall(const char* helper, const QJSValueList& args) {
    bool threw = false;
    QJSValue error;
    QJSValue r = context_->invoke(context_->helper(helper), args, threw, &error);
    if (threw) {
        context_->reportUncaught(error);
        return false;
    }
    return r.toBool();
}

CefRefPtr<CefV8Value> V8ValueImpl::propertyCall(const char* helper, const QJSValue& key) {
    bool threw = false;
    QJSValue error;
    QJSValue r = context_->invoke(context_->helper(helper), {objectHandle(), key}, threw, &error);
    if (threw) {
        context_->reportUncaught(error);
        return nullptr;
    }
    if (!context_->valid()) return nullptr;
    return context_->wrap(r);
}

bool V8ValueImpl::HasValue(const CefString& key) {
    return object() && boolCall("has", {objectHandle(), QJSValue(toQString(key))});
}

bool V8ValueImpl::HasValue(int index) {
    return object() && index >= 0 && boolCall("has", {objectHandle(), QJSValue(index)});
}

bool V8ValueImpl::DeleteValue(const CefString& key) {
    return object() && boolCall("del", {objectHandle(), QJSValue(toQString(key))});
}

bool V8ValueImpl::DeleteValue(int index) {
    return object() && index >= 0 && boolCall("del", {objectHandle(), QJSValue(index)});
}

CefRefPtr<CefV8Value> V8ValueImpl::GetValue(const CefString& key) {
    if (!object()) return nullptr;
    return propertyCall("get", QJSValue(toQString(key)));
}

CefRefPtr<CefV8Value> V8ValueImpl::GetValue(int index) {
    if (!object() || index < 0) return nullptr;
    return propertyCall("get", QJSValue(index));
}

bool V8ValueImpl::SetValue(const CefString& key, CefRefPtr<CefV8Value> value, PropertyAttribute attribute) {
    QJSValue v;
    if (!object() || !value || !context_->unwrap(value.get(), v)) return false;
    return boolCall("set", {objectHandle(), QJSValue(toQString(key)), v, QJSValue(static_cast<int>(attribute))});
}

bool V8ValueImpl::SetValue(int index, CefRefPtr<CefV8Value> value) {
    QJSValue v;
    if (!object() || index < 0 || !value || !context_->unwrap(value.get(), v)) return false;
    return boolCall("set", {objectHandle(), QJSValue(index), v, QJSValue(0)});
}

bool V8ValueImpl::SetValue(const CefString& key, AccessControl, PropertyAttribute attribute) {
    if (!object()) return false;
    QJSValue record = context_->helper("record").call({objectHandle()});
    NativeRecord* r = qobject_cast<NativeRecord*>(record.toQObject());
    if (!r || !r->accessor) return false;
    return boolCall("accessor", {objectHandle(), QJSValue(toQString(key)), record,
                                 QJSValue(static_cast<int>(attribute))});
}

bool V8ValueImpl::GetKeys(std::vector<CefString>& keys) {
    if (!object()) return false;
    bool threw = false;
    QJSValue error;
    QJSValue list = context_->invoke(context_->helper("keys"), {objectHandle()}, threw, &error);
    if (threw) {
        context_->reportUncaught(error);
        return false;
    }
    quint32 n = list.property(QStringLiteral("length")).toUInt();
    for (quint32 i = 0; i < n; ++i) keys.push_back(fromQString(list.property(i).toString()));
    return true;
}

bool V8ValueImpl::SetUserData(CefRefPtr<CefBase> user_data) {
    NativeRecord* r = object() ? context_->recordOf(objectHandle()) : nullptr;
    if (!r) return false;
    r->userData = user_data;
    return true;
}

CefRefPtr<CefBase> V8ValueImpl::GetUserData() {
    NativeRecord* r = object() ? context_->recordOf(objectHandle()) : nullptr;
    return r ? r->userData : nullptr;
}

int V8ValueImpl::GetArrayLength() {
    return IsArray() ? static_cast<int>(objectHandle().property(QStringLiteral("length")).toUInt()) : 0;
}

CefString V8ValueImpl::GetFunctionName() {
    return IsFunction() ? fromQString(objectHandle().property(QStringLiteral("name")).toString()) : CefString();
}

CefRefPtr<CefV8Handler> V8ValueImpl::GetFunctionHandler() {
    NativeRecord* r = IsFunction() ? context_->recordOf(objectHandle()) : nullptr;
    return r ? r->handler : nullptr;
}

CefRefPtr<CefV8Value> V8ValueImpl::ExecuteFunction(CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments) {
    return ExecuteFunctionWithContext(context_.get(), object, arguments);
}

CefRefPtr<CefV8Value> V8ValueImpl::ExecuteFunctionWithContext(CefRefPtr<CefV8Context> context,
                                                              CefRefPtr<CefV8Value> object,
                                                              const CefV8ValueList& arguments) {
    if (!IsFunction()) return nullptr;
    exception_ = nullptr;
    ScriptContext* ctx = static_cast<ScriptContext*>(context.get());
    if (!ctx || !ctx->valid()) return nullptr;
    if (ctx != context_.get()) {
        log(LOGSEVERITY_WARNING, "function call refused: the function belongs to another context");
        return nullptr;
    }
    CefRefPtr<ScriptContext> keep = ctx;
    QJSValue self;
    if (!object) self = ctx->engine()->globalObject();
    else if (!ctx->unwrap(object.get(), self)) return nullptr;
    QJSValue args = ctx->engine()->newArray(static_cast<uint>(arguments.size()));
    for (size_t i = 0; i < arguments.size(); ++i) {
        QJSValue a;
        if (!arguments[i] || !ctx->unwrap(arguments[i].get(), a)) return nullptr;
        args.setProperty(static_cast<quint32>(i), a);
    }
    ContextScope scope(ctx);
    bool threw = false;
    QJSValue error;
    QJSValue result = ctx->invoke(ctx->helper("call"), {objectHandle(), self, args}, threw, &error);
    if (threw) {
        if (rethrow_ && ctx->valid() && ScriptContext::stack().size() > 1) {
            // Back into the script that called the native code which made this call.
            ctx->engine()->throwError(error.property(QStringLiteral("message")).toString());
            return nullptr;
        }
        exception_ = new V8ExceptionImpl(ctx->describe(error));
        ctx->reportUncaught(error);
        return nullptr;
    }
    if (!ctx->valid()) return nullptr;
    return ctx->wrap(result);
}

}  // namespace cef_engine
