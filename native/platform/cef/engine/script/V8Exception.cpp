#include "cef/engine/script/V8Exception.h"

#include "cef/engine/script/ScriptThread.h"

namespace cef_engine {

CefString V8ExceptionImpl::GetMessage() { return onScriptThread() ? data_.message : CefString(); }
CefString V8ExceptionImpl::GetSourceLine() { return onScriptThread() ? data_.sourceLine : CefString(); }
CefString V8ExceptionImpl::GetScriptResourceName() { return onScriptThread() ? data_.resourceName : CefString(); }
int V8ExceptionImpl::GetLineNumber() { return onScriptThread() ? data_.line : 0; }
int V8ExceptionImpl::GetStartPosition() { return onScriptThread() ? data_.startPosition : 0; }
int V8ExceptionImpl::GetEndPosition() { return onScriptThread() ? data_.endPosition : 0; }
int V8ExceptionImpl::GetStartColumn() { return onScriptThread() ? data_.startColumn : 0; }
int V8ExceptionImpl::GetEndColumn() { return onScriptThread() ? data_.endColumn : 0; }

bool V8StackTraceImpl::IsValid() { return onScriptThread(); }
int V8StackTraceImpl::GetFrameCount() { return onScriptThread() ? static_cast<int>(frames_.size()) : 0; }

CefRefPtr<CefV8StackFrame> V8StackTraceImpl::GetFrame(int index) {
    if (!onScriptThread() || index < 0 || index >= static_cast<int>(frames_.size())) return nullptr;
    return new V8StackFrameImpl(frames_[static_cast<size_t>(index)]);
}

bool V8StackFrameImpl::IsValid() { return onScriptThread(); }
CefString V8StackFrameImpl::GetScriptName() { return onScriptThread() ? data_.script : CefString(); }
CefString V8StackFrameImpl::GetScriptNameOrSourceURL() { return GetScriptName(); }
CefString V8StackFrameImpl::GetFunctionName() { return onScriptThread() ? data_.function : CefString(); }
int V8StackFrameImpl::GetLineNumber() { return onScriptThread() ? data_.line : 0; }
// The engine keeps no columns for stack frames.
int V8StackFrameImpl::GetColumn() { return 0; }
bool V8StackFrameImpl::IsEval() { return false; }
bool V8StackFrameImpl::IsConstructor() { return false; }

}  // namespace cef_engine
