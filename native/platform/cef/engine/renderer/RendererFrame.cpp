#include "cef/engine/renderer/RendererFrame.h"

#include "cef/engine/renderer/RendererBrowser.h"
#include "cef/engine/renderer/RendererProcess.h"

namespace cef_engine {

RendererFrame::RendererFrame(RendererBrowser* browser, int64 id, RendererFrame* parent, CefString name)
    : id_(id), name_(std::move(name)), browser_(browser), parent_(parent) {}

bool RendererFrame::IsValid() { return browser() != nullptr; }

CefString RendererFrame::GetURL() {
    MutexLock lock(mutex_);
    return url_;
}

void RendererFrame::setUrl(const CefString& url) {
    MutexLock lock(mutex_);
    url_ = url;
}

CefRefPtr<CefBrowser> RendererFrame::GetBrowser() { return browser(); }

RendererBrowser* RendererFrame::browser() const {
    MutexLock lock(mutex_);
    return browser_.get();
}

void RendererFrame::detach() {
    CefRefPtr<RendererBrowser> browser;
    {
        MutexLock lock(mutex_);
        browser.swap(browser_);
    }
    settled = nullptr;
}

void RendererFrame::settle() {
    std::function<void()> done = std::move(settled);
    settled = nullptr;
    if (done) done();
}

void RendererFrame::LoadURL(const CefString& url) {
    if (RendererProcess* process = RendererProcess::current()) process->navigate(this, url, NAVIGATION_OTHER);
}

void RendererFrame::LoadString(const CefString& string_val, const CefString& url) {
    if (RendererProcess* process = RendererProcess::current()) process->loadString(this, string_val, url);
}

void RendererFrame::ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) {
    if (RendererProcess* process = RendererProcess::current()) process->executeScript(this, code, script_url, start_line);
}

}  // namespace cef_engine
