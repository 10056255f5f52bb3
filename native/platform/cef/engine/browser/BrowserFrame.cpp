/*
 * Lets any thread use a frame while its loads and scripts run on TID_UI through the browser. Frame
 * and browser hold references to each other until detach() breaks the cycle; after that, such
 * calls are dropped silently.
 */
#include "cef/engine/browser/BrowserFrame.h"

#include "cef/engine/browser/BrowserImpl.h"
#include "cef/engine/runtime/Tasks.h"

namespace cef_engine {

BrowserFrame::BrowserFrame(BrowserImpl* browser, int64 id, CefRefPtr<BrowserFrame> parent, const CefString& name)
    : id_(id), parent_(parent), name_(name), browser_(browser) {}

CefString BrowserFrame::GetURL() {
    MutexLock lock(mutex_);
    return url_;
}

void BrowserFrame::setUrl(const CefString& url) {
    MutexLock lock(mutex_);
    url_ = url;
}

CefRefPtr<CefBrowser> BrowserFrame::GetBrowser() { return browser().get(); }

CefRefPtr<BrowserImpl> BrowserFrame::browser() {
    MutexLock lock(mutex_);
    return browser_;
}

void BrowserFrame::detach() {
    // Declared before the lock and so destroyed after it: if this was the last reference, the
    // browser is destroyed with the mutex released.
    CefRefPtr<BrowserImpl> browser;
    MutexLock lock(mutex_);
    valid_ = false;
    browser.swap(browser_);
}

void BrowserFrame::LoadURL(const CefString& url) {
    CefRefPtr<BrowserImpl> b = browser();
    if (!valid_ || !b) return;
    int64 id = id_;
    // The task holds the browser and the id, not the frame, so a later detach() cannot leave it
    // without a browser.
    runOn(TID_UI, [b, id, url] { b->navigate(id, url, false, CefString()); });
}

void BrowserFrame::LoadString(const CefString& string_val, const CefString& url) {
    CefRefPtr<BrowserImpl> b = browser();
    if (!valid_ || !b) return;
    int64 id = id_;
    runOn(TID_UI, [b, id, string_val, url] { b->navigate(id, url, true, string_val); });
}

void BrowserFrame::ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) {
    CefRefPtr<BrowserImpl> b = browser();
    if (!valid_ || !b) return;
    int64 id = id_;
    // The id decides the route: the main frame's script goes to the view without start_line, a
    // child's to the renderer with it.
    runOn(TID_UI, [b, id, code, script_url, start_line] { b->executeScript(id, code, script_url, start_line); });
}

}  // namespace cef_engine
