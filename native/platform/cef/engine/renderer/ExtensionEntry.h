// The web process's side of the engine from WebKit's call of the extension's entry until the
// process ends: the start-up data the browser handed it, its connection to the browser (Hello
// first), TID_RENDERER on the process's main thread (its task queue a GSource of GLib's default
// context, which WebKit's loop iterates), WebKit's page signals, and the end once the browser has
// gone. The renderer role plugs in with setRole() while the program's start function runs.
// Thread: the web process's main thread (TID_RENDERER), except as said.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cef/cef_integration.h"
#include "cef/cef_values.h"
#include "cef/engine/wire/Channel.h"

typedef struct _WebKitWebExtension WebKitWebExtension;
typedef struct _WebKitWebPage WebKitWebPage;
typedef struct _WebKitFrame WebKitFrame;
typedef struct _WebKitScriptWorld WebKitScriptWorld;

namespace cef_engine {

class GLibQueueSource;
class TaskQueue;

class ExtensionEntry {
public:
    // What the renderer role does with the process's events; any may be null.
    struct Role {
        // Each frame from the browser, on the channel's reader thread.
        Channel::FrameHandler onFrame;
        // After the page's PageAttach went to the browser.
        std::function<void(WebKitWebPage*)> pageCreated;
        // A frame's document got a new global object in the default script world.
        std::function<void(WebKitScriptWorld*, WebKitWebPage*, WebKitFrame*)> windowObjectCleared;
        // The channel to the browser closed, on the channel's reader thread (what waits for the
        // browser stops waiting); browserGone follows on TID_RENDERER.
        std::function<void()> channelClosed;
        // The browser has gone; runs before the program's end function.
        std::function<void()> browserGone;
    };

    // WebKit's entry (CefRunWebExtension): see cef_integration.h. Returns once `start` has returned;
    // ends the process when the start-up data is unusable, the browser cannot be reached or `start`
    // fails.
    static void run(void* extension, const void* userData, CefWebExtensionStart start, CefWebExtensionEnd end);
    // The web process's entry once run() has connected it, or null (any other process).
    static ExtensionEntry* current();

    // Called from the program's start function; the channel is read only after that returned.
    void setRole(Role role);
    WebKitWebExtension* extension() const { return extension_; }
    // OnRenderThreadCreated's list as the browser filled it (read-only), empty when it sent none.
    CefRefPtr<CefListValue> extraInfo() const { return extraInfo_; }
    // Sends encoded frame bytes to the browser (any thread); false once it has gone.
    bool sendPayload(const std::string& payload);
    // Ends the role (browserGone), then the program (its end function), then the process with
    // `status`, which the browser is told first (an end it hears nothing of is a crash): the browser
    // has gone or told the process to end.
    [[noreturn]] void end(int status = 0);
    // The main thread called exit, as WebKit's main does by returning: ends the role now and the
    // process from exit's first handler, with the status exit was given.
    void endAtExit();
    // How long the process may take to end once the browser has gone (10 s unless set) before it
    // is ended with status 1 whatever its main thread does.
    void setOrphanGrace(std::chrono::milliseconds grace) { orphanGraceMs_ = grace.count(); }

    ExtensionEntry(const ExtensionEntry&) = delete;
    ExtensionEntry& operator=(const ExtensionEntry&) = delete;

private:
    ExtensionEntry(WebKitWebExtension* extension, std::unique_ptr<Channel> channel, CefWebExtensionEnd end);
    ~ExtensionEntry();

    void listen();
    void pageCreated(WebKitWebPage* page);
    void windowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame);
    void endRole();
    [[noreturn]] void endProcess(int status);

    WebKitWebExtension* const extension_;
    const std::unique_ptr<Channel> channel_;
    const CefWebExtensionEnd end_;
    CefRefPtr<CefListValue> extraInfo_;
    // The command line handed to the program's start, kept for the process's life: a toolkit the
    // program makes there (Qt's application object) goes on reading it.
    std::vector<std::string> args_;
    std::vector<char*> argv_;
    std::shared_ptr<TaskQueue> queue_;
    std::unique_ptr<GLibQueueSource> source_;
    Role role_;
    std::atomic<int64_t> orphanGraceMs_{10000};
};

}  // namespace cef_engine
