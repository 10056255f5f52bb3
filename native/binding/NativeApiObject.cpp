/*
 * Gives a module its default behaviour: start-up reports success, a released context needs no
 * work, and shutdown goes through the virtual reset, so overriding reset alone covers it.
 */
#include "binding/NativeApiObject.h"

namespace Vorlyn {
namespace Api {

NativeApiObject::NativeApiObject(const CefString& name) : m_name(name) {}

NativeApiObject::~NativeApiObject() = default;

void NativeApiObject::onContextReleased(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefV8Context>) {}

bool NativeApiObject::init() { return true; }

void NativeApiObject::shutdown() { reset(); }

void NativeApiObject::reset() {}

}  // namespace Api
}  // namespace Vorlyn
