// The page's script side in a renderer: script values, native functions and accessors, frame
// contexts, exceptions and stack traces, on JavaScriptCore: one JSCContext per frame context; an
// object value belongs to the context that made it and is refused by every other context.
// Thread: every call on TID_RENDERER. Off that thread factories return null, queries false, 0 or
// "", and mutators false, without touching a script engine. A CefRefPtr to any of these objects
// may be released on any thread. A released context and every value made in it are invalid: each
// operation on them then fails quietly the same way.
#pragma once

#include <vector>

#include "cef/cef_base.h"
#include "cef/cef_browser.h"
#include "cef/cef_string.h"
#include "cef/cef_time.h"

class CefV8Exception;
class CefV8Handler;
class CefV8StackFrame;
class CefV8Value;

enum cef_v8_accesscontrol_t {
    V8_ACCESS_CONTROL_DEFAULT = 0,
    V8_ACCESS_CONTROL_ALL_CAN_READ = 1,
    V8_ACCESS_CONTROL_ALL_CAN_WRITE = 1 << 1,
    V8_ACCESS_CONTROL_PROHIBITS_OVERWRITING = 1 << 2,
};

enum cef_v8_propertyattribute_t {
    V8_PROPERTY_ATTRIBUTE_NONE = 0,
    V8_PROPERTY_ATTRIBUTE_READONLY = 1 << 0,
    V8_PROPERTY_ATTRIBUTE_DONTENUM = 1 << 1,
    V8_PROPERTY_ATTRIBUTE_DONTDELETE = 1 << 2,
};

typedef std::vector<CefRefPtr<CefV8Value>> CefV8ValueList;

// A frame's script context: one per committed document of a frame, released when the frame
// commits the next document, goes away, or its browser closes.
class CefV8Context : public virtual CefBase {
public:
    // The context of the running script or native callback, else the innermost entered one, else
    // null.
    static CefRefPtr<CefV8Context> GetCurrentContext();
    static CefRefPtr<CefV8Context> GetEnteredContext();
    static bool InContext();

    virtual bool IsValid() = 0;
    virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
    virtual CefRefPtr<CefFrame> GetFrame() = 0;
    // The global object (`window`).
    virtual CefRefPtr<CefV8Value> GetGlobal() = 0;
    // Enter/Exit nest; Exit without a matching Enter is false, and so is entering a released context.
    virtual bool Enter() = 0;
    virtual bool Exit() = 0;
    virtual bool IsSame(CefRefPtr<CefV8Context> that) = 0;
    // Runs `code` in this context; false with `exception` set when it throws.
    virtual bool Eval(const CefString& code, CefRefPtr<CefV8Value>& retval,
                      CefRefPtr<CefV8Exception>& exception) = 0;
};

// A native function's implementation, called for every call of a function made by
// CefV8Value::CreateFunction. Returning true with `exception` set makes the call throw an Error
// with that message; true with `retval` set gives that value; true with neither gives undefined;
// false gives undefined and ignores `exception`. `object` is undefined: the receiver of the call is
// not passed.
class CefV8Handler : public virtual CefBase {
public:
    virtual bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
                         CefRefPtr<CefV8Value>& retval, CefString& exception) = 0;
};

// Serves the accessor properties of an object made by CefV8Value::CreateObject. Get false reads
// undefined; Set false refuses the write silently; true with `exception` set throws.
class CefV8Accessor : public virtual CefBase {
public:
    virtual bool Get(const CefString& name, const CefRefPtr<CefV8Value> object, CefRefPtr<CefV8Value>& retval,
                     CefString& exception) = 0;
    virtual bool Set(const CefString& name, const CefRefPtr<CefV8Value> object, const CefRefPtr<CefV8Value> value,
                     CefString& exception) = 0;
};

// An exception thrown by script. Lines are 1-based, positions and columns 0-based.
class CefV8Exception : public virtual CefBase {
public:
    // "Uncaught " followed by the thrown value as a string ("Uncaught Error: boom").
    virtual CefString GetMessage() = 0;
    // The text of the line, only for script the engine ran from its own text (Eval, a child frame's
    // ExecuteJavaScript). Empty for the page's own scripts and a main frame's ExecuteJavaScript:
    // WebKit keeps their text to itself (its `error` event and JavaScriptCore's exceptions tell a
    // script's URL, line and column, never its text), so the client must not count on a line to
    // show; the resource name and line number are there.
    virtual CefString GetSourceLine() = 0;
    virtual CefString GetScriptResourceName() = 0;
    virtual int GetLineNumber() = 0;
    virtual int GetStartPosition() = 0;
    virtual int GetEndPosition() = 0;
    virtual int GetStartColumn() = 0;
    virtual int GetEndColumn() = 0;
};

// A script value. Primitive values (undefined, null, booleans, numbers, strings) may be made
// without a context; objects (plain, arrays, functions, dates) need a current context and belong
// to it.
class CefV8Value : public virtual CefBase {
public:
    typedef cef_v8_accesscontrol_t AccessControl;
    typedef cef_v8_propertyattribute_t PropertyAttribute;

    static CefRefPtr<CefV8Value> CreateUndefined();
    static CefRefPtr<CefV8Value> CreateNull();
    static CefRefPtr<CefV8Value> CreateBool(bool value);
    static CefRefPtr<CefV8Value> CreateInt(int32 value);
    static CefRefPtr<CefV8Value> CreateUInt(uint32 value);
    static CefRefPtr<CefV8Value> CreateDouble(double value);
    static CefRefPtr<CefV8Value> CreateDate(const CefTime& date);
    static CefRefPtr<CefV8Value> CreateString(const CefString& value);
    // A plain object whose accessor properties `accessor` serves (may be null).
    static CefRefPtr<CefV8Value> CreateObject(CefRefPtr<CefV8Accessor> accessor);
    // An array of `length` undefined elements.
    static CefRefPtr<CefV8Value> CreateArray(int length);
    // A function named `name` that calls `handler`; the function keeps the handler alive.
    static CefRefPtr<CefV8Value> CreateFunction(const CefString& name, CefRefPtr<CefV8Handler> handler);

    virtual bool IsValid() = 0;
    virtual bool IsUndefined() = 0;
    virtual bool IsNull() = 0;
    virtual bool IsBool() = 0;
    // A whole number in -2^31 .. 2^31-1 (-0 is not one).
    virtual bool IsInt() = 0;
    // A whole number in 0 .. 2^32-1 (-0 is not one).
    virtual bool IsUInt() = 0;
    // Any number.
    virtual bool IsDouble() = 0;
    virtual bool IsDate() = 0;
    virtual bool IsString() = 0;
    // True for objects, arrays, functions and dates.
    virtual bool IsObject() = 0;
    virtual bool IsArray() = 0;
    virtual bool IsFunction() = 0;
    // Identity for objects; equal value and type for primitives.
    virtual bool IsSame(CefRefPtr<CefV8Value> that) = 0;

    // Wrong-type reads give false, 0 or "" and never convert.
    virtual bool GetBoolValue() = 0;
    // The 32 bits of an IsInt or IsUInt number, read as signed or unsigned; 0 for anything else.
    virtual int32 GetIntValue() = 0;
    virtual uint32 GetUIntValue() = 0;
    virtual double GetDoubleValue() = 0;
    virtual CefTime GetDateValue() = 0;
    virtual CefString GetStringValue() = 0;

    // Objects made by CreateObject, CreateArray or CreateFunction.
    virtual bool IsUserCreated() = 0;
    virtual bool HasException() = 0;
    virtual CefRefPtr<CefV8Exception> GetException() = 0;
    virtual bool ClearException() = 0;
    virtual bool WillRethrowExceptions() = 0;
    virtual bool SetRethrowExceptions(bool rethrow) = 0;

    // Own or inherited, as `in`.
    virtual bool HasValue(const CefString& key) = 0;
    virtual bool HasValue(int index) = 0;
    // True also when absent; false for a don't-delete property.
    virtual bool DeleteValue(const CefString& key) = 0;
    virtual bool DeleteValue(int index) = 0;
    // Undefined when absent; null when a getter threw or the object is invalid.
    virtual CefRefPtr<CefV8Value> GetValue(const CefString& key) = 0;
    virtual CefRefPtr<CefV8Value> GetValue(int index) = 0;
    virtual bool SetValue(const CefString& key, CefRefPtr<CefV8Value> value, PropertyAttribute attribute) = 0;
    // Past the end grows an array; a negative index is refused.
    virtual bool SetValue(int index, CefRefPtr<CefV8Value> value) = 0;
    // Declares an accessor property served by the object's accessor (false when it has none).
    virtual bool SetValue(const CefString& key, AccessControl settings, PropertyAttribute attribute) = 0;
    // Enumerable string keys: integer-like keys in numeric order, then the others as inserted.
    virtual bool GetKeys(std::vector<CefString>& keys) = 0;
    // Only on user-created objects; the data lives as long as the object, at most until its context
    // is released.
    virtual bool SetUserData(CefRefPtr<CefBase> user_data) = 0;
    virtual CefRefPtr<CefBase> GetUserData() = 0;

    virtual int GetArrayLength() = 0;

    // "" for an anonymous function.
    virtual CefString GetFunctionName() = 0;
    virtual CefRefPtr<CefV8Handler> GetFunctionHandler() = 0;
    // Calls the function in its own context (entering it); a null `object` calls with the global
    // object as `this`. When it throws: null, and HasException/GetException tell.
    virtual CefRefPtr<CefV8Value> ExecuteFunction(CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments) = 0;
    virtual CefRefPtr<CefV8Value> ExecuteFunctionWithContext(CefRefPtr<CefV8Context> context,
                                                             CefRefPtr<CefV8Value> object,
                                                             const CefV8ValueList& arguments) = 0;
};

// The script's call stack, as the script engine writes an error's `stack`. Frame 0 is the innermost;
// the engine's own frames and native functions are left out.
class CefV8StackTrace : public virtual CefBase {
public:
    // The current stack of the running script, at most `frame_limit` frames; null outside script.
    static CefRefPtr<CefV8StackTrace> GetCurrent(int frame_limit);

    virtual bool IsValid() = 0;
    virtual int GetFrameCount() = 0;
    virtual CefRefPtr<CefV8StackFrame> GetFrame(int index) = 0;
};

class CefV8StackFrame : public virtual CefBase {
public:
    virtual bool IsValid() = 0;
    virtual CefString GetScriptName() = 0;
    virtual CefString GetScriptNameOrSourceURL() = 0;
    // "" for top-level code and anonymous functions.
    virtual CefString GetFunctionName() = 0;
    virtual int GetLineNumber() = 0;
    virtual int GetColumn() = 0;
    virtual bool IsEval() = 0;
    virtual bool IsConstructor() = 0;
};
