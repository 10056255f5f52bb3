/*
 * Implements the process message as one class for both directions. Create gives the sender a
 * writable message with a fresh argument list, while receivedProcessMessage wraps an existing list
 * as a read-only message.
 */
#include "platform/cef/cef_process_message.h"

#include "platform/cef/engine/Engine.h"
#include "platform/cef/engine/ValueCodec.h"

namespace {

class ProcessMessageImpl : public CefProcessMessage {
public:
    ProcessMessageImpl(const CefString& name, CefRefPtr<CefListValue> args, bool readOnly)
        : name_(name), args_(args), readOnly_(readOnly) {}
    bool IsValid() override { return true; }
    bool IsReadOnly() override { return readOnly_; }
    // The list is copied too, and the result is writable even when this message is read-only.
    CefRefPtr<CefProcessMessage> Copy() override { return new ProcessMessageImpl(name_, args_->Copy(), false); }
    CefString GetName() override { return name_; }
    CefRefPtr<CefListValue> GetArgumentList() override { return args_; }

private:
    CefString name_;
    CefRefPtr<CefListValue> args_;
    bool readOnly_;
    IMPLEMENT_REFCOUNTING(ProcessMessageImpl);
};

}  // namespace

CefRefPtr<CefProcessMessage> CefProcessMessage::Create(const CefString& name) {
    return new ProcessMessageImpl(name, CefListValue::Create(), false);
}

namespace cef_engine {

CefRefPtr<CefProcessMessage> receivedProcessMessage(const CefString& name, CefRefPtr<CefListValue> args) {
    // GetArgumentList hands out the list itself, so the message's own flag alone would not protect
    // it.
    setReadOnly(args.get());
    return new ProcessMessageImpl(name, args, true);
}

}  // namespace cef_engine
