#include "app/WindowManager.h"

#include "Util/src/LogStream.h"

namespace Vorlyn {

WindowManager::WindowManager(const CefString& startUrl) : m_webAppUrl(startUrl.ToWString()) {}

WindowManager::~WindowManager() = default;

void WindowManager::OnAfterCreated(CefRefPtr<CefBrowser> browser) {
    {
        std::lock_guard<std::mutex> lock(m_browserLock);
        if (m_mainBrowser || !browser)
            return;
        m_mainBrowser = browser;
        m_mainBrowserId = browser->GetIdentifier();
    }
    if (m_closeRequested)
        closeBrowser();
}

bool WindowManager::DoClose(CefRefPtr<CefBrowser> browser) {
    checkIdentifier(browser);
    return false;
}

void WindowManager::OnBeforeClose(CefRefPtr<CefBrowser> browser) {
    checkIdentifier(browser);
    m_mainBrowser = nullptr;
}

void WindowManager::checkIdentifier(CefRefPtr<CefBrowser> browser) {
    const int actual = browser ? browser->GetIdentifier() : 0;
    if (actual != m_mainBrowserId)
        VORLYN_LOG(Logging::Warning, "WindowManager")
            .setEventName(QStringLiteral("wrongBrowserIdEvent"))
            .addMetadata(QStringLiteral("actual"), actual)
            .addMetadata(QStringLiteral("expected"), m_mainBrowserId);
}

CefRefPtr<CefBrowser> WindowManager::getBrowser() { return m_mainBrowser; }

void WindowManager::closeBrowser() {
    if (!m_mainBrowser) {
        m_closeRequested = true;
        return;
    }
    m_closeRequested = false;
    m_mainBrowser->GetHost()->CloseBrowser(false);
}

}  // namespace Vorlyn
