// The browser's side of a renderer's URL requests: each is carried out as a Load and reported back
// frame by frame.
// Thread: handleRendererRequestFrame on the renderer's reader thread; the loads on TID_IO.
#pragma once

#include <memory>

#include "cef/engine/wire/Frame.h"

namespace cef_engine {

class RendererHost;

// True for the frames handled here (a renderer's URL requests).
bool isRendererRequestFrame(wire::Kind kind);
void handleRendererRequestFrame(const std::shared_ptr<RendererHost>& host, wire::Frame& frame);
// The renderer ended: its requests are cancelled (handlers get Cancel).
void rendererRequestsGone(const RendererHost* host);
// TID_IO, at network shutdown: every renderer's requests are forgotten (their loads are cancelled
// with all others).
void forgetRendererRequests();

}  // namespace cef_engine
