#pragma once
// A browser for in-process tests of the message layer: it has an identifier and records what is
// sent through it (a copy, as the engine encodes a message when it is sent).

#include <utility>
#include <vector>

#include "platform/cef/cef_browser.h"

namespace Vorlyn::Fixture {

class FakeBrowser : public CefBrowser {
public:
    explicit FakeBrowser(int id, bool sendSucceeds = true) : m_id(id), m_sendSucceeds(sendSucceeds) {}

    std::vector<std::pair<CefProcessId, CefRefPtr<CefProcessMessage>>> sent;

    CefRefPtr<CefBrowserHost> GetHost() override { return nullptr; }
    int GetIdentifier() override { return m_id; }
    bool IsSame(CefRefPtr<CefBrowser> that) override { return that.get() == this; }
    bool IsPopup() override { return false; }
    bool HasDocument() override { return false; }
    bool IsLoading() override { return false; }
    CefRefPtr<CefFrame> GetMainFrame() override { return nullptr; }
    CefRefPtr<CefFrame> GetFocusedFrame() override { return nullptr; }
    CefRefPtr<CefFrame> GetFrame(int64) override { return nullptr; }
    CefRefPtr<CefFrame> GetFrame(const CefString&) override { return nullptr; }
    size_t GetFrameCount() override { return 0; }
    void GetFrameIdentifiers(std::vector<int64>&) override {}
    bool SendProcessMessage(CefProcessId target, CefRefPtr<CefProcessMessage> message) override {
        sent.emplace_back(target, message->Copy());
        return m_sendSucceeds;
    }

private:
    int m_id;
    bool m_sendSucceeds;
    IMPLEMENT_REFCOUNTING(FakeBrowser);
};

}  // namespace Vorlyn::Fixture
