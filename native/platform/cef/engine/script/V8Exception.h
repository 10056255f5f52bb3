// What script reports of an exception and of its call stack: the plain data, and the engine's
// CefV8Exception, CefV8StackTrace and CefV8StackFrame over it. Lines are 1-based; the script
// engine keeps no columns, so a statement is taken to run from its line's first non-blank
// character to the line's end, and stack frames have column 0.
// Thread: the getters answer on TID_RENDERER only (empty elsewhere); the objects may be released
// on any thread.
#pragma once

#include <vector>

#include "cef/cef_v8.h"

namespace cef_engine {

// A frame of a script stack trace.
struct StackFrameData {
    CefString script;
    CefString function;
    int line = 0;
};

// What an uncaught exception reports.
struct ExceptionData {
    CefString message;
    CefString sourceLine;
    CefString resourceName;
    int line = 0;
    int startPosition = 0;
    int endPosition = 0;
    int startColumn = 0;
    int endColumn = 0;
};

class V8ExceptionImpl : public CefV8Exception {
public:
    explicit V8ExceptionImpl(ExceptionData data) : data_(std::move(data)) {}
    CefString GetMessage() override;
    CefString GetSourceLine() override;
    CefString GetScriptResourceName() override;
    int GetLineNumber() override;
    int GetStartPosition() override;
    int GetEndPosition() override;
    int GetStartColumn() override;
    int GetEndColumn() override;

private:
    const ExceptionData data_;
    IMPLEMENT_REFCOUNTING(V8ExceptionImpl);
};

class V8StackTraceImpl : public CefV8StackTrace {
public:
    explicit V8StackTraceImpl(std::vector<StackFrameData> frames) : frames_(std::move(frames)) {}
    bool IsValid() override;
    int GetFrameCount() override;
    CefRefPtr<CefV8StackFrame> GetFrame(int index) override;

private:
    const std::vector<StackFrameData> frames_;
    IMPLEMENT_REFCOUNTING(V8StackTraceImpl);
};

class V8StackFrameImpl : public CefV8StackFrame {
public:
    explicit V8StackFrameImpl(StackFrameData data) : data_(std::move(data)) {}
    bool IsValid() override;
    CefString GetScriptName() override;
    CefString GetScriptNameOrSourceURL() override;
    CefString GetFunctionName() override;
    int GetLineNumber() override;
    int GetColumn() override;
    bool IsEval() override;
    bool IsConstructor() override;

private:
    const StackFrameData data_;
    IMPLEMENT_REFCOUNTING(V8StackFrameImpl);
};

}  // namespace cef_engine
