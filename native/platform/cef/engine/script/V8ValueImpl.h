// The script values behind CefV8Value. A primitive is copied out of the script engine (so it needs
// no context and is cheap to pass around); an object is a slot of its context's table, holding a
// JSCValue reference until the value goes or the context is released. A value taken from a context
// is invalid once that context is released.
// Thread: TID_RENDERER for every CefV8* call; destruction on any thread.
#pragma once

#include "cef/engine/script/JsContext.h"

namespace cef_engine {

class V8ValueImpl : public CefV8Value {
public:
    enum class Type : uint8_t { Undefined, Null, Bool, Number, String, Object };

    // A primitive of `context`, or of no context.
    explicit V8ValueImpl(Type type) : type_(type) {}
    V8ValueImpl(JsContext* context, Type type) : type_(type), context_(context) {}
    ~V8ValueImpl() override;

    static CefRefPtr<V8ValueImpl> boolean(bool b, JsContext* context = nullptr);
    static CefRefPtr<V8ValueImpl> number(double v, JsContext* context = nullptr);
    static CefRefPtr<V8ValueImpl> string(const CefString& s, JsContext* context = nullptr);
    // The object in `context`'s slot `slot`.
    static CefRefPtr<V8ValueImpl> object(JsContext* context, uint32_t slot);

    Type type() const { return type_; }
    JsContext* context() const { return context_.get(); }
    // On the script thread, and of no context or a valid one.
    bool usable() const;
    bool boolValue() const { return bool_; }
    double numberValue() const { return number_; }
    const CefString& stringValue() const { return string_; }
    // The object's JSCValue (borrowed); only for a usable object.
    JSCValue* handle() const { return context_->slot(slot_); }

    bool IsValid() override;
    bool IsUndefined() override;
    bool IsNull() override;
    bool IsBool() override;
    bool IsInt() override;
    bool IsUInt() override;
    bool IsDouble() override;
    bool IsDate() override;
    bool IsString() override;
    bool IsObject() override;
    bool IsArray() override;
    bool IsFunction() override;
    bool IsSame(CefRefPtr<CefV8Value> that) override;
    bool GetBoolValue() override;
    int32 GetIntValue() override;
    uint32 GetUIntValue() override;
    double GetDoubleValue() override;
    CefTime GetDateValue() override;
    CefString GetStringValue() override;
    bool IsUserCreated() override;
    bool HasException() override;
    CefRefPtr<CefV8Exception> GetException() override;
    bool ClearException() override;
    bool WillRethrowExceptions() override;
    bool SetRethrowExceptions(bool rethrow) override;
    bool HasValue(const CefString& key) override;
    bool HasValue(int index) override;
    bool DeleteValue(const CefString& key) override;
    bool DeleteValue(int index) override;
    CefRefPtr<CefV8Value> GetValue(const CefString& key) override;
    CefRefPtr<CefV8Value> GetValue(int index) override;
    bool SetValue(const CefString& key, CefRefPtr<CefV8Value> value, PropertyAttribute attribute) override;
    bool SetValue(int index, CefRefPtr<CefV8Value> value) override;
    bool SetValue(const CefString& key, AccessControl settings, PropertyAttribute attribute) override;
    bool GetKeys(std::vector<CefString>& keys) override;
    bool SetUserData(CefRefPtr<CefBase> user_data) override;
    CefRefPtr<CefBase> GetUserData() override;
    int GetArrayLength() override;
    CefString GetFunctionName() override;
    CefRefPtr<CefV8Handler> GetFunctionHandler() override;
    CefRefPtr<CefV8Value> ExecuteFunction(CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments) override;
    CefRefPtr<CefV8Value> ExecuteFunctionWithContext(CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Value> object,
                                                     const CefV8ValueList& arguments) override;

private:
    // A usable object of a valid context, on the renderer thread.
    bool object() const;
    bool integral(double& v) const;
    // Runs the helper operation on this object and `args` (borrowed): its result (transfer full),
    // or null when it threw (reported as uncaught).
    JSCValue* run(JsContext::Op op, std::vector<JSCValue*> args);
    bool runBool(JsContext::Op op, std::vector<JSCValue*> args);
    // The operation on this object and key `k` (taken), as a yes or no.
    bool keyedBool(JsContext::Op op, JSCValue* k);
    // The property `k` (taken) of this object; null when reading it threw.
    CefRefPtr<CefV8Value> property(JSCValue* k);
    // Sets property `k` (taken) with the attributes, as SetValue does.
    bool define(JSCValue* k, CefV8Value* value, int attribute);
    // The script form of a property key (transfer full).
    JSCValue* key(const CefString& name) const;
    JSCValue* key(int index) const;

    const Type type_;
    bool bool_ = false;
    bool rethrow_ = false;
    uint32_t slot_ = 0;
    double number_ = 0;
    CefString string_;
    CefRefPtr<JsContext> context_;
    CefRefPtr<CefV8Exception> exception_;
    IMPLEMENT_REFCOUNTING(V8ValueImpl);
};

}  // namespace cef_engine
