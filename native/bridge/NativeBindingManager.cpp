/*
 * Decides which script contexts receive the native API and keeps track of them. Start-up fills
 * m_root and m_modules; a created context passes the thread test, then the trust test, and
 * bindContext records it in m_bindings under its frame's identifier. A release runs the same path
 * backwards through cleanUpContext. UnregisterModules empties the root and the module list, after
 * which no further context can be bound.
 */
#include "bridge/NativeBindingManager.h"

#include <QRegularExpression>

#include <array>

#include "Util/src/Globalization.h"
#include "Util/src/LogStream.h"
#include "ipc/TextConversion.h"
#include "binding/V8ContextScope.h"
#include "platform/cef/cef_task.h"

namespace Vorlyn {
namespace Api {

namespace {

// The web application, then the sign-in pages. Every host label before the store's name has two
// characters or more; only the web application may name a port.
const std::array<QRegularExpression, 2>& trustedUrlPatterns() {
    // Built on the first call and kept, so the expressions are not assembled again for each
    // context.
    static const std::array<QRegularExpression, 2> patterns = [] {
        const QString host = QStringLiteral("https://([a-z][-a-z0-9]+[.])*") +
                             QRegularExpression::escape(QString::fromWCharArray(Globalization::kStoreDomainName)) +
                             QStringLiteral("[.](com|co[.]uk|de|fr|it|es|co[.]jp)");
        // Anchoring makes the pattern cover the whole URL. Without it, a URL that merely contains
        // a matching address further along would pass.
        const auto whole = [](const QString& pattern) {
            return QRegularExpression(QRegularExpression::anchoredPattern(pattern),
                                      QRegularExpression::CaseInsensitiveOption);
        };
        return std::array<QRegularExpression, 2>{
            whole(host + QStringLiteral("(:[0-9]+){0,1}/gp/tonvik/cloud/mp3/webapp.*$")),
            whole(host + QStringLiteral("/ap/.*$")),
        };
    }();
    return patterns;
}

QString urlOf(CefRefPtr<CefFrame> frame) { return frame ? toQString(frame->GetURL()) : QString(); }

}  // namespace

NativeBindingManager::NativeBindingManager(ExternalDesktopServicesSource desktopServices)
    : NativeBindingManager(nativeApiModules(std::move(desktopServices))) {}

NativeBindingManager::NativeBindingManager(std::vector<NativeApiModuleFactory> factories)
    : m_factories(std::move(factories)) {}

NativeBindingManager::~NativeBindingManager() {
    // m_root doubles as the mark of a running manager: set at start-up and cleared by
    // UnregisterModules. A manager that was never started therefore logs nothing here.
    if (m_root)
        VORLYN_LOG(Logging::Error, "NativeBindingManager").setEventName(QStringLiteral("nativeBindingManagerNotShutdown"))
            << "Native binding manager not properly shutdown.";
}

// Must not run twice without UnregisterModules in between, because registerModule appends and a
// second set of modules would join the first. Every module is registered before the first init
// runs.
void NativeBindingManager::OnWebKitInitialized() {
    VORLYN_LOG(Logging::Info, "NativeBindingManager").setEventName(QStringLiteral("webKitInitialized"));
    m_root = new NativeRootApiObject;
    registerModules();
    initModules();
}

void NativeBindingManager::registerModules() {
    for (const NativeApiModuleFactory& factory : m_factories)
        registerModule(factory());
}

// The factory's raw pointer gets its first reference here, and the list keeps the module alive
// until UnregisterModules clears it.
void NativeBindingManager::registerModule(NativeApiObject* module) { m_modules.emplace_back(module); }

void NativeBindingManager::initModules() {
    m_root->init();
    for (const CefRefPtr<NativeApiObject>& module : m_modules)
        module->init();
}

bool NativeBindingManager::urlIsTrusted(const CefString& url) {
    const QString text = toQString(url);
    for (const QRegularExpression& pattern : trustedUrlPatterns())
        if (pattern.match(text).hasMatch())
            return true;
    return false;
}

bool NativeBindingManager::contextIsTrusted(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame) {
    // The parent is tested before the URL, so a child frame is refused even when it shows a
    // trusted page.
    if (frame->GetParent()) {
        VORLYN_LOG(Logging::Warning, "NativeBindingManager").setEventName(QStringLiteral("blockNativeBindingToIframe"));
        return false;
    }
    return urlIsTrusted(frame->GetURL());
}

void NativeBindingManager::OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                            CefRefPtr<CefV8Context> context) {
    const QString url = urlOf(frame);
    {
        // The event is held in a variable because the parent's URL is added only for a child
        // frame; it is then moved into the log stream.
        Logging::OpEvent created = VORLYN_LOG_EVENT(Logging::Info, "NativeBindingManager")
                                       .setEventName(QStringLiteral("onContextCreated"))
                                       .addMetadata(QStringLiteral("url"), url);
        if (CefRefPtr<CefFrame> parent = frame->GetParent())
            created.addMetadata(QStringLiteral("parent"), urlOf(parent));
        Logging::LogStream{std::move(created)};
    }
    // The bindings and the module list have no lock, so the thread is tested before either is
    // touched.
    if (!CefCurrentlyOn(TID_RENDERER)) {
        VORLYN_LOG(Logging::Warning, "NativeBindingManager")
            .setEventName(QStringLiteral("onContextCreatedWrongThread"));
    } else if (contextIsTrusted(browser, frame)) {
        VORLYN_LOG(Logging::Warning, "NativeBindingManager")
            .setEventName(QStringLiteral("trustedContextCreated"))
            .addMetadata(QStringLiteral("url"), url);
        bindContext(browser, frame, context);
    } else {
        VORLYN_LOG(Logging::Warning, "NativeBindingManager")
            .setEventName(QStringLiteral("blockedUnTrustedContextCreation"))
            .addMetadata(QStringLiteral("url"), url);
    }
    VORLYN_LOG(Logging::Debug, "NativeBindingManager") << "OnContextCreated complete.";
}

void NativeBindingManager::bindContext(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                       CefRefPtr<CefV8Context> context) {
    // There is no root before OnWebKitInitialized or after UnregisterModules.
    if (!m_root) {
        VORLYN_LOG(Logging::Error, "NativeBindingManager").setEventName(QStringLiteral("nativeModulesNotRegistered"));
        return;
    }
    // Script objects can be made and filled only inside an entered context, so the scope spans the
    // rest of the method.
    JS::V8ContextScope scope(context);
    // A second context of a bound frame takes over its entry; the older "Native" stays where it is.
    ContextBinding& binding = m_bindings[frame->GetIdentifier()];
    binding.nativeObject = m_root->createJSObject(browser, frame, context);
    binding.context = context;
    // The lookup above has already created the map entry, so a failure must take it out again;
    // otherwise m_bindings would never count as empty.
    if (!binding.nativeObject) {
        // Only a context the engine no longer runs gives no object; nothing is bound to it.
        m_bindings.erase(frame->GetIdentifier());
        return;
    }
    // A module that returns no object is left out, and the others are still bound.
    for (const CefRefPtr<NativeApiObject>& module : m_modules)
        if (CefRefPtr<CefV8Value> object = module->createJSObject(browser, frame, context))
            binding.nativeObject->SetValue(module->getName(), object, kFixedProperty);
    // Set last, so that "Native" reaches the global object with its modules already in place.
    context->GetGlobal()->SetValue(NativeRootApiObject::kPageName, binding.nativeObject, kFixedProperty);
}

bool NativeBindingManager::holdsBinding(CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context) const {
    const auto it = m_bindings.find(frame->GetIdentifier());
    // The frame alone is not enough, since one frame can have several contexts over time. IsSame
    // compares the underlying contexts; two wrapper pointers may differ for the same one.
    return it != m_bindings.end() && it->second.context && it->second.context->IsSame(context);
}

void NativeBindingManager::OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                             CefRefPtr<CefV8Context> context) {
    const QString url = urlOf(frame);
    VORLYN_LOG(Logging::Info, "NativeBindingManager")
        .setEventName(QStringLiteral("onContextReleased"))
        .addMetadata(QStringLiteral("url"), url);
    if (!CefCurrentlyOn(TID_RENDERER)) {
        VORLYN_LOG(Logging::Warning, "NativeBindingManager")
            .setEventName(QStringLiteral("onContextReleasedWrongThread"));
        return;
    }
    // The binding is asked first. For a bound context the trust test, with its URL match and its
    // log entry for child frames, is then skipped.
    if (holdsBinding(frame, context) || contextIsTrusted(browser, frame)) {
        VORLYN_LOG(Logging::Info, "NativeBindingManager")
            .setEventName(QStringLiteral("trustedContextReleased"))
            .addMetadata(QStringLiteral("url"), url);
        cleanUpContext(browser, frame, context);
    }
    if (m_shutdownRequested && m_bindings.empty())
        UnregisterModules();
}

void NativeBindingManager::cleanUpContext(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                          CefRefPtr<CefV8Context> context) {
    // Modules are told before the binding is looked up. They hear of a trusted context that was
    // never bound, and for a bound one boundContext still answers during their callbacks.
    for (const CefRefPtr<NativeApiObject>& module : m_modules)
        module->onContextReleased(browser, frame, context);
    const auto it = m_bindings.find(frame->GetIdentifier());
    if (it == m_bindings.end()) {
        VORLYN_LOG(Logging::Warning, "NativeBindingManager")
            .setEventName(QStringLiteral("unknownTrustedContextReleased"))
            .addMetadata(QStringLiteral("url"), urlOf(frame));
        return;
    }
    unbindContext(it->second);
    m_bindings.erase(it);
}

void NativeBindingManager::unbindContext(ContextBinding& binding) {
    // "Native" stays on the global, which can delete it no more than the page can; it goes with
    // the context, which the engine no longer runs.
    binding.nativeObject = nullptr;
    binding.context = nullptr;
}

void NativeBindingManager::UnregisterModules() {
    if (!CefCurrentlyOn(TID_RENDERER)) {
        VORLYN_LOG(Logging::Error, "NativeBindingManager").setEventName(QStringLiteral("unregisterModulesWrongThread"))
            << "doUnregisterModules must be called on render thread";
        return;
    }
    VORLYN_LOG(Logging::Info, "NativeBindingManager").setEventName(QStringLiteral("unregisterModules"));
    // Clearing m_root stops later binding and satisfies the destructor's check. A second call
    // finds no root and no modules, and does nothing but log.
    if (m_root) {
        m_root->shutdown();
        m_root = nullptr;
    }
    // The modules' own shutdown resets them: menus go back, downloads are aborted.
    for (const CefRefPtr<NativeApiObject>& module : m_modules)
        module->shutdown();
    // Cleared only after the loop, so the list still holds every module while any one of them
    // shuts down. Bindings are not touched: a later release still erases its own entry.
    m_modules.clear();
}

// Unlike the context callbacks this does not test the thread, so the caller must already be on the
// renderer thread. The result is a reference of the caller's own.
CefRefPtr<CefV8Context> NativeBindingManager::boundContext(int64 frameId) const {
    const auto it = m_bindings.find(frameId);
    return it == m_bindings.end() ? nullptr : it->second.context;
}

}  // namespace Api
}  // namespace Vorlyn
