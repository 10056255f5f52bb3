// A named message with an argument list, sent between the browser and a renderer process with
// CefBrowser::SendProcessMessage. The message is encoded when it is sent, so the sender may change
// or reuse its object afterwards; a received message is read-only and stays usable after the
// callback. Thread: any, one thread at a time per message.
#pragma once

#include "cef/cef_base.h"
#include "cef/cef_string.h"
#include "cef/cef_values.h"

class CefProcessMessage : public virtual CefBase {
public:
    static CefRefPtr<CefProcessMessage> Create(const CefString& name);

    virtual bool IsValid() = 0;
    virtual bool IsReadOnly() = 0;
    virtual CefRefPtr<CefProcessMessage> Copy() = 0;
    virtual CefString GetName() = 0;
    virtual CefRefPtr<CefListValue> GetArgumentList() = 0;
};
