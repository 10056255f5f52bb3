#include "bridge/NativeBindingManager.h"

#include "Util/src/LogStream.h"
#include "platform/cef/cef_task.h"

namespace Vorlyn {
namespace Api {

NativeBindingManager::NativeBindingManager() = default;

void NativeBindingManager::OnWebKitInitialized() {
    VORLYN_LOG(Logging::Info, "NativeBindingManager").setEventName(QStringLiteral("webKitInitialized"));
}

void NativeBindingManager::OnContextCreated(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefV8Context>) {
    if (!CefCurrentlyOn(TID_RENDERER))
        VORLYN_LOG(Logging::Error, "NativeBindingManager").setEventName(QStringLiteral("onContextCreatedWrongThread"));
}

void NativeBindingManager::OnContextReleased(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefV8Context>) {
    if (!CefCurrentlyOn(TID_RENDERER))
        VORLYN_LOG(Logging::Error, "NativeBindingManager").setEventName(QStringLiteral("onContextReleasedWrongThread"));
}

}  // namespace Api
}  // namespace Vorlyn
