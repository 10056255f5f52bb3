/*
 * Creates process messages, each starting with a newly created argument list.
 */
#include "cef/cef_process_message.h"

#include "cef/engine/values/ProcessMessageImpl.h"

CefRefPtr<CefProcessMessage> CefProcessMessage::Create(const CefString& name) {
    return new cef_engine::ProcessMessageImpl(name, CefListValue::Create(), false);
}
