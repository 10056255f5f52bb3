/*
 * Turns what a page asks for into messages to the browser process or calls on RendererProcess.
 * Functions that take a frame first pass it through usableFrame and fall back to doing nothing, or
 * to an empty result, when it gives null. Console lines, popups, titles and cookie writes are sent
 * without waiting, while dialogs and cookie reads go through ask and return what it brought. Child
 * frames are kept in their browser's children list, and the browser process is told of each one
 * added or removed.
 */
#include "cef/engine/renderer/RendererServices.h"

#include "cef/engine/renderer/RendererProcess.h"

namespace cef_engine {
namespace {

// The frame a service may act on: valid, of the running renderer, asked on its thread.
RendererFrame* usableFrame(CefRefPtr<CefFrame> frame) {
    // Once this passes, RendererProcess::current() is not null, which is why the callers use it
    // without a check of their own.
    if (!RendererProcess::current() || !frame || !frame->IsValid() || !CefCurrentlyOn(TID_RENDERER)) return nullptr;
    return static_cast<RendererFrame*>(frame.get());
}

int browserIdOf(RendererFrame* frame) { return frame->browser()->GetIdentifier(); }

}  // namespace

void rendererConsoleMessage(CefRefPtr<CefFrame> frame, const CefString& message, const CefString& source, int line) {
    RendererFrame* f = usableFrame(frame);
    if (f) RendererProcess::current()->send(wire::Console{browserIdOf(f), message, source, line});
}

bool rendererRunDialog(CefRefPtr<CefFrame> frame, JSDialogType type, const CefString& message,
                       const CefString& defaultText, CefString* input) {
    RendererFrame* f = usableFrame(frame);
    // Cleared before the first return, so the caller does not read an old text as the user's input
    // when the dialog could not be shown.
    if (input) input->clear();
    if (!f) return false;
    RendererProcess* process = RendererProcess::current();
    // Taken before the message is built, because the message and ask must carry the same number.
    int req = process->newRequestId();
    return process->ask(wire::Dialog{browserIdOf(f), req, type, f->GetURL(), message, defaultText}, req, input);
}

void rendererOpenWindow(CefRefPtr<CefFrame> frame, const CefString& url, const CefString& target) {
    RendererFrame* f = usableFrame(frame);
    if (f) RendererProcess::current()->send(wire::Popup{browserIdOf(f), f->GetIdentifier(), url, target});
}

void rendererRequestQuota(CefRefPtr<CefFrame> frame, int64 size, std::function<void(bool)> done) {
    RendererFrame* f = usableFrame(frame);
    // The callback moves on with the request; for an unusable frame it is dropped without being
    // called.
    if (f) RendererProcess::current()->requestQuota(f, size, std::move(done));
}

void rendererNavigate(CefRefPtr<CefFrame> frame, const CefString& url, NavigationType type) {
    RendererFrame* f = usableFrame(frame);
    if (f) RendererProcess::current()->navigate(f, url, type);
}

void rendererSetTitle(CefRefPtr<CefBrowser> browser, const CefString& title) {
    RendererProcess* process = RendererProcess::current();
    // There is no frame to hand to usableFrame here, so the process, the browser and the thread
    // are checked one by one.
    if (!process || !browser || !CefCurrentlyOn(TID_RENDERER)) return;
    process->send(wire::Title{browser->GetIdentifier(), title});
}

void rendererSetBeforeUnloadMessage(CefRefPtr<CefFrame> frame, const CefString& message) {
    RendererFrame* f = usableFrame(frame);
    // Only stored on the frame; nothing is sent to the browser process.
    if (f) f->beforeUnloadMessage = message;
}

CefString rendererCookies(CefRefPtr<CefFrame> frame) {
    RendererFrame* f = usableFrame(frame);
    if (!f) return CefString();
    RendererProcess* process = RendererProcess::current();
    int req = process->newRequestId();
    CefString cookies;
    // The result of ask is not looked at: cookies starts empty and stays so unless ask writes to
    // it.
    process->ask(wire::CookieRequest{browserIdOf(f), req, f->GetURL()}, req, &cookies);
    return cookies;
}

void rendererSetCookie(CefRefPtr<CefFrame> frame, const CefString& line) {
    RendererFrame* f = usableFrame(frame);
    if (f) RendererProcess::current()->send(wire::CookieSet{browserIdOf(f), f->GetURL(), line});
}

CefRefPtr<CefRenderProcessHandler> rendererProcessHandler() {
    RendererProcess* process = RendererProcess::current();
    return process ? process->handler() : nullptr;
}

CefRefPtr<CefFrame> rendererAddChildFrame(CefRefPtr<CefFrame> parent, const CefString& name) {
    RendererFrame* p = usableFrame(parent);
    if (!p) return nullptr;
    RendererProcess* process = RendererProcess::current();
    CefRefPtr<RendererFrame> child = new RendererFrame(p->browser(), process->newChildFrameId(), p, name);
    // In the list before the browser process hears of it, so the child can already be found here
    // when anything about it comes back.
    p->browser()->children.push_back(child);
    // Announced before any load of it, so the browser knows the frame its loads name.
    process->send(wire::FrameCreated{browserIdOf(p), child->GetIdentifier(), p->GetIdentifier(), name});
    return child.get();
}

std::vector<CefRefPtr<CefFrame>> rendererChildFrames(CefRefPtr<CefFrame> parent) {
    std::vector<CefRefPtr<CefFrame>> out;
    RendererFrame* p = usableFrame(parent);
    if (!p) return out;
    // The list is flat and holds the frames of all depths, so the parent is compared. If the main
    // frame has child A and A has child B, asking for the main frame's children gives A alone.
    for (const auto& c : p->browser()->children)
        if (c->GetParent().get() == parent.get()) out.push_back(c.get());
    return out;
}

void rendererRemoveFrame(CefRefPtr<CefFrame> frame) {
    RendererFrame* f = usableFrame(frame);
    // The main frame is not removed this way; it goes with its browser.
    if (!f || f->IsMain()) return;
    auto& children = f->browser()->children;
    for (auto it = children.begin(); it != children.end(); ++it) {
        if (it->get() == f) {
            // Holds the frame past the erase, since it is detached only after it has left the
            // list. The message goes first, while the frame still has its browser and identifier
            // to name.
            CefRefPtr<RendererFrame> keep = *it;
            RendererProcess::current()->send(wire::FrameRemoved{browserIdOf(f), f->GetIdentifier()});
            children.erase(it);
            keep->detach();
            // The erase has made the iterator invalid, so the loop must not go on.
            return;
        }
    }
}

void rendererLoadChildFrame(CefRefPtr<CefFrame> frame, const CefString& url, std::function<void()> settled) {
    RendererFrame* f = usableFrame(frame);
    if (!f) {
        // Called at once, so a caller that waits for the child to settle is not left hanging.
        if (settled) settled();
        return;
    }
    RendererProcess::current()->loadChildFrame(f, url, std::move(settled));
}

}  // namespace cef_engine
