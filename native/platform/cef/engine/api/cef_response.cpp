/*
 * Creates the engine's response object, a new one per call.
 */
#include "cef/cef_response.h"

#include "cef/engine/network/ResponseImpl.h"

CefRefPtr<CefResponse> CefResponse::Create() { return new cef_engine::ResponseImpl; }
