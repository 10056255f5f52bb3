// What script reports of an exception and of its call stack: the plain data, read from a
// JSCException or from an error's `stack` text, and the engine's CefV8Exception, CefV8StackTrace
// and CefV8StackFrame over it. Lines are 1-based, columns 0-based (the script engine counts them
// from 1).
// Thread: the getters answer on TID_RENDERER only (empty elsewhere); the objects may be released
// on any thread.
#pragma once

#include <string_view>
#include <vector>

#include "cef/cef_v8.h"

typedef struct _JSCException JSCException;

namespace cef_engine {

// A frame of a script stack trace.
struct StackFrameData {
    CefString script;
    CefString function;
    int line = 0;
    int column = 0;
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

// The script URL of the engine's own helper functions, whose frames never show in a stack trace.
extern const char kEngineScriptUrl[];

// The frames of a script stack text, one `function@url:line:column` line each, innermost first, at
// most `limit` (all when negative). Native frames and the engine's own are left out; top-level code
// has no function name, and code run without a name has no place.
std::vector<StackFrameData> parseStackText(std::string_view text, int limit);

// What `exception` tells: "Uncaught " and the thrown value as a string, its place, and the line of
// `source` (the text of the script run as `sourceName` from line `firstLine`, when known) it points
// into. A thrown value that is not an Error carries no place: it is given `sourceName`.
ExceptionData describeException(JSCException* exception, const CefString& sourceName, std::u16string_view source,
                                int firstLine);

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
