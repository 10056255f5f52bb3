// The script values behind CefV8Value. A primitive is copied out of the engine (so it needs no context and is cheap to pass around);
// an object is a handle slot in its context's table. A value taken from a context is invalid once
// that context is released.
// Thread: TID_RENDERER for every CefV8* call; destruction on any thread.
#pragma once

#include "cef/engine/script/ScriptContext.h"

namespace cef_engine {

class V8ValueImpl : public CefV8Value {
public:
    enum class Type : uint8_t { Undefined, Null, Bool, Number, String, Object };

    // A primitive without a context.
    explicit V8ValueImpl(Type type) : type_(type) {}
    // A value of `context` (primitive or object).
    V8ValueImpl(ScriptContext* context, Type type) : type_(type), context_(context) {}
    ~V8ValueImpl() override;

    static CefRefPtr<V8ValueImpl> number(double v);
    static CefRefPtr<V8ValueImpl> string(const CefString& s);
    // The primitive `value` (undefined, null, a boolean, a number or a string) as a value of
    // `context`, or of no context.
    static CefRefPtr<V8ValueImpl> ofPrimitive(const QJSValue& value, ScriptContext* context);

    // Object slots (set by ScriptContext::wrap).
    void setObject(uint32_t slot, bool isArray, bool isFunction, bool isDate);
    void setBool(bool b) { bool_ = b; }

    Type type() const { return type_; }
    ScriptContext* context() const { return context_.get(); }
    bool usable() const;
    // The script form of a primitive.
    QJSValue primitive() const;
    const QJSValue& objectHandle() const { return context_->slot(slot_); }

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
    CefRefPtr<CefV8Value> propertyCall(const char* helper, const QJSValue& key);
    bool boolCall(const char* helper, const QJSValueList& args);

    const Type type_;
    bool bool_ = false;
    bool isArray_ = false, isFunction_ = false, isDate_ = false;
    bool rethrow_ = false;
    uint32_t slot_ = 0;
    double number_ = 0;
    CefString string_;
    CefRefPtr<ScriptContext> context_;
    CefRefPtr<CefV8Exception> exception_;
    IMPLEMENT_REFCOUNTING(V8ValueImpl);
};

}  // namespace cef_engine
