#pragma once
// The page's console goes to the log, and the engine prints nothing itself. A line with a source
// is a record of the script's file (component = the file's base name, field "line"): ERROR "JsError"
// when the text holds "Error" (letter case counts), else INFO "JsConsole"; a line without a source
// is INFO "JSMessage" of the component "JSUnknown" with the line number as the record's line. The
// text is the record's comment.
// Thread: the engine's UI thread.

#include "platform/cef/cef_display_handler.h"

namespace Vorlyn {

class DisplayHandler : public CefDisplayHandler {
public:
    // True in every case.
    bool OnConsoleMessage(CefRefPtr<CefBrowser> browser, const CefString& message, const CefString& source,
                          int line) override;

private:
    IMPLEMENT_REFCOUNTING(DisplayHandler);
};

}  // namespace Vorlyn
