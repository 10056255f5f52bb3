/*
 * Makes writable copies of process messages and wraps received argument lists as read-only
 * messages.
 */
#include "cef/engine/values/ProcessMessageImpl.h"

#include "cef/engine/values/ValueImpl.h"

namespace cef_engine {

// The arguments are copied too, so changes to the copy leave this message alone.
CefRefPtr<CefProcessMessage> ProcessMessageImpl::Copy() { return new ProcessMessageImpl(name_, args_->Copy(), false); }

CefRefPtr<CefProcessMessage> receivedProcessMessage(const CefString& name, CefRefPtr<CefListValue> args) {
    return new ProcessMessageImpl(name, receivedList(listData(args.get())), true);
}

}  // namespace cef_engine
