// A process message: a name and an argument list. The sender's message stays writable (it is
// encoded when sent); a received one is read-only, down to every view of its arguments.
// Thread: one thread at a time per message.
#pragma once

#include "cef/cef_process_message.h"

namespace cef_engine {

class ProcessMessageImpl : public CefProcessMessage {
public:
    ProcessMessageImpl(const CefString& name, CefRefPtr<CefListValue> args, bool readOnly)
        : name_(name), args_(args), readOnly_(readOnly) {}

    bool IsValid() override { return true; }
    bool IsReadOnly() override { return readOnly_; }
    CefRefPtr<CefProcessMessage> Copy() override;
    CefString GetName() override { return name_; }
    CefRefPtr<CefListValue> GetArgumentList() override { return args_; }

private:
    CefString name_;
    CefRefPtr<CefListValue> args_;
    bool readOnly_;
    IMPLEMENT_REFCOUNTING(ProcessMessageImpl);
};

// A message as it arrives from the other process: `args` is a list of a decoded frame, which
// nothing changes any more, so the message shares its tree (read-only) instead of copying it.
CefRefPtr<CefProcessMessage> receivedProcessMessage(const CefString& name, CefRefPtr<CefListValue> args);

}  // namespace cef_engine
