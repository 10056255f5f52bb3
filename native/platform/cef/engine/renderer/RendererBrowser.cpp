#include "cef/engine/renderer/RendererBrowser.h"

#include "cef/engine/renderer/RendererProcess.h"
#include "cef/engine/wire/Messages.h"

namespace cef_engine {

RendererBrowser::RendererBrowser(int id, int64 mainFrameId) : id_(id) {
    frame_ = new RendererFrame(this, mainFrameId);
}

bool RendererBrowser::IsLoading() { return frame_ && frame_->pendingNav != 0; }

CefRefPtr<CefFrame> RendererBrowser::GetFrame(int64 identifier) {
    for (RendererFrame* f : frames())
        if (f->GetIdentifier() == identifier) return f;
    return nullptr;
}

CefRefPtr<CefFrame> RendererBrowser::GetFrame(const CefString& name) {
    if (frame_ && name.empty()) return frame_.get();
    for (RendererFrame* f : frames())
        if (!f->IsMain() && f->GetName() == name) return f;
    return nullptr;
}

void RendererBrowser::GetFrameIdentifiers(std::vector<int64>& identifiers) {
    for (RendererFrame* f : frames()) identifiers.push_back(f->GetIdentifier());
}

std::vector<RendererFrame*> RendererBrowser::frames() const {
    std::vector<RendererFrame*> all;
    if (frame_) all.push_back(frame_.get());
    for (const auto& c : children) all.push_back(c.get());
    return all;
}

bool RendererBrowser::SendProcessMessage(CefProcessId target_process, CefRefPtr<CefProcessMessage> message) {
    RendererProcess* process = RendererProcess::current();
    if (target_process != PID_BROWSER || !message || !message->IsValid() || destroyed_ || !process) return false;
    return process->send(wire::ProcessMessage{id_, message->GetName(), message->GetArgumentList()});
}

void RendererBrowser::destroy() {
    destroyed_ = true;
    for (auto& c : children) c->detach();
    children.clear();
    if (frame_) frame_->detach();
    frame_ = nullptr;
}

}  // namespace cef_engine
