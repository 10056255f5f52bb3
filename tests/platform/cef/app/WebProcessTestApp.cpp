// The browser half of the web process test: a WebKit view whose web process runs the renderer role
// of this program's module (WebProcessTestModule.cpp), the engine's listener it connects to, and the
// page bindings that answer its page and carry process messages and console lines (TID_UI runs on
// GLib's loop here, as in the engine's browser process). Prints "B:" lines. The scenario: the first
// document reports what its natives gave; then numbered messages go both ways from several threads;
// then a second document with a child frame replaces the first; then the browser closes the
// connection and waits for the web process to end. With "close-at-attach" ("close-at-ask") the
// browser closes the connection as soon as the page attaches (asks) instead; with "orphan" the page
// blocks its thread for good before the browser closes it; with "webkit-ends" the web process is
// told to end through exit as WebKit ends it, with the browser's connection still open; with
// "reloads" a small document is loaded eight times, one after the other, and the web process then
// says how many of the objects its natives made the script engine still holds.
// Exit status 0 when all of that happened within the deadline.
#include <webkit2/webkit2.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "cef/cef_client.h"
#include "cef/cef_display_handler.h"
#include "cef/cef_process_message.h"
#include "cef/engine/browser/PageBindings.h"
#include "cef/engine/browser/RendererListener.h"
#include "cef/engine/wire/Channel.h"
#include "cef/engine/runtime/Tasks.h"
#include "cef/engine/wire/Messages.h"
#include "WebKitTestHalf.h"
#include "support/FakeBrowser.h"

namespace {

using namespace cef_engine;

constexpr int kBrowserId = 1;
constexpr int64 kMainFrameId = 7;
// How many numbered messages each sender sends (as the module does).
constexpr int kBurst = 500;

const char kFirst[] = R"(<!doctype html>
<html><head><script>
report('add=' + add(2, 3));
try { fail(); report('fail did not throw'); } catch (e) { report('caught ' + (e instanceof Error) + ' ' + e.message); }
try { add('x'); } catch (e) { report('caught ' + e.message); }
report('echo=' + echo('ping'));
</script></head><body>one<script>
function deep(n) { if (n == 0) throw new Error('thrown deep'); deep(n - 1); }
setTimeout(() => {
  console.log('first document done');
  console.log('x'.repeat(65535) + '\u{1F600}' + 'y'.repeat(100000));
  report('one-loaded');
  deep(11);
}, 0);
</script></body></html>)";

// Also hostile: throws of what is no Error, and a storm of child frames made and removed.
const char kSecond[] = R"(<!doctype html>
<html><body><script>report('two add=' + add(20, 22));</script>
<iframe name="kid" srcdoc="<script>report('child add=' + add(1, 1))</script>"></iframe>
<script>
setTimeout(() => { throw null; });
setTimeout(() => { throw { toString() { throw new Error('toString threw'); } }; });
onload = () => {
  const frames = [];
  let loaded = 0;
  for (let i = 0; i < 100; ++i) {
    const f = document.createElement('iframe');
    f.srcdoc = '<script>add(1, 2)<\/script>';
    f.onload = () => { if (++loaded == 100) { frames.forEach(x => x.remove()); report('storm-removed'); } };
    frames.push(f);
    document.body.appendChild(f);
  }
};
</script>
</body></html>)";
// How many child frames the storm makes (as the document says).
constexpr int kStorm = 100;

// The scenario "orphan": the page blocks its thread for good, then the browser goes.
const char kBlocking[] = R"(<!doctype html>
<html><body><script>report('blocking'); for (;;) {}</script></body></html>)";
// The scenario "reloads": a document that allocates little, loaded this many times.
const char kSmall[] = R"(<!doctype html>
<html><body><script>report('reloaded')</script></body></html>)";
constexpr int kReloads = 8;
// The scenario "webkit-ends": once the page is there, the web process ends by WebKit's way.
const char kReady[] = R"(<!doctype html>
<html><body><script>report('ready')</script></body></html>)";

GMainLoop* g_loop;
int g_status = 1;
PageBindings g_bindings;
std::unique_ptr<Channel> g_channel;
int g_connection = 0;
WebKitWebView* g_view;
// With the scenario "close-at-attach" or "close-at-ask", the browser closes the connection when
// the page attaches or when the page asks: "attach" or "ask".
std::string g_closeAt;

void emit(const std::string& line) {
    printf("B: %s\n", line.c_str());
    fflush(stdout);
}

CefRefPtr<CefProcessMessage> message(const std::string& name, const std::string& text, int number = 0) {
    CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create(name);
    m->GetArgumentList()->SetString(0, text);
    m->GetArgumentList()->SetInt(1, number);
    return m;
}

// Ends the run once the web process has ended.
void watchEnd(int pid) {
    bool watched = WebKitTestHalf::watchEnd(pid, [] {
        emit("web process ended");
        g_status = 0;
        g_main_loop_quit(g_loop);
    });
    if (watched) return;
    emit("cannot watch pid " + std::to_string(pid));
    g_main_loop_quit(g_loop);
}

// The browser as the client sees it: its messages go through the page bindings.
class Browser : public Vorlyn::Fixture::FakeBrowser {
public:
    Browser() : FakeBrowser(kBrowserId) {}
    bool SendProcessMessage(CefProcessId target, CefRefPtr<CefProcessMessage> m) override {
        return target == PID_RENDERER && g_bindings.sendProcessMessage(kBrowserId, m);
    }
};

void sendBurst(CefRefPtr<CefBrowser> browser, const std::string& sender) {
    for (int i = 0; i < kBurst; ++i) browser->SendProcessMessage(PID_RENDERER, message("seq", sender, i));
}

void closeEarly(const std::string& what);

class Client : public CefClient, public CefDisplayHandler {
public:
    CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
    bool OnConsoleMessage(CefRefPtr<CefBrowser> browser, const CefString& text, const CefString&, int line) override {
        // A long line by its length: what the page logs is cut to a size on its way.
        const std::u16string units = text.ToString16();
        emit("console " + (units.size() > 200 ? "units=" + std::to_string(units.size()) : text.ToString()) +
             " line=" + std::to_string(line) + " browser=" + std::to_string(browser->GetIdentifier()));
        return true;
    }
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source,
                                  CefRefPtr<CefProcessMessage> m) override {
        if (source != PID_RENDERER || !CefCurrentlyOn(TID_UI)) emit("message from the wrong process or thread");
        const std::string name = m->GetName().ToString();
        const std::string text = m->GetArgumentList()->GetString(0).ToString();
        if (name == "report") {
            emit("report " + text);
            if (text == "blocking") {
                closeEarly("closing while the page blocks");
            } else if (text == "one-loaded") {
                browser->SendProcessMessage(PID_RENDERER, message("burst", ""));
                sendBurst(browser, "ui");
                std::thread([browser] { sendBurst(browser, "thread"); }).detach();
            } else if (text == "ready") {
                watchEnd(pid_);
                browser->SendProcessMessage(PID_RENDERER, message("exit", ""));
            } else if (text == "reloaded") {
                if (++reloads_ < kReloads)
                    webkit_web_view_load_html(g_view, kSmall, "https://page.tarsek.test/small");
                else
                    browser->SendProcessMessage(PID_RENDERER, message("count", ""));
            } else if (text.rfind("uncollected=", 0) == 0) {
                closeEarly("reloads done");
            } else if (text == "storm-removed") {
                stormRemoved_ = true;
                closeWhenDone();
            }
        } else if (name == "seq") {
            int number = m->GetArgumentList()->GetInt(1);
            int& next = expected_[text];
            if (number != next) emit("order broken " + text + " got " + std::to_string(number));
            next = number + 1;
            if (++received_ == 2 * kBurst) emit("order ok received=" + std::to_string(received_));
            next2();
        } else if (name == "renderer-order-ok") {
            rendererOrdered_ = true;
            next2();
        }
        return true;
    }
    // Frames the web process announced and removed.
    void frameCreated() { ++framesCreated_; }
    void frameRemoved() {
        ++framesRemoved_;
        closeWhenDone();
    }
    int pid_ = 0;

private:
    // Both directions done: the second document replaces the first.
    void next2() {
        if (received_ != 2 * kBurst || !rendererOrdered_ || secondLoaded_) return;
        secondLoaded_ = true;
        webkit_web_view_load_html(g_view, kSecond, "https://page.tarsek.test/two");
    }
    // The storm's frames are gone: the browser goes away.
    void closeWhenDone() {
        if (!stormRemoved_ || framesRemoved_ < kStorm || closed_) return;
        closed_ = true;
        emit("frames created=" + std::to_string(framesCreated_) + " removed=" + std::to_string(framesRemoved_));
        watchEnd(pid_);
        g_channel->close();
        g_bindings.closed(g_connection);
        CefRefPtr<CefProcessMessage> late = message("late", "");
        emit("send after close=" + std::to_string(g_bindings.sendProcessMessage(kBrowserId, late)));
    }
    bool stormRemoved_ = false;
    bool closed_ = false;
    int reloads_ = 0;
    int framesCreated_ = 0;
    int framesRemoved_ = 0;
    std::map<std::string, int> expected_;
    int received_ = 0;
    bool rendererOrdered_ = false;
    bool secondLoaded_ = false;
    IMPLEMENT_REFCOUNTING(Client);
};

CefRefPtr<Client> g_client;

// The browser goes away before the scenario's end.
void closeEarly(const std::string& what) {
    emit(what);
    watchEnd(g_client->pid_);
    g_channel->close();
    g_bindings.closed(g_connection);
}

void connected(int fd, int pid) {
    std::string exe = WebKitTestHalf::exeOf(pid);
    emit("connected exe=" + exe.substr(exe.rfind('/') + 1));
    postFunction(TID_UI, [pid] { g_client->pid_ = pid; });
    g_channel.reset(new Channel(fd, "web process"));
    Channel* channel = g_channel.get();
    g_connection = g_bindings.connect([channel](const std::string& payload) { return channel->sendPayload(payload); });
    g_channel->start(
        [](wire::Frame& frame) {
            wire::AskEcho echo;
            if (g_closeAt == "ask" && wire::decodeMessage(frame, echo)) {
                // The browser goes while the page's thread waits for its answer.
                postFunction(TID_UI, [] { closeEarly("closing at ask"); });
                return;
            }
            if (wire::decodeMessage(frame, echo)) {
                // Answered at once, off the UI thread, as the browser answers a page's request.
                std::string payload;
                echo.payload += " answered";
                if (!wire::encodeMessage(echo, payload) || !g_channel->sendPayload(payload)) emit("echo not answered");
                return;
            }
            wire::ResourceAsk ask;
            if (wire::decodeMessage(frame, ask)) {
                // The page's requests go as they are (the request test asks about them).
                wire::ResourceVerdict verdict{ask.askId, wire::VerdictAction::Proceed, ask.request, CefString()};
                std::string payload;
                if (!wire::encodeMessage(verdict, payload) || !g_channel->sendPayload(payload)) emit("ask not answered");
                return;
            }
            if (g_closeAt == "attach" && frame.kind == wire::Kind::PageAttach) {
                // The browser goes before it answers: the page's thread must not wait for it.
                postFunction(TID_UI, [] { closeEarly("closing at attach"); });
                return;
            }
            if (g_bindings.attach(g_connection, frame)) return;
            wire::Frame copy = frame;
            // In order, on TID_UI, as the browser process hands them on.
            postFunction(TID_UI, [copy] {
                if (g_bindings.handle(g_connection, copy)) return;
                wire::FrameCreated created;
                wire::FrameRemoved removed;
                if (wire::decodeMessage(copy, created)) {
                    if (!created.name.empty())
                        emit("frame-created id=" + std::to_string(created.frameId) +
                             " parent=" + std::to_string(created.parentFrameId) + " name=" + created.name.ToString());
                    g_client->frameCreated();
                    return;
                }
                if (wire::decodeMessage(copy, removed)) {
                    g_client->frameRemoved();
                    return;
                }
                emit(std::string("unexpected ") + wire::kindName(copy.kind));
            });
        },
        [] {});
}

}  // namespace

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        printf("B: no display\n");
        return 2;
    }
    const std::string scenario = argc > 1 ? argv[1] : "";
    if (scenario.rfind("close-at-", 0) == 0) g_closeAt = scenario.substr(9);
    g_loop = g_main_loop_new(nullptr, FALSE);
    WebKitTestHalf::UiQueue ui;
    g_client = new Client;

    std::string error;
    std::unique_ptr<RendererListener> listener = RendererListener::open(connected, &error);
    if (!listener) {
        emit(error);
        return 1;
    }
    std::vector<std::string> rendererArgs{"--type=renderer", "--uncaught-exception-stack-size=10"};
    // Only the blocked page waits for the grace to pass: elsewhere it must not cut an end short.
    if (scenario == "orphan") rendererArgs.push_back("--renderer-orphan-grace-ms=300");
    g_view = WebKitTestHalf::openView(*listener, rendererArgs);
    CefRefPtr<CefBrowser> browser = new Browser;
    g_bindings.addPage(webkit_web_view_get_page_id(g_view), {kBrowserId, kMainFrameId, browser, g_client.get()});
    // Sent before the page exists: it waits for the page to attach.
    emit("early send=" + std::to_string(browser->SendProcessMessage(PID_RENDERER, message("early", ""))));
    const char* document = scenario == "orphan"        ? kBlocking
                           : scenario == "webkit-ends" ? kReady
                           : scenario == "reloads"     ? kSmall
                                                       : kFirst;
    webkit_web_view_load_html(g_view, document, "https://page.tarsek.test/one");
    WebKitTestHalf::runWithDeadline(g_loop, 40, [] { emit("deadline passed"); });
    g_bindings.removePage(kBrowserId);
    g_channel.reset();
    listener.reset();
    g_client = nullptr;
    return g_status;
}
