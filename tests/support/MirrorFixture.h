#pragma once
// In-process stand-in for the other process: the process's router sends through a fake browser,
// so what a cross-process object publishes can be read and handed to a second object.

#include <gtest/gtest.h>

#include "FakeBrowser.h"
#include "Util/TempHomeAndLogLines.h"
#include "ipc/CrossProcessObject.h"
#include "ipc/ProcessMessageRouter.h"

namespace Vorlyn::Fixture {

class MirrorTest : public ::testing::Test {
protected:
    void SetUp() override { ProcessMessageRouter::instance().setBrowser(browser); }
    void TearDown() override { ProcessMessageRouter::instance().clearBrowser(browser); }

    size_t published() const { return browser->sent.size(); }
    CefRefPtr<CefProcessMessage> lastPublished() const {
        return browser->sent.empty() ? nullptr : browser->sent.back().second;
    }
    // Hands the last publication to `receiver`, as the router of the other process would.
    bool deliverLastTo(CrossProcessObject& receiver) {
        return receiver.handleCrossProcessMsg(browser, PID_BROWSER, lastPublished());
    }
    static CefRefPtr<CefProcessMessage> stateMessage(const CrossProcessObject& to, const std::wstring& state) {
        CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(to.messageName());
        message->GetArgumentList()->SetString(0, state);
        return message;
    }

    CefRefPtr<FakeBrowser> browser = new FakeBrowser(7);
    LineCatcher log;
};

}  // namespace Vorlyn::Fixture
