/*
 * Answers CefV8Value calls from the primitive copied into the value or, for an object, by running
 * the context's helper operations on the JSCValue in its slot. Calls check usable() or object()
 * first, since a released context leaves nothing to work on. Property access builds a script key,
 * hands it over to keyedBool(), property() or define() to release, and goes through run(), which
 * reports what the script threw. ExecuteFunctionWithContext handles exceptions itself: it keeps
 * them on this value or throws them back into the calling script.
 */
#include "cef/engine/script/V8ValueImpl.h"

#include <jsc/jsc.h>

#include <cmath>
#include <limits>

#include "cef/engine/runtime/EngineLog.h"
#include "cef/engine/script/ContextScope.h"
#include "cef/engine/script/JsText.h"
#include "cef/engine/script/ScriptThread.h"

namespace cef_engine {

// Only an object owns a slot. A primitive made for a context still has slot_ at 0, so without the
// type check its end would release a slot it never held.
V8ValueImpl::~V8ValueImpl() {
    if (type_ == Type::Object && context_) context_->releaseSlot(slot_);
}

CefRefPtr<V8ValueImpl> V8ValueImpl::boolean(bool b, JsContext* context) {
    CefRefPtr<V8ValueImpl> value = new V8ValueImpl(context, Type::Bool);
    value->bool_ = b;
    return value;
}

CefRefPtr<V8ValueImpl> V8ValueImpl::number(double v, JsContext* context) {
    CefRefPtr<V8ValueImpl> value = new V8ValueImpl(context, Type::Number);
    value->number_ = v;
    return value;
}

CefRefPtr<V8ValueImpl> V8ValueImpl::string(const CefString& s, JsContext* context) {
    CefRefPtr<V8ValueImpl> value = new V8ValueImpl(context, Type::String);
    value->string_ = s;
    return value;
}

// The value takes over the slot and gives it back in its destructor, so two values must not be
// made for one slot.
CefRefPtr<V8ValueImpl> V8ValueImpl::object(JsContext* context, uint32_t slot) {
    CefRefPtr<V8ValueImpl> value = new V8ValueImpl(context, Type::Object);
    value->slot_ = slot;
    return value;
}

bool V8ValueImpl::usable() const { return onScriptThread() && (!context_ || context_->valid()); }

bool V8ValueImpl::object() const { return type_ == Type::Object && usable(); }

// Writes `v` before the last test, so callers may read it only after true. 3.0 passes, 2.5 fails
// because floor gives 2, and NaN and the infinities fail isfinite.
bool V8ValueImpl::integral(double& v) const {
    if (type_ != Type::Number || !usable()) return false;
    v = number_;
    // -0 compares equal to 0 but is no integer value: it reads back as a double.
    return std::isfinite(v) && std::floor(v) == v && !(v == 0 && std::signbit(v));
}

// The local reference keeps the context alive through the call, which may run script, because
// reporting the exception needs it afterwards. The caller owns the result and must expect null.
JSCValue* V8ValueImpl::run(JsContext::Op op, std::vector<JSCValue*> args) {
    CefRefPtr<JsContext> ctx = context_;
    JSCException* thrown = nullptr;
    JSCValue* result = ctx->call(ctx->op(op), args, &thrown);
    if (thrown) {
        ctx->reportThrown(thrown);
        g_object_unref(thrown);
    }
    return result;
}

// Anything but a real boolean, null after a throw included, reads as false, so callers can't tell
// a failed operation from a plain no.
bool V8ValueImpl::runBool(JsContext::Op op, std::vector<JSCValue*> args) {
    JSCValue* result = run(op, std::move(args));
    bool yes = result && jsc_value_is_boolean(result) && jsc_value_to_boolean(result);
    g_clear_object(&result);
    return yes;
}

JSCValue* V8ValueImpl::key(const CefString& name) const { return newScriptString(context_->jsc(), name.ToString16()); }

JSCValue* V8ValueImpl::key(int index) const { return jsc_value_new_number(context_->jsc(), index); }

bool V8ValueImpl::IsValid() { return usable(); }
bool V8ValueImpl::IsUndefined() { return usable() && type_ == Type::Undefined; }
bool V8ValueImpl::IsNull() { return usable() && type_ == Type::Null; }
bool V8ValueImpl::IsBool() { return usable() && type_ == Type::Bool; }

// `v` is unset when integral() fails, so that test must come first. 2147483648 is one past the
// int32 range: it fails here and passes IsUInt.
bool V8ValueImpl::IsInt() {
    double v;
    return integral(v) && v >= std::numeric_limits<int32>::min() && v <= std::numeric_limits<int32>::max();
}

bool V8ValueImpl::IsUInt() {
    double v;
    return integral(v) && v >= 0 && v <= std::numeric_limits<uint32>::max();
}

// True for any number, whole ones included: 5 is an int, an unsigned int and a double at once.
bool V8ValueImpl::IsDouble() { return usable() && type_ == Type::Number; }
bool V8ValueImpl::IsDate() { return object() && runBool(JsContext::Op::IsDate, {handle()}); }
bool V8ValueImpl::IsString() { return usable() && type_ == Type::String; }
bool V8ValueImpl::IsObject() { return object(); }
bool V8ValueImpl::IsArray() { return object() && jsc_value_is_array(handle()); }
bool V8ValueImpl::IsFunction() { return object() && jsc_value_is_function(handle()); }

// Primitives compare by content whatever their contexts; undefined and null carry none, so equal
// types suffice. Numbers follow C++ equality: NaN is not the same as itself, while 0 and -0 are.
bool V8ValueImpl::IsSame(CefRefPtr<CefV8Value> that) {
    V8ValueImpl* other = static_cast<V8ValueImpl*>(that.get());
    if (!other || !usable() || !other->usable() || other->type_ != type_) return false;
    switch (type_) {
    // The script engine keeps one JSCValue per object and context while any reference holds it.
    case Type::Object: return context_ == other->context_ && handle() == other->handle();
    case Type::Bool: return bool_ == other->bool_;
    case Type::Number: return number_ == other->number_;
    case Type::String: return string_ == other->string_;
    default: return true;
    }
}

bool V8ValueImpl::GetBoolValue() { return IsBool() && bool_; }

// A number that fits only the unsigned range keeps its 32 bits: 4294967295 comes back as -1.
// Fractions, larger numbers and other types give 0.
int32 V8ValueImpl::GetIntValue() {
    if (IsInt()) return static_cast<int32>(number_);
    if (IsUInt()) return static_cast<int32>(static_cast<uint32>(number_));
    return 0;
}

// The mirror of GetIntValue: -1 comes back as 4294967295. The step through int32 matters, as
// converting a negative double straight to an unsigned type is undefined.
uint32 V8ValueImpl::GetUIntValue() {
    if (IsUInt()) return static_cast<uint32>(number_);
    if (IsInt()) return static_cast<uint32>(static_cast<int32>(number_));
    return 0;
}

double V8ValueImpl::GetDoubleValue() { return IsDouble() ? number_ : 0; }

// Failure and a date exactly at the epoch look alike here; only IsDate tells them apart.
CefTime V8ValueImpl::GetDateValue() {
    CefTime t;
    t.SetTimeT(0);
    if (!IsDate()) return t;
    JSCValue* ms = run(JsContext::Op::DateValue, {handle()});
    // An invalid date has no time: it reads as the epoch, as a wrong-type read does.
    if (ms && jsc_value_is_number(ms) && std::isfinite(jsc_value_to_double(ms)))
        t.SetMillisecondsT(static_cast<long long>(jsc_value_to_double(ms)));
    g_clear_object(&ms);
    return t;
}

CefString V8ValueImpl::GetStringValue() { return IsString() ? string_ : CefString(); }

// Decided by whether the context keeps a native record for the object, the same record that holds
// its user data, handler and accessor.
bool V8ValueImpl::IsUserCreated() { return object() && context_->recordOf(handle()) != nullptr; }

bool V8ValueImpl::HasException() { return usable() && exception_ != nullptr; }

CefRefPtr<CefV8Exception> V8ValueImpl::GetException() { return usable() ? exception_ : nullptr; }

bool V8ValueImpl::ClearException() {
    if (!usable()) return false;
    exception_ = nullptr;
    return true;
}

bool V8ValueImpl::WillRethrowExceptions() { return usable() && rethrow_; }

// The flag has its effect in ExecuteFunctionWithContext, and there only while script is on the
// stack to receive the exception.
bool V8ValueImpl::SetRethrowExceptions(bool rethrow) {
    if (!usable()) return false;
    rethrow_ = rethrow;
    return true;
}

// The argument list only borrows `k`, so the reference is dropped here once the operation has run.
bool V8ValueImpl::keyedBool(JsContext::Op op, JSCValue* k) {
    bool yes = runBool(op, {handle(), k});
    g_object_unref(k);
    return yes;
}

// Reading a property can run a getter, and that script may bring about the context's release.
// Validity is therefore checked again after the call, before the result is wrapped into a slot.
CefRefPtr<CefV8Value> V8ValueImpl::property(JSCValue* k) {
    JSCValue* v = run(JsContext::Op::Get, {handle(), k});
    g_object_unref(k);
    if (!v || !context_->valid()) {
        g_clear_object(&v);
        return nullptr;
    }
    CefRefPtr<CefV8Value> value = context_->wrap(v);
    g_object_unref(v);
    return value;
}

// object() has to come before key(), which needs a live context to make the string. The same order
// holds in the other property methods.
bool V8ValueImpl::HasValue(const CefString& name) { return object() && keyedBool(JsContext::Op::Has, key(name)); }

bool V8ValueImpl::HasValue(int index) {
    return object() && index >= 0 && keyedBool(JsContext::Op::Has, key(index));
}

bool V8ValueImpl::DeleteValue(const CefString& name) {
    return object() && keyedBool(JsContext::Op::Delete, key(name));
}

bool V8ValueImpl::DeleteValue(int index) {
    return object() && index >= 0 && keyedBool(JsContext::Op::Delete, key(index));
}

CefRefPtr<CefV8Value> V8ValueImpl::GetValue(const CefString& name) { return object() ? property(key(name)) : nullptr; }

CefRefPtr<CefV8Value> V8ValueImpl::GetValue(int index) {
    return object() && index >= 0 ? property(key(index)) : nullptr;
}

// Consumes `k` on every path, also when `value` cannot be unwrapped for this context. The
// unwrapped value and the attribute number are owned here too and go after the call.
bool V8ValueImpl::define(JSCValue* k, CefV8Value* value, int attribute) {
    JSCValue* v = context_->unwrap(value);
    if (!v) {
        g_object_unref(k);
        return false;
    }
    JSCValue* a = jsc_value_new_number(context_->jsc(), attribute);
    bool set = runBool(JsContext::Op::Set, {handle(), k, v, a});
    g_object_unref(a);
    g_object_unref(k);
    g_object_unref(v);
    return set;
}

// The key is made last, once nothing else can refuse, so there is no path on which it is created
// and not handed to define().
bool V8ValueImpl::SetValue(const CefString& name, CefRefPtr<CefV8Value> value, PropertyAttribute attribute) {
    return object() && value && define(key(name), value.get(), static_cast<int>(attribute));
}

bool V8ValueImpl::SetValue(int index, CefRefPtr<CefV8Value> value) {
    return object() && index >= 0 && value && define(key(index), value.get(), V8_PROPERTY_ATTRIBUTE_NONE);
}

// Defines a property served by the object's native accessor. The record's id is fetched first and
// passed on to the helper with the key; an object with no record, or a record with no accessor,
// gets false and no property.
bool V8ValueImpl::SetValue(const CefString& name, AccessControl, PropertyAttribute attribute) {
    if (!object()) return false;
    JSCValue* id = nullptr;
    {
        JSCException* thrown = nullptr;
        // Called directly instead of through run(), so an exception from this lookup is dropped
        // without being reported and merely leads to a false result.
        id = context_->call(context_->op(JsContext::Op::RecordId), {handle()}, &thrown);
        if (thrown) g_object_unref(thrown);
    }
    JsContext::NativeRecord* r =
        id && jsc_value_is_number(id) ? context_->record(static_cast<uint64_t>(jsc_value_to_double(id))) : nullptr;
    bool set = false;
    if (r && r->accessor) {
        JSCValue* k = key(name);
        JSCValue* a = jsc_value_new_number(context_->jsc(), static_cast<int>(attribute));
        set = runBool(JsContext::Op::Accessor, {handle(), k, id, a});
        g_object_unref(a);
        g_object_unref(k);
    }
    g_clear_object(&id);
    return set;
}

// Appends to `keys` without clearing what is there, and leaves it untouched when the helper gives
// no list.
bool V8ValueImpl::GetKeys(std::vector<CefString>& keys) {
    if (!object()) return false;
    JSCValue* list = run(JsContext::Op::Keys, {handle()});
    if (!list) return false;
    JSCValue* length = jsc_value_object_get_property(list, "length");
    guint n = length && jsc_value_is_number(length) ? static_cast<guint>(jsc_value_to_double(length)) : 0;
    g_clear_object(&length);
    keys.reserve(keys.size() + n);
    for (guint i = 0; i < n; ++i) {
        JSCValue* k = jsc_value_object_get_property_at_index(list, i);
        keys.push_back(CefString(scriptStringText(k)));
        g_clear_object(&k);
    }
    g_object_unref(list);
    return true;
}

// User data lives in the native record, not in this value, so another value for the same object
// finds it as well. Objects without a record refuse it.
bool V8ValueImpl::SetUserData(CefRefPtr<CefBase> user_data) {
    JsContext::NativeRecord* r = object() ? context_->recordOf(handle()) : nullptr;
    if (!r) return false;
    r->userData = user_data;
    return true;
}

CefRefPtr<CefBase> V8ValueImpl::GetUserData() {
    JsContext::NativeRecord* r = object() ? context_->recordOf(handle()) : nullptr;
    return r ? r->userData : nullptr;
}

// The length is read as a double, since an array can hold up to 4294967295 elements. The upper
// bound is tested before the cast because converting an out-of-range double to int is undefined;
// that longest array reads as 2147483647.
int V8ValueImpl::GetArrayLength() {
    if (!IsArray()) return 0;
    JSCValue* k = jsc_value_new_string(context_->jsc(), "length");
    JSCValue* length = run(JsContext::Op::Get, {handle(), k});
    g_object_unref(k);
    double n = length && jsc_value_is_number(length) ? jsc_value_to_double(length) : 0;
    g_clear_object(&length);
    // Longer than an int holds: the most it holds, which no caller takes for a small array.
    if (n >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    return n > 0 ? static_cast<int>(n) : 0;
}

// Reads the ordinary `name` property, which script can redefine, so the answer is no proof of
// which function this is.
CefString V8ValueImpl::GetFunctionName() {
    if (!IsFunction()) return CefString();
    JSCValue* k = jsc_value_new_string(context_->jsc(), "name");
    JSCValue* name = run(JsContext::Op::Get, {handle(), k});
    g_object_unref(k);
    CefString text = name ? CefString(scriptStringText(name)) : CefString();
    g_clear_object(&name);
    return text;
}

CefRefPtr<CefV8Handler> V8ValueImpl::GetFunctionHandler() {
    JsContext::NativeRecord* r = IsFunction() ? context_->recordOf(handle()) : nullptr;
    return r ? r->handler : nullptr;
}

CefRefPtr<CefV8Value> V8ValueImpl::ExecuteFunction(CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments) {
    return ExecuteFunctionWithContext(context_.get(), object, arguments);
}

// Runs the function and returns its wrapped result, or null. Null alone doesn't say why: the
// exception is stored only when the function threw and it was not rethrown, while a bad context,
// receiver or argument leaves none.
CefRefPtr<CefV8Value> V8ValueImpl::ExecuteFunctionWithContext(CefRefPtr<CefV8Context> context,
                                                              CefRefPtr<CefV8Value> object,
                                                              const CefV8ValueList& arguments) {
    if (!IsFunction()) return nullptr;
    // Clears what an earlier call left, so that HasException afterwards speaks of this call.
    exception_ = nullptr;
    JsContext* ctx = static_cast<JsContext*>(context.get());
    if (!ctx || !ctx->valid()) return nullptr;
    if (ctx != context_.get()) {
        log(LOGSEVERITY_WARNING, "function call refused: the function belongs to another context");
        return nullptr;
    }
    CefRefPtr<JsContext> keep = ctx;
    // Without a receiver the global object stands in. Both branches give a reference owned here,
    // which each later exit must release.
    JSCValue* self = object ? ctx->unwrap(object.get()) : jsc_context_get_global_object(ctx->jsc());
    if (!self) return nullptr;
    // The array owns what is added to it. If the third argument cannot be unwrapped, dropping the
    // array releases the first two.
    GPtrArray* args = g_ptr_array_new_with_free_func(g_object_unref);
    for (const CefRefPtr<CefV8Value>& argument : arguments) {
        JSCValue* a = argument ? ctx->unwrap(argument.get()) : nullptr;
        if (!a) {
            g_ptr_array_unref(args);
            g_object_unref(self);
            return nullptr;
        }
        g_ptr_array_add(args, a);
    }
    JSCValue* list = jsc_value_new_array_from_garray(ctx->jsc(), args);
    g_ptr_array_unref(args);
    JSCException* thrown = nullptr;
    // Receiver and arguments travel as two values, the arguments in one script array, so the
    // helper takes the same three operands however many arguments there are.
    JSCValue* result = ctx->call(ctx->op(JsContext::Op::Apply), {handle(), self, list}, &thrown);
    g_object_unref(list);
    g_object_unref(self);
    if (thrown) {
        // Validity is asked again because the function may have led to the context's release. An
        // exception thrown back is neither stored on this value nor reported.
        if (rethrow_ && ContextScope::calledFromScript() && ctx->valid()) {
            // Back into the script that called the native code which made this call.
            jsc_context_throw_exception(ctx->jsc(), thrown);
        } else {
            exception_ = new V8ExceptionImpl(ctx->describe(thrown));
            ctx->reportThrown(thrown);
        }
        g_object_unref(thrown);
        return nullptr;
    }
    // A function that returned normally may still have ended its context; its result is then
    // released instead of wrapped.
    if (!ctx->valid() || !result) {
        g_clear_object(&result);
        return nullptr;
    }
    CefRefPtr<CefV8Value> value = ctx->wrap(result);
    g_object_unref(result);
    return value;
}

}  // namespace cef_engine
