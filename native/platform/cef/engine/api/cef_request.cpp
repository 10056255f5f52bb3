/*
 * Creates the engine's request, post data and post data element objects, a new one per call.
 */
#include "cef/cef_request.h"

#include "cef/engine/network/RequestImpl.h"

CefRefPtr<CefPostDataElement> CefPostDataElement::Create() { return new cef_engine::PostDataElementImpl; }

CefRefPtr<CefPostData> CefPostData::Create() { return new cef_engine::PostDataImpl; }

CefRefPtr<CefRequest> CefRequest::Create() { return new cef_engine::RequestImpl; }
