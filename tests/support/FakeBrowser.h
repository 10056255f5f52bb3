#pragma once
// A browser for in-process tests of the message layer: it has an identifier and records what is
// sent through it (a copy, as the engine encodes a message when it is sent). For the browser host's
// tests a HostedBrowser adds a host that records close requests and a main frame that records
// what it was asked to load.

#include <string>
#include <utility>
#include <vector>

#include "platform/cef/cef_browser.h"
#include "platform/cef/cef_client.h"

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

// A frame with a URL that records what it was asked to load: "url <url>" or "string <url>" (the
// string itself in `strings`).
class FakeFrame : public CefFrame {
public:
    FakeFrame(const std::string& url, bool main) : m_url(url), m_main(main) {}

    std::vector<std::string> loads;
    std::vector<CefString> strings;

    bool IsValid() override { return true; }
    bool IsMain() override { return m_main; }
    bool IsFocused() override { return false; }
    int64 GetIdentifier() override { return m_main ? 1 : 2; }
    CefRefPtr<CefFrame> GetParent() override { return nullptr; }
    CefString GetName() override { return CefString(); }
    CefString GetURL() override { return m_url; }
    CefRefPtr<CefBrowser> GetBrowser() override { return nullptr; }
    void LoadURL(const CefString& url) override { loads.push_back("url " + url.ToString()); }
    void LoadString(const CefString& text, const CefString& url) override {
        loads.push_back("string " + url.ToString());
        strings.push_back(text);
    }
    void ExecuteJavaScript(const CefString&, const CefString&, int) override {}

private:
    std::string m_url;
    bool m_main;
    IMPLEMENT_REFCOUNTING(FakeFrame);
};

// A host that records close requests and the file dialogs it was asked to run (their callbacks
// kept for the test to answer).
class FakeHost : public CefBrowserHost {
public:
    struct FileDialog {
        FileDialogMode mode;
        std::string title;
        std::vector<std::string> filters;
        CefRefPtr<CefRunFileDialogCallback> callback;
    };
    std::vector<bool> closes;
    std::vector<FileDialog> fileDialogs;
    CefRefPtr<CefBrowser> GetBrowser() override { return nullptr; }
    void CloseBrowser(bool force) override { closes.push_back(force); }
    CefWindowHandle GetWindowHandle() override { return nullptr; }
    CefRefPtr<CefClient> GetClient() override { return nullptr; }
    void RunFileDialog(FileDialogMode mode, const CefString& title, const CefString&,
                       const std::vector<CefString>& filters, CefRefPtr<CefRunFileDialogCallback> callback) override {
        FileDialog dialog{mode, title.ToString(), {}, callback};
        for (const CefString& filter : filters)
            dialog.filters.push_back(filter.ToString());
        fileDialogs.push_back(dialog);
    }

private:
    IMPLEMENT_REFCOUNTING(FakeHost);
};

class HostedBrowser : public FakeBrowser {
public:
    explicit HostedBrowser(int id, const std::string& mainUrl = "about:blank")
        : FakeBrowser(id), mainFrame(new FakeFrame(mainUrl, true)) {}
    CefRefPtr<CefBrowserHost> GetHost() override { return host; }
    CefRefPtr<CefFrame> GetMainFrame() override { return mainFrame; }
    CefRefPtr<FakeHost> host = new FakeHost;
    CefRefPtr<FakeFrame> mainFrame;
};

}  // namespace Vorlyn::Fixture
