// The browser's side of the pages in web processes: which web process a browser's messages go to,
// what waits for a page to attach, and what a web process may say about which browser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cef/cef_display_handler.h"
#include "cef/engine/browser/PageBindings.h"
#include "cef/engine/wire/Messages.h"
#include "support/FakeBrowser.h"

namespace {

using namespace cef_engine;

// What one web process was sent, each frame as "<kind> <detail>".
struct WebProcessEnd {
    std::vector<std::string> got;
    bool alive = true;
    // The returned function keeps a pointer to this object, so the object must stay in place and
    // outlive every call made through it.
    PageBindings::Send send() {
        return [this](const std::string& payload) {
            // Stands in for a process that has gone: the send reports failure and nothing is
            // recorded.
            if (!alive) return false;
            wire::Frame frame;
            std::string error;
            EXPECT_TRUE(wire::decodeFrame(reinterpret_cast<const uint8_t*>(payload.data()), payload.size(), frame, &error))
                << error;
            wire::BrowserCreate create;
            wire::ProcessMessage message;
            // Each decode is tried against one message type. A frame that fits neither is recorded
            // by its kind name alone, so an unexpected frame still shows up when a test compares
            // the whole list.
            if (wire::decodeMessage(frame, create))
                got.push_back("create " + std::to_string(create.browserId) + " main=" + std::to_string(create.mainFrameId) +
                              " page=" + std::to_string(create.pageId));
            else if (wire::decodeMessage(frame, message))
                got.push_back("message " + std::to_string(message.browserId) + " " + message.name.ToString());
            else
                got.push_back(wire::kindName(frame.kind));
            return true;
        };
    }
};

// A client recording what reached it, as "<browser id> <what>".
class RecordingClient : public CefClient, public CefDisplayHandler {
public:
    std::vector<std::string> got;
    // Console lines and process messages land in the same list, which keeps their order relative
    // to each other.
    CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
    bool OnConsoleMessage(CefRefPtr<CefBrowser> browser, const CefString& message, const CefString&, int line) override {
        got.push_back(std::to_string(browser->GetIdentifier()) + " console " + message.ToString() + ":" +
                      std::to_string(line));
        return true;
    }
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source,
                                  CefRefPtr<CefProcessMessage> message) override {
        // The suffix makes a wrong source id fail the plain text comparison, without a check of
        // its own in each test.
        got.push_back(std::to_string(browser->GetIdentifier()) + " message " + message->GetName().ToString() +
                      (source == PID_RENDERER ? "" : " from the wrong process"));
        return true;
    }
    IMPLEMENT_REFCOUNTING(RecordingClient);
};

wire::Frame wireFrame(const std::string& payload) {
    wire::Frame frame;
    std::string error;
    EXPECT_TRUE(wire::decodeFrame(reinterpret_cast<const uint8_t*>(payload.data()), payload.size(), frame, &error));
    return frame;
}

// Takes a message through encoding and decoding, so the bindings get a frame as it would come off
// the wire. The inner call passes a std::string, for which the non-template overload is preferred;
// without that overload this would call itself.
template <class M>
wire::Frame wireFrame(const M& message) {
    std::string payload;
    EXPECT_TRUE(wire::encodeMessage(message, payload));
    return wireFrame(payload);
}

CefRefPtr<CefProcessMessage> namedMessage(const std::string& name) { return CefProcessMessage::Create(name); }

struct BindingsFixture {
    PageBindings bindings;
    // Both browsers share this client, so only the id at the start of each record tells them
    // apart.
    CefRefPtr<RecordingClient> client = new RecordingClient;
    // Browser 1 shows page 5, browser 2 page 6.
    BindingsFixture() {
        // The page id comes first, then the browser id and its main frame id: this entry is
        // announced to a web process as "create 1 main=7 page=5".
        bindings.addPage(5, {1, 7, new Vorlyn::Fixture::FakeBrowser(1), client.get()});
        bindings.addPage(6, {2, 8, new Vorlyn::Fixture::FakeBrowser(2), client.get()});
    }
};

TEST(CefPageBindings, MessagesWaitForTheirPageAndLeaveInOrderRightAfterItsBrowserCreate) {
    BindingsFixture f;
    // True here means the message was accepted to wait, not that it was delivered: no process is
    // connected yet.
    EXPECT_TRUE(f.bindings.sendProcessMessage(1, namedMessage("a")));
    EXPECT_TRUE(f.bindings.sendProcessMessage(1, namedMessage("b")));
    EXPECT_FALSE(f.bindings.isAttached(1));
    WebProcessEnd web;
    const int id = f.bindings.connect(web.send());
    // A connection alone gets nothing, because it has not yet said which page it holds.
    EXPECT_TRUE(web.got.empty());
    EXPECT_FALSE(f.bindings.attach(id, wireFrame(wire::ProcessMessage{1, "not an attach", CefListValue::Create()})));
    // Attaching sends the create frame and then the waiting messages, before "c" is sent below.
    EXPECT_TRUE(f.bindings.attach(id, wireFrame(wire::PageAttach{5})));
    EXPECT_TRUE(f.bindings.sendProcessMessage(1, namedMessage("c")));
    // Comparing the whole list checks the order and also that nothing was sent twice.
    EXPECT_EQ(web.got, (std::vector<std::string>{"create 1 main=7 page=5", "message 1 a", "message 1 b", "message 1 c"}));
    EXPECT_TRUE(f.bindings.isAttached(1));
    // Browser 2's page is not in that process: its messages still wait.
    EXPECT_FALSE(f.bindings.isAttached(2));
    // A page no browser shows is logged and left alone.
    EXPECT_TRUE(f.bindings.attach(id, wireFrame(wire::PageAttach{99})));
    EXPECT_EQ(web.got.size(), 4u);
}

TEST(CefPageBindings, AWebProcessSpeaksOnlyForTheBrowsersWhosePagesItAttached) {
    BindingsFixture f;
    WebProcessEnd first, second;
    const int a = f.bindings.connect(first.send());
    const int b = f.bindings.connect(second.send());
    f.bindings.attach(a, wireFrame(wire::PageAttach{5}));
    f.bindings.attach(b, wireFrame(wire::PageAttach{6}));
    struct Case {
        int connection;
        wire::Frame frame;
        std::string reaches;  // empty: dropped
    } cases[] = {
        {a, wireFrame(wire::ProcessMessage{1, "mine", CefListValue::Create()}), "1 message mine"},
        {b, wireFrame(wire::ProcessMessage{1, "theirs", CefListValue::Create()}), ""},
        {a, wireFrame(wire::Console{1, "line", "source", 3}), "1 console line:3"},
        {b, wireFrame(wire::Console{1, "spoofed", "source", 3}), ""},
        {b, wireFrame(wire::ProcessMessage{2, "second", CefListValue::Create()}), "2 message second"},
        {a, wireFrame(wire::ProcessMessage{42, "nobody", CefListValue::Create()}), ""},
    };
    for (const Case& c : cases) {
        // The client outlives each case, so its list is emptied to keep one case's record out of
        // the next.
        f.client->got.clear();
        // True means the frame's kind belongs to the bindings, even when the frame is dropped.
        // Connection b attached page 6, so its message naming browser 1 returns true and reaches
        // nobody.
        EXPECT_TRUE(f.bindings.handle(c.connection, c.frame));
        EXPECT_EQ(f.client->got, c.reaches.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.reaches})
            << c.reaches;
    }
    // Kinds that are not the bindings' own are left to the caller.
    EXPECT_FALSE(f.bindings.handle(a, wireFrame(wire::FrameCreated{1, (int64(1) << 40) + 3, 7, "kid"})));
}

TEST(CefPageBindings, ABrowserFollowsItsPageToANewProcessAndCannotSendWhileItHasNone) {
    BindingsFixture f;
    WebProcessEnd first, second;
    const int a = f.bindings.connect(first.send());
    f.bindings.attach(a, wireFrame(wire::PageAttach{5}));
    f.bindings.closed(a);
    first.alive = false;
    // A page that was never attached lets its messages wait, but one whose process has closed
    // refuses them. The list checked after the move shows that this message was not kept for the
    // new process.
    EXPECT_FALSE(f.bindings.sendProcessMessage(1, namedMessage("to the gone process")));
    EXPECT_FALSE(f.bindings.isAttached(1));
    // The old process's frames are no longer its browser's.
    EXPECT_TRUE(f.bindings.handle(a, wireFrame(wire::ProcessMessage{1, "late", CefListValue::Create()})));
    EXPECT_TRUE(f.client->got.empty());

    const int b = f.bindings.connect(second.send());
    // The new process knows nothing of the browser, so it gets a create frame of its own, with the
    // same ids as the first.
    f.bindings.attach(b, wireFrame(wire::PageAttach{5}));
    EXPECT_TRUE(f.bindings.sendProcessMessage(1, namedMessage("moved")));
    EXPECT_EQ(second.got, (std::vector<std::string>{"create 1 main=7 page=5", "message 1 moved"}));

    // Takes the browser id, not the page id: browser 1 is the one showing page 5.
    f.bindings.removePage(1);
    EXPECT_FALSE(f.bindings.sendProcessMessage(1, namedMessage("after removal")));
    // Connection b is still open and had attached the page, yet its frame no longer reaches the
    // client once the page is removed.
    EXPECT_TRUE(f.bindings.handle(b, wireFrame(wire::ProcessMessage{1, "after removal", CefListValue::Create()})));
    EXPECT_TRUE(f.client->got.empty());
}

}  // namespace
