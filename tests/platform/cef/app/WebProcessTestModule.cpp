// The web-process half of the web process test: the renderer role of an application, entered
// through CefExecuteProcess as a client's process entry does. Prints "R:" lines to the error stream
// it shares with the browser half. Its pages get four natives on their window: add(a, b), fail()
// (which sets an exception text), echo(text) (the browser's answer to an ask, while the page waits)
// and report(text) (printed, and sent to the browser as a process message "report"). On the browser's "burst" it sends numbered messages from its own thread and
// from a thread of its own; it checks the order of the browser's numbered messages. On "count" it
// reports how many of the objects it made the script engine has not collected yet. On "exit" it
// ends the process through exit, as WebKit's main does when it returns once its own connection to
// the browser closed; what it then says as its browser goes is a function's static, made only then,
// as the client's code makes its own when first used.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "cef/cef_app.h"
#include "cef/cef_integration.h"
#include "cef/cef_process_message.h"
#include "cef/cef_task.h"
#include "cef/testing/cef_test_hooks.h"
#include "cef/cef_v8.h"

namespace {

// How many numbered messages each sender sends.
constexpr int kBurst = 500;

void emit(const std::string& line) { fprintf(stderr, "R: %s\n", line.c_str()); }

std::string str(const CefString& s) { return s.ToString(); }

// Longer than a string keeps in itself: its text lives on the heap, which its destructor frees.
const std::string& destroyedWord() {
    static const std::string word = "browser-destroyed";
    return word;
}

std::string frameText(CefRefPtr<CefFrame> frame) {
    std::string text = frame->IsMain() ? "main" : "child";
    text += " id=" + std::to_string(frame->GetIdentifier());
    if (CefRefPtr<CefFrame> parent = frame->GetParent()) text += " parent=" + std::to_string(parent->GetIdentifier());
    if (!frame->GetName().empty()) text += " name=" + str(frame->GetName());
    return text + " url=" + str(frame->GetURL());
}

CefRefPtr<CefProcessMessage> message(const std::string& name, const std::string& text, int number = 0) {
    CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create(name);
    m->GetArgumentList()->SetString(0, text);
    m->GetArgumentList()->SetInt(1, number);
    return m;
}

void sendBurst(CefRefPtr<CefBrowser> browser, const std::string& sender) {
    for (int i = 0; i < kBurst; ++i) browser->SendProcessMessage(PID_BROWSER, message("seq", sender, i));
}

class Natives : public CefV8Handler {
public:
    explicit Natives(CefRefPtr<CefBrowser> browser) : browser_(browser) {}
    bool Execute(const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& args, CefRefPtr<CefV8Value>& retval,
                 CefString& exception) override {
        if (name == "add") {
            if (args.size() != 2 || !args[0]->IsInt() || !args[1]->IsInt()) {
                exception = "add takes two integers";
                return true;
            }
            retval = CefV8Value::CreateInt(args[0]->GetIntValue() + args[1]->GetIntValue());
            return true;
        }
        if (name == "fail") {
            exception = "the native said no";
            return true;
        }
        if (name == "echo") {
            std::string answer;
            std::string text = args.size() == 1 && args[0]->IsString() ? str(args[0]->GetStringValue()) : "?";
            if (CefTestAskBrowser(text, &answer))
                retval = CefV8Value::CreateString(answer);
            else
                exception = "the browser did not answer";
            return true;
        }
        if (name == "report") {
            std::string text = args.size() == 1 && args[0]->IsString() ? str(args[0]->GetStringValue()) : "?";
            emit("report " + text);
            browser_->SendProcessMessage(PID_BROWSER, message("report", text));
            return true;
        }
        return false;
    }

private:
    CefRefPtr<CefBrowser> browser_;
    IMPLEMENT_REFCOUNTING(Natives);
};

class App : public CefApp, public CefRenderProcessHandler {
public:
    CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }
    void OnBeforeCommandLineProcessing(const CefString& type, CefRefPtr<CefCommandLine>) override {
        emit("command-line type=" + str(type));
    }
    void OnRenderThreadCreated(CefRefPtr<CefListValue> extra) override {
        emit("thread-created on-renderer=" + std::to_string(CefCurrentlyOn(TID_RENDERER)) + " extra=" +
             str(extra->GetString(0)));
    }
    void OnWebKitInitialized() override { emit("webkit-initialized"); }
    void OnBrowserCreated(CefRefPtr<CefBrowser> browser) override {
        emit("browser-created id=" + std::to_string(browser->GetIdentifier()) +
             " main=" + std::to_string(browser->GetMainFrame()->GetIdentifier()));
    }
    void OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) override {
        emit(destroyedWord() + " id=" + std::to_string(browser->GetIdentifier()));
    }

    void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                          CefRefPtr<CefV8Context> context) override {
        emit("context-created " + frameText(frame) + " current=" +
             std::to_string(CefV8Context::GetCurrentContext()->IsSame(context)));
        if (kept_) {
            // Values of a released document fail quietly.
            CefRefPtr<CefV8Value> got = kept_->GetValue("add");
            CefRefPtr<CefV8Value> called = keptFunction_->ExecuteFunction(nullptr, {});
            emit(std::string("kept valid=") + std::to_string(kept_->IsValid()) +
                 " function-valid=" + std::to_string(keptFunction_->IsValid()) + " get=" + (got ? "value" : "null") +
                 " call=" + (called ? "value" : "null") +
                 " set=" + std::to_string(kept_->SetValue("late", CefV8Value::CreateInt(1), V8_PROPERTY_ATTRIBUTE_NONE)));
            kept_ = nullptr;
            keptFunction_ = nullptr;
        }
        CefRefPtr<Natives> natives = new Natives(browser);
        CefRefPtr<CefV8Value> global = context->GetGlobal();
        for (const char* name : {"add", "fail", "echo", "report"})
            global->SetValue(name, CefV8Value::CreateFunction(name, natives), V8_PROPERTY_ATTRIBUTE_NONE);
        if (frame->IsMain() && str(frame->GetURL()).find("/one") != std::string::npos) {
            kept_ = global;
            keptFunction_ = global->GetValue("add");
        }
    }
    void OnContextReleased(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context) override {
        emit("context-released " + frameText(frame) + " valid=" + std::to_string(context->IsValid()));
    }
    void OnUncaughtException(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context>,
                             CefRefPtr<CefV8Exception> exception, CefRefPtr<CefV8StackTrace> trace) override {
        emit("uncaught " + str(exception->GetMessage()) + " line=" + std::to_string(exception->GetLineNumber()) +
             " column=" + std::to_string(exception->GetStartColumn()) + " frames=" +
             std::to_string(trace->GetFrameCount()) + " main=" + std::to_string(frame->IsMain()));
    }

    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source,
                                  CefRefPtr<CefProcessMessage> m) override {
        if (source != PID_BROWSER) emit("message from the wrong process");
        if (m->GetName() == "early") {
            emit("early message");
            return true;
        }
        if (m->GetName() == "exit") {
            destroyedWord();
            std::exit(0);
        }
        if (m->GetName() == "count") {
            const size_t uncollected = CefTestUncollectedScriptObjects();
            browser->SendProcessMessage(PID_BROWSER, message("report", "uncollected=" + std::to_string(uncollected)));
            return true;
        }
        if (m->GetName() == "burst") {
            sendBurst(browser, "renderer");
            std::thread([browser] { sendBurst(browser, "thread"); }).detach();
            return true;
        }
        if (m->GetName() == "seq") {
            std::string sender = str(m->GetArgumentList()->GetString(0));
            int number = m->GetArgumentList()->GetInt(1);
            int& next = expected_[sender];
            if (number != next) emit("order broken " + sender + " got " + std::to_string(number));
            next = number + 1;
            if (++received_ == 2 * kBurst) {
                emit("order ok received=" + std::to_string(received_));
                browser->SendProcessMessage(PID_BROWSER, message("renderer-order-ok", ""));
            }
            return true;
        }
        return false;
    }

private:
    CefRefPtr<CefV8Value> kept_;
    CefRefPtr<CefV8Value> keptFunction_;
    std::map<std::string, int> expected_;
    int received_ = 0;
    IMPLEMENT_REFCOUNTING(App);
};

int start(int argc, char** argv) {
    CefMainArgs args(argc, argv);
    const int status = CefExecuteProcess(args, new App, nullptr);
    emit("execute-process returned " + std::to_string(status));
    return status;
}

void end() { emit("end on-renderer=" + std::to_string(CefCurrentlyOn(TID_RENDERER))); }

}  // namespace

CEF_WEB_EXTENSION_MAIN(start, end)
