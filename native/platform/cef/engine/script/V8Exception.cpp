/*
 * Reads a JSCException or an error's stack text into plain structs and serves them through CEF's
 * getters. parseStackText walks the stack line by line, while describeException reads the
 * exception and cuts its source line out of the given text; both turn the script engine's 1-based
 * columns into 0-based ones. The objects hold that data as const, and their getters give it on the
 * script thread only, answering elsewhere with empty, zero, false or null.
 */
#include "cef/engine/script/V8Exception.h"

#include <jsc/jsc.h>

#include <cstdlib>

#include "cef/engine/script/ScriptThread.h"

namespace cef_engine {

const char kEngineScriptUrl[] = "tarsek-engine:script";

namespace {

// Gives 0 for empty text, a non-digit or too large a number. The limit is tested before each
// multiplication, so the largest result is 100000000 * 10 + 9 = 1000000009, which fits an int.
int toInt(std::string_view digits) {
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9' || value > 100000000) return 0;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The `n`-th line of `text` (1-based), without its line end.
std::u16string_view lineOf(std::u16string_view text, int n) {
    size_t start = 0;
    for (int i = 1; i < n; ++i) {
        size_t end = text.find(u'\n', start);
        if (end == std::u16string_view::npos) return {};
        start = end + 1;
    }
    size_t end = text.find(u'\n', start);
    std::u16string_view line = text.substr(start, end == std::u16string_view::npos ? text.size() - start : end - start);
    // The search stops at the LF, so the CR of a CRLF pair is cut here; the end column would count
    // it otherwise.
    if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
    return line;
}

}  // namespace

std::vector<StackFrameData> parseStackText(std::string_view text, int limit) {
    std::vector<StackFrameData> frames;
    while (!text.empty() && (limit < 0 || static_cast<int>(frames.size()) < limit)) {
        size_t end = text.find('\n');
        std::string_view entry = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        size_t at = entry.find('@');
        if (at == std::string_view::npos) continue;
        std::string_view function = entry.substr(0, at), place = entry.substr(at + 1);
        if (place == "[native code]") continue;
        StackFrameData f;
        if (function != "global code" && function != "eval code" && function != "module code")
            f.function = std::string(function);
        // url:line:column, the url itself holding colons; code run without a name has no place.
        size_t c2 = place.rfind(':');
        // With c2 at 0, c2 - 1 would wrap round to npos and rfind would find the same colon again.
        size_t c1 = c2 == std::string_view::npos || c2 == 0 ? std::string_view::npos : place.rfind(':', c2 - 1);
        if (c1 != std::string_view::npos) {
            std::string_view url = place.substr(0, c1);
            if (url == kEngineScriptUrl) continue;
            f.script = std::string(url);
            f.line = toInt(place.substr(c1 + 1, c2 - c1 - 1));
            int column = toInt(place.substr(c2 + 1));
            f.column = column > 0 ? column - 1 : 0;
        } else if (!place.empty()) {
            f.script = std::string(place);
        }
        frames.push_back(f);
    }
    return frames;
}

ExceptionData describeException(JSCException* exception, const CefString& sourceName, std::u16string_view source,
                                int firstLine) {
    ExceptionData d;
    char* text = jsc_exception_to_string(exception);
    d.message = std::string("Uncaught ") + (text ? text : "");
    g_free(text);
    const char* uri = jsc_exception_get_source_uri(exception);
    d.line = static_cast<int>(jsc_exception_get_line_number(exception));
    int column = static_cast<int>(jsc_exception_get_column_number(exception));
    d.resourceName = uri ? CefString(uri) : sourceName;
    // A thrown value with neither an error name nor a line takes the running script's name, even
    // if the engine gave a URI.
    if (!jsc_exception_get_name(exception) && d.line == 0) d.resourceName = sourceName;
    d.startColumn = column > 0 ? column - 1 : 0;
    d.endColumn = d.startColumn + 1;
    // `source` is the text of `sourceName` alone, so an exception placed in another script keeps
    // an empty source line and a one-column range.
    if (d.line >= 1 && d.resourceName == sourceName && !source.empty()) {
        std::u16string_view line = lineOf(source, d.line - (firstLine > 1 ? firstLine - 1 : 0));
        d.sourceLine = std::u16string(line);
        d.endColumn = static_cast<int>(line.size());
        if (d.startColumn > d.endColumn) d.startColumn = d.endColumn;
        size_t offset = static_cast<size_t>(line.data() - source.data());
        // Positions count UTF-16 units from the start of `source`: a line of 7 units at offset 3
        // with start column 0 gives 3 and 10.
        d.startPosition = static_cast<int>(offset) + d.startColumn;
        d.endPosition = static_cast<int>(offset) + d.endColumn;
    }
    return d;
}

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

// Each call makes a new object with its own copy of the frame, so a frame can outlive its trace.
CefRefPtr<CefV8StackFrame> V8StackTraceImpl::GetFrame(int index) {
    if (!onScriptThread() || index < 0 || index >= static_cast<int>(frames_.size())) return nullptr;
    return new V8StackFrameImpl(frames_[static_cast<size_t>(index)]);
}

bool V8StackFrameImpl::IsValid() { return onScriptThread(); }
CefString V8StackFrameImpl::GetScriptName() { return onScriptThread() ? data_.script : CefString(); }
CefString V8StackFrameImpl::GetScriptNameOrSourceURL() { return GetScriptName(); }
CefString V8StackFrameImpl::GetFunctionName() { return onScriptThread() ? data_.function : CefString(); }
int V8StackFrameImpl::GetLineNumber() { return onScriptThread() ? data_.line : 0; }
int V8StackFrameImpl::GetColumn() { return onScriptThread() ? data_.column : 0; }
bool V8StackFrameImpl::IsEval() { return false; }
bool V8StackFrameImpl::IsConstructor() { return false; }

}  // namespace cef_engine
