/*
 * Keeps one browser's main frame and children under a mutex, so that lookups from other threads
 * work on counted copies while the renderer thread adds and removes frames. A child comes through
 * child() and goes through removeChild(); destroy() empties the set for good. Frames are detached
 * after the lock is released, because that runs client code.
 */
#include "cef/engine/renderer/RendererBrowser.h"

#include "cef/engine/renderer/RendererProcess.h"
#include "cef/engine/wire/Messages.h"

namespace cef_engine {

// Browser and main frame hold references to each other; destroy() has to run to break that cycle.
RendererBrowser::RendererBrowser(int id, int64 mainFrameId, int64 pageId) : id_(id), pageId_(pageId) {
    frame_ = new RendererFrame(this, mainFrameId);
}

CefRefPtr<CefFrame> RendererBrowser::GetMainFrame() { return frame().get(); }

CefRefPtr<RendererFrame> RendererBrowser::frame() const {
    MutexLock lock(mutex_);
    return frame_;
}

CefRefPtr<CefFrame> RendererBrowser::GetFrame(int64 identifier) {
    for (const CefRefPtr<RendererFrame>& f : frames())
        if (f->GetIdentifier() == identifier) return f.get();
    return nullptr;
}

CefRefPtr<CefFrame> RendererBrowser::GetFrame(const CefString& name) {
    std::vector<CefRefPtr<RendererFrame>> all = frames();
    // An empty name means the main frame, or null once destroyed; of children sharing a name, the
    // first made wins.
    if (name.empty()) return all.empty() ? nullptr : all.front().get();
    for (const CefRefPtr<RendererFrame>& f : all)
        if (!f->IsMain() && f->GetName() == name) return f.get();
    return nullptr;
}

void RendererBrowser::GetFrameIdentifiers(std::vector<int64>& identifiers) {
    for (const CefRefPtr<RendererFrame>& f : frames()) identifiers.push_back(f->GetIdentifier());
}

std::vector<CefRefPtr<RendererFrame>> RendererBrowser::frames() const {
    MutexLock lock(mutex_);
    std::vector<CefRefPtr<RendererFrame>> all;
    if (frame_) all.push_back(frame_);
    all.insert(all.end(), children_.begin(), children_.end());
    return all;
}

CefRefPtr<RendererFrame> RendererBrowser::child(int64 id, const CefString& name, bool* made) {
    *made = false;
    MutexLock lock(mutex_);
    // No child is made after destroy(). A known id gives back its frame with `made` false and
    // `name` unused, so the caller announces it once.
    if (!frame_) return nullptr;
    for (const CefRefPtr<RendererFrame>& c : children_)
        if (c->GetIdentifier() == id) return c;
    *made = true;
    children_.push_back(new RendererFrame(this, id, frame_.get(), name));
    return children_.back();
}

bool RendererBrowser::removeChild(int64 id) {
    CefRefPtr<RendererFrame> gone;
    {
        MutexLock lock(mutex_);
        for (auto it = children_.begin(); it != children_.end(); ++it) {
            if ((*it)->GetIdentifier() != id) continue;
            gone = *it;
            children_.erase(it);
            break;
        }
    }
    // Outside the lock: the release runs the client's OnContextReleased.
    if (gone) gone->detach();
    return gone != nullptr;
}

bool RendererBrowser::SendProcessMessage(CefProcessId target_process, CefRefPtr<CefProcessMessage> message) {
    RendererProcess* process = RendererProcess::current();
    if (target_process != PID_BROWSER || !message || !message->IsValid() || destroyed_ || !process) return false;
    return process->send(wire::ProcessMessage{id_, message->GetName(), message->GetArgumentList()});
}

void RendererBrowser::destroy() {
    // Set first, so messages sent from OnContextReleased below are refused. The copy is needed
    // because the members are emptied before detaching: with children A then B it holds main, A,
    // B, and the loop detaches B, A, main.
    destroyed_ = true;
    std::vector<CefRefPtr<RendererFrame>> all = frames();
    {
        MutexLock lock(mutex_);
        children_.clear();
        frame_ = nullptr;
    }
    // Children first, so that the main frame's context goes last.
    for (auto it = all.rbegin(); it != all.rend(); ++it) (*it)->detach();
}

}  // namespace cef_engine
