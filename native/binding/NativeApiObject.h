#pragma once
// A module of the page's native API: a native object made once per renderer process that builds
// its own script object for every trusted context it is bound into. "Native" lists each module
// under its page name. The binding manager makes, initialises, binds, tells and shuts down the
// modules; a module only answers.
// Thread: the renderer thread (TID_RENDERER); only the reference count is atomic.

#include "platform/cef/cef_browser.h"
#include "platform/cef/cef_v8.h"

namespace Vorlyn {
namespace Api {

// How "Native", its modules and the objects nested in them are set: the page can neither replace
// nor delete them (read-only and not configurable), so a page's script cannot slip a fake native
// API under the code that uses the real one.
constexpr CefV8Value::PropertyAttribute kFixedProperty =
    static_cast<CefV8Value::PropertyAttribute>(V8_PROPERTY_ATTRIBUTE_READONLY | V8_PROPERTY_ATTRIBUTE_DONTDELETE);

class NativeApiObject : public virtual CefBase {
public:
    // Page names must be distinct: a later module of a name would replace an earlier one on "Native".
    explicit NativeApiObject(const CefString& name);
    ~NativeApiObject() override;

    // The module's script object for `context`, which is entered; null leaves the module out of that
    // context's "Native". A module may build a new object each time or hand out one it keeps.
    virtual CefRefPtr<CefV8Value> createJSObject(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                                 CefRefPtr<CefV8Context> context) = 0;
    // A trusted context is going away; a module that keeps something per context drops it here.
    virtual void onContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                   CefRefPtr<CefV8Context> context);
    // One-time start-up once every module exists. The result is not looked at: a module that fails
    // stays registered and is bound like the others.
    virtual bool init();
    // The renderer is letting the modules go; by default the module resets.
    virtual void shutdown();
    virtual void reset();

    const CefString& getName() const { return m_name; }

private:
    const CefString m_name;

    IMPLEMENT_REFCOUNTING(NativeApiObject);
};

}  // namespace Api
}  // namespace Vorlyn
