/*
 * Drives a ProcessMessageRouter inside one process, with FakeBrowser standing in for the engine's
 * browser and LineCatcher collecting what is logged. A test registers handlers, gives the router a
 * browser with setBrowser and calls deliver, which hands in a message as if the renderer had sent
 * it. The order matters, because a router without a browser refuses every message these tests give
 * it. Results are read from the returned answer, from the names a handler recorded and from the
 * number of log lines naming an event. Two tests go further and destroy a handler during its own
 * call, once on the same thread and once on another.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/FakeBrowser.h"
#include "Util/TempHomeAndLogLines.h"
#include "ipc/ProcessMessageRouter.h"

using namespace Vorlyn;
using Fixture::FakeBrowser;

namespace {

// Records the name of each message it gets and returns the answer fixed at construction. It has no
// destructor of its own, so when a test destroys a registered one, leaving the router is the base
// class's work.
class TestHandler : public ProcessMessageHandler {
public:
    explicit TestHandler(std::vector<std::string> names, bool answer = true)
        : m_names(std::move(names)), m_answer(answer) {}

    // Counts how often the base class asked for the callbacks; asking for the names twice must
    // still leave it at 1.
    int declarations = 0;
    std::vector<std::string> received;
    // Runs inside the call, after the name is recorded, so a test can throw from it or delete the
    // handler. Left empty, it is skipped.
    std::function<void()> onCall;

protected:
    void declareMessageCallbacks() override {
        ++declarations;
        for (const std::string& name : m_names)
            registerMessageCallback(CefString(name), this, &TestHandler::handle);
    }

private:
    bool handle(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message) {
        received.push_back(message->GetName().ToString());
        // Copies first: the call may destroy this handler.
        const bool answer = m_answer;
        // The closure is copied too, because deleting the handler destroys onCall, which would
        // otherwise be the very function that is running. From here on no member may be touched.
        if (std::function<void()> call = onCall)
            call();
        return answer;
    }

    std::vector<std::string> m_names;
    bool m_answer;
};

CefRefPtr<CefProcessMessage> message(const std::string& name) { return CefProcessMessage::Create(name); }

// Each test gets a fresh router and an empty log, so counts start at zero. Handlers that are
// locals of a test die before the fixture's router does, so their destructors still find it alive.
class RouterTest : public ::testing::Test {
protected:
    // A null sender means the fixture's own browser, whether or not the router holds it. The
    // sending process is fixed to the renderer.
    bool deliver(const std::string& name, CefRefPtr<CefBrowser> from = nullptr) {
        return router.OnProcessMessageReceived(from ? from : CefRefPtr<CefBrowser>(browser), PID_RENDERER, message(name));
    }
    // Counts lines rather than occurrences: a line that contains the text twice adds one.
    int count(const QString& event) const {
        int n = 0;
        for (const QString& line : log.lines)
            n += line.contains(event) ? 1 : 0;
        return n;
    }

    ProcessMessageRouter router;
    CefRefPtr<FakeBrowser> browser = new FakeBrowser(1);
    Fixture::LineCatcher log;
};

// The unknown name is what shows the order of the checks: with a browser set it would log
// unknownMessageName, so an empty log means the name was never looked up.
TEST_F(RouterTest, MessageBeforeAnyBrowserIsRefusedWithoutLookingAtTheName) {
    TestHandler handler({"Play_Player"});
    ASSERT_TRUE(router.RegisterMessageHandler(&handler));
    EXPECT_FALSE(deliver("Play_Player"));
    EXPECT_FALSE(deliver("Unknown_Nobody"));
    EXPECT_TRUE(handler.received.empty());
    EXPECT_TRUE(log.lines.isEmpty());
}

TEST_F(RouterTest, NamedMessageReachesTheOneHandlerThatDeclaredItAndItsAnswerComesBack) {
    TestHandler player({"Play_Player", "Stop_Player"});
    TestHandler menu({"Append_Menu"}, false);
    ASSERT_TRUE(router.RegisterMessageHandler(&player));
    ASSERT_TRUE(router.RegisterMessageHandler(&menu));
    router.setBrowser(browser);

    EXPECT_TRUE(deliver("Stop_Player"));
    EXPECT_FALSE(deliver("Append_Menu"));  // the handler's own false
    EXPECT_EQ(player.received, std::vector<std::string>{"Stop_Player"});
    EXPECT_EQ(menu.received, std::vector<std::string>{"Append_Menu"});
}

TEST_F(RouterTest, UnknownNameIsLoggedOnceWithItsName) {
    router.setBrowser(browser);
    EXPECT_FALSE(deliver("Nobody_Here"));
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_TRUE(log.lines[0].contains("unknownMessageName"));
    EXPECT_TRUE(log.lines[0].contains("messageName = Nobody_Here"));
}

// The second setBrowser is ignored rather than replacing the first. Sending follows the same
// choice, so the outgoing message lands in the first browser's sent list, and after that browser
// is cleared both directions fail.
TEST_F(RouterTest, OnlyTheFirstBrowserIsHeldAndOnlyItsMessagesAreAccepted) {
    TestHandler handler({"Play_Player"});
    router.RegisterMessageHandler(&handler);
    CefRefPtr<FakeBrowser> second = new FakeBrowser(2);
    router.setBrowser(browser);
    router.setBrowser(second);

    EXPECT_FALSE(deliver("Play_Player", second));
    EXPECT_TRUE(log.lines.isEmpty());  // another browser's message is dropped silently
    router.clearBrowser(second);       // not the held one: nothing changes
    EXPECT_TRUE(deliver("Play_Player"));
    EXPECT_TRUE(router.SendProcessMessage(PID_RENDERER, message("Out_Proxy")));
    EXPECT_EQ(browser->sent.size(), 1u);
    EXPECT_TRUE(second->sent.empty());

    router.clearBrowser(browser);
    EXPECT_FALSE(deliver("Play_Player"));
    EXPECT_FALSE(router.SendProcessMessage(PID_RENDERER, message("Out_Proxy")));
}

TEST_F(RouterTest, FirstRegistrationOfANameWinsAndRemovalKeepsTheOtherHandlersEntry) {
    TestHandler first({"A_Test"});
    TestHandler second({"A_Test", "B_Test"});
    router.setBrowser(browser);
    ASSERT_TRUE(router.RegisterMessageHandler(&first));
    // False does not mean that nothing was registered: A_Test stays with first, while B_Test is
    // taken for second, as the two deliveries below show.
    EXPECT_FALSE(router.RegisterMessageHandler(&second));

    deliver("A_Test");
    deliver("B_Test");
    EXPECT_EQ(first.received, std::vector<std::string>{"A_Test"});
    EXPECT_EQ(second.received, std::vector<std::string>{"B_Test"});

    // Removal walks the handler's own names: A_Test belongs to first, so it is logged and left
    // alone, which makes the answer false, while B_Test is removed.
    EXPECT_FALSE(router.UnregisterMessageHandler(&second));
    EXPECT_EQ(count("nameMappedToDifferentHandler"), 1);
    EXPECT_TRUE(deliver("A_Test"));
    EXPECT_FALSE(deliver("B_Test"));
    EXPECT_EQ(first.received.size(), 2u);

    // Removing it once more: neither name is its own any longer.
    EXPECT_FALSE(router.UnregisterMessageHandler(&second));
    EXPECT_EQ(count("unknownMessageName"), 2);  // the delivery of B_Test and B_Test's removal
}

// An empty handler is refused and logged at each attempt, so the first failure leaves nothing
// behind that would silence the second. Null pointers are answered with false.
TEST_F(RouterTest, HandlerThatDeclaresNothingCannotRegisterAndSaysSoEachTime) {
    TestHandler empty({});
    EXPECT_FALSE(router.RegisterMessageHandler(&empty));
    EXPECT_FALSE(router.RegisterMessageHandler(&empty));
    EXPECT_EQ(count("logicError"), 2);
    EXPECT_FALSE(router.RegisterMessageHandler(nullptr));
    EXPECT_FALSE(router.UnregisterMessageHandler(nullptr));
}

// The second request must be answered from what the first one declared, with the same success and
// no second registration of the callbacks.
TEST_F(RouterTest, CallbacksAreDeclaredOnce) {
    TestHandler handler({"A_Test"});
    std::set<CefString> names;
    EXPECT_TRUE(handler.getHandledMessageNames(names));
    EXPECT_TRUE(handler.getHandledMessageNames(names));
    EXPECT_EQ(names.size(), 1u);
    EXPECT_EQ(handler.declarations, 1);
}

TEST_F(RouterTest, DestroyedHandlerLeavesTheRouterAndItsMessagesAreLoggedAndDropped) {
    router.setBrowser(browser);
    auto handler = std::make_unique<TestHandler>(std::vector<std::string>{"Gone_Handler"});
    ASSERT_TRUE(router.RegisterMessageHandler(handler.get()));
    handler.reset();
    EXPECT_FALSE(deliver("Gone_Handler"));
    EXPECT_EQ(count("unknownMessageName"), 1);

    // The name is free again for a new handler.
    TestHandler next({"Gone_Handler"});
    EXPECT_TRUE(router.RegisterMessageHandler(&next));
    EXPECT_TRUE(deliver("Gone_Handler"));
}

TEST_F(RouterTest, HandlerMayDestroyItselfWhileHandlingItsMessage) {
    router.setBrowser(browser);
    auto* handler = new TestHandler({"Close_Dialog"});
    // The handler is on the heap and owned by its own callback. The first delivery deletes it and
    // still returns true from the copied answer; the second finds the name gone.
    handler->onCall = [handler] { delete handler; };
    router.RegisterMessageHandler(handler);
    EXPECT_TRUE(deliver("Close_Dialog"));
    EXPECT_FALSE(deliver("Close_Dialog"));
}

// A handler that may die on another thread, written as the router asks: it unregisters first
// thing in its destructor. Its calls report whether its members lived through them.
class DyingElsewhere : public ProcessMessageHandler {
public:
    // The stage lives outside the handler, in an atomic shared by the two threads, so the test can
    // still read it after the handler is deleted.
    enum Stage { Registered, InCall, Destroying, Destroyed };
    DyingElsewhere(ProcessMessageRouter& router, std::atomic<int>& stage) : m_router(router), m_stage(stage) {}
    ~DyingElsewhere() override {
        m_stage = Destroying;
        // This has to come before the members go. A derived class's members are destroyed before
        // the base destructor runs, so unregistering there would be too late for a call still
        // using them. The test expects this line to wait until such a call has returned.
        m_router.UnregisterMessageHandler(this);
        m_member.clear();
        m_stage = Destroyed;
    }

protected:
    void declareMessageCallbacks() override {
        registerMessageCallback(CefString("Slow_Handler"), this, &DyingElsewhere::handle);
    }

private:
    bool handle(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage>) {
        m_stage = InCall;
        // First waits for the other thread to enter the destructor, which moves the stage from
        // InCall to Destroying. If unregistering waits for this call, the stage then stays there,
        // the second wait runs its full 500 ms and the answer is true.
        waitFor([this] { return m_stage != InCall; }, std::chrono::seconds(10));
        // Time enough for a destruction that does not wait for this call to finish under it.
        waitFor([this] { return m_stage == Destroyed; }, std::chrono::milliseconds(500));
        return m_stage != Destroyed && m_member == "still here";
    }
    // Returns nothing, so a timeout looks the same as success and the caller has to look at the
    // stage again. The limit keeps a failing test from hanging.
    static void waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    ProcessMessageRouter& m_router;
    std::atomic<int>& m_stage;
    std::string m_member = "still here";
};

TEST_F(RouterTest, AHandlerDestroyedOnAnotherThreadDuringItsCallOutlivesTheCall) {
    router.setBrowser(browser);
    std::atomic<int> stage{DyingElsewhere::Registered};
    auto* handler = new DyingElsewhere(router, stage);
    ASSERT_TRUE(router.RegisterMessageHandler(handler));
    // Deletes the handler only once its call is running, or after ten seconds if the message never
    // arrives, so that join below always returns.
    std::thread destroyer([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (stage != DyingElsewhere::InCall && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        delete handler;
    });
    EXPECT_TRUE(deliver("Slow_Handler")) << "the handler was destroyed while its call ran";
    destroyer.join();
    EXPECT_EQ(stage, DyingElsewhere::Destroyed);
    EXPECT_FALSE(deliver("Slow_Handler"));
}

// The router goes first here, so it has to release its handlers: the handler must not be left
// pointing at a router that no longer exists.
TEST_F(RouterTest, HandlerMayOutliveItsRouter) {
    TestHandler handler({"A_Test"});
    {
        ProcessMessageRouter shortLived;
        ASSERT_TRUE(shortLived.RegisterMessageHandler(&handler));
    }
    // Registered with no router any more, so another router takes it.
    EXPECT_TRUE(router.RegisterMessageHandler(&handler));
}

// The exception stops at the router: deliver returns false instead of throwing, the exception's
// text goes into the log line, and the next handler is reached as usual.
TEST_F(RouterTest, ThrowingHandlerIsLoggedAndAnsweredWithFalseAndTheRouterGoesOn) {
    router.setBrowser(browser);
    TestHandler thrower({"Parse_Thrower"});
    thrower.onCall = [] { throw std::runtime_error("bad payload"); };
    TestHandler other({"Ok_Other"});
    router.RegisterMessageHandler(&thrower);
    router.RegisterMessageHandler(&other);

    EXPECT_FALSE(deliver("Parse_Thrower"));
    ASSERT_EQ(count("handlerException"), 1);
    EXPECT_TRUE(log.any("exception = bad payload"));
    EXPECT_TRUE(deliver("Ok_Other"));
}

// The false given to FakeBrowser makes it refuse what is sent, and the router passes that refusal
// on as its own answer.
TEST_F(RouterTest, SendingFailsWhenTheEngineRefuses) {
    CefRefPtr<FakeBrowser> closed = new FakeBrowser(3, false);
    router.setBrowser(closed);
    EXPECT_FALSE(router.SendProcessMessage(PID_RENDERER, message("Out_Proxy")));
    EXPECT_FALSE(router.SendProcessMessage(PID_RENDERER, nullptr));
}

}  // namespace
