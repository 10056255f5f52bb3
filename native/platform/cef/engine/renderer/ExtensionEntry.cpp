#include "cef/engine/renderer/ExtensionEntry.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <webkit2/webkit-web-extension.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <thread>

#include "cef/engine/runtime/EngineLog.h"
#include "cef/engine/runtime/GLibQueueSource.h"
#include "cef/engine/runtime/GuardedCall.h"
#include "cef/engine/runtime/Tasks.h"
#include "cef/engine/runtime/TaskQueue.h"
#include "cef/engine/runtime/ThreadRegistry.h"
#include "cef/engine/wire/StartupData.h"
#include "cef/engine/wire/Messages.h"
#include "cef/engine/wire/ValueCodec.h"

namespace cef_engine {

namespace {

// Set once, on the main thread, before any other thread of ours exists; never freed (the process
// ends with _exit).
ExtensionEntry* g_entry = nullptr;
// Set as the process's end begins, so that an exit called on the way does not begin it again.
bool g_ending = false;

// Made on the main thread once the program has started; destroyed only if that thread calls exit,
// as WebKit's main does by returning.
struct EndWhenMainReturns {
    ~EndWhenMainReturns() {
        if (!g_ending) g_entry->endAtExit();
    }
};

[[noreturn]] void failStart(const std::string& why, int status) {
    log(LOGSEVERITY_ERROR, "web process " + std::to_string(getpid()) + ": " + why + "; ending it");
    logClose();
    _exit(status);
}

// A connected stream socket to the browser's listener at `path`, or -1 with `error` set.
int connectTo(const std::string& path, std::string* error) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        *error = "socket path of " + std::to_string(path.size()) + " bytes";
        return -1;
    }
    memcpy(address.sun_path, path.data(), path.size());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = std::string("socket: ") + strerror(errno);
        return -1;
    }
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        *error = "connect to " + path + ": " + strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

// Ends the process `graceMs` after the browser went unless it ended by itself first: a main thread
// blocked for good (a page's endless loop, a native call that never returns) must not keep it
// alive. Runs on a thread of its own and touches nothing shared: by the time it acts, the
// process's statics may be going.
void endWhenOrphaned(int64_t graceMs) {
    std::thread([graceMs] {
        std::this_thread::sleep_for(std::chrono::milliseconds(graceMs));
        static const char line[] = "web process: the browser has gone and this process did not end; ending it\n";
        (void)::write(STDERR_FILENO, line, sizeof line - 1);
        ::_exit(1);
    }).detach();
}

}  // namespace

void ExtensionEntry::run(void* extension, const void* userData, CefWebExtensionStart start, CefWebExtensionEnd end) {
    if (g_entry) {
        log(LOGSEVERITY_ERROR, "the web extension's entry was called twice; ignored");
        return;
    }
    StartupData startup;
    std::string error;
    // WebKit hands the data as const; reading it needs no change to it.
    if (!decodeStartupData(static_cast<GVariant*>(const_cast<void*>(userData)), startup, &error))
        failStart("unusable start-up data from the browser: " + error, 1);
    const int fd = connectTo(startup.socketPath, &error);
    if (fd < 0) failStart("cannot reach the browser: " + error, 1);
    auto channel = std::make_unique<Channel>(fd, "browser");
    std::string hello;
    if (!wire::encodeMessage(wire::Hello{wire::helloToken(startup.token), static_cast<int>(getpid())}, hello) ||
        !channel->sendPayload(hello))
        failStart("the browser closed the connection before Hello", 1);

    g_entry = new ExtensionEntry(WEBKIT_WEB_EXTENSION(extension), std::move(channel), end);
    if (!startup.extraInfo.empty()) {
        g_entry->extraInfo_ = decodeList(reinterpret_cast<const uint8_t*>(startup.extraInfo.data()),
                                         startup.extraInfo.size(), &error);
        if (!g_entry->extraInfo_) log(LOGSEVERITY_ERROR, "extra info from the browser dropped: " + error);
    }
    if (!g_entry->extraInfo_) g_entry->extraInfo_ = CefListValue::Create();

    g_signal_connect(extension, "page-created",
                     G_CALLBACK(+[](WebKitWebExtension*, WebKitWebPage* page, gpointer) { g_entry->pageCreated(page); }),
                     nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(+[](WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
                         g_entry->windowObjectCleared(world, page, frame);
                     }),
                     nullptr);

    g_entry->args_ = std::move(startup.argv);
    for (std::string& arg : g_entry->args_) g_entry->argv_.push_back(&arg[0]);
    g_entry->argv_.push_back(nullptr);
    int status = 1;
    guardedCall("the program's web-process start", [&] {
        status = start(static_cast<int>(g_entry->args_.size()), g_entry->argv_.data());
    });
    if (status != 0) failStart("the program's start returned " + std::to_string(status), status);
    // WebKit ends the process by returning from its main when its own connection to the browser
    // closes, which may come before the browser's last frames on ours were handled. The role and the
    // program then end as on the browser's word, before any static destructor takes the program apart
    // under WebKit's threads: the main thread's objects of thread storage go before every static, a
    // function's static made later among them (an exit handler would have run after those, and the
    // role's end read what they had freed).
    thread_local EndWhenMainReturns endWhenMainReturns;
    (void)endWhenMainReturns;
    g_entry->listen();
}

ExtensionEntry* ExtensionEntry::current() {
    return g_entry;
}

ExtensionEntry::ExtensionEntry(WebKitWebExtension* extension, std::unique_ptr<Channel> channel, CefWebExtensionEnd end)
    : extension_(extension), channel_(std::move(channel)), end_(end), queue_(std::make_shared<TaskQueue>(TID_RENDERER)) {
    queue_->setOwner(std::this_thread::get_id());
    registerQueue(TID_RENDERER, queue_);
    source_ = std::make_unique<GLibQueueSource>(queue_);
}

ExtensionEntry::~ExtensionEntry() = default;

void ExtensionEntry::setRole(Role role) {
    role_ = std::move(role);
}

bool ExtensionEntry::sendPayload(const std::string& payload) {
    return channel_->sendPayload(payload);
}

void ExtensionEntry::listen() {
    channel_->start(
        [this](wire::Frame& frame) {
            if (role_.onFrame)
                role_.onFrame(frame);
            else
                log(LOGSEVERITY_WARNING, std::string("frame ") + wire::kindName(frame.kind) +
                                             " from the browser before a renderer role; dropped");
        },
        [this] {
            endWhenOrphaned(orphanGraceMs_.load());
            if (role_.channelClosed) guardedCall("the renderer role's channel end", role_.channelClosed);
            // The queue may be closed already when the role ended first; then nothing is left to end.
            postFunction(TID_RENDERER, [this] { end(); });
        });
}

void ExtensionEntry::pageCreated(WebKitWebPage* page) {
    std::string payload;
    if (!wire::encodeMessage(wire::PageAttach{static_cast<int64>(webkit_web_page_get_id(page))}, payload) ||
        !sendPayload(payload))
        log(LOGSEVERITY_WARNING, "page " + std::to_string(webkit_web_page_get_id(page)) +
                                     " made after the browser went away");
    if (role_.pageCreated) guardedCall("page-created", [&] { role_.pageCreated(page); });
}

void ExtensionEntry::windowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame) {
    if (role_.windowObjectCleared)
        guardedCall("window-object-cleared", [&] { role_.windowObjectCleared(world, page, frame); });
}

void ExtensionEntry::end(int status) {
    endRole();
    endProcess(status);
}

void ExtensionEntry::endAtExit() {
    endRole();
    // Only exit's handlers learn its status, and they run after the main thread's objects of thread
    // storage; one registered now is the newest, so it runs first, before any static destructor.
    if (on_exit(+[](int status, void*) { g_entry->endProcess(status); }, nullptr) != 0) {
        log(LOGSEVERITY_ERROR, "web process " + std::to_string(getpid()) + ": exit's status cannot be read; ending");
        logClose();
        _exit(1);
    }
}

void ExtensionEntry::endRole() {
    g_ending = true;
    if (role_.browserGone) guardedCall("the renderer role's end", role_.browserGone);
    if (end_) guardedCall("the program's web-process end", end_);
}

void ExtensionEntry::endProcess(int status) {
    std::string ending;
    if (wire::encodeMessage(wire::Ending{status}, ending)) sendPayload(ending);
    logClose();
    // WebKit's own objects and threads are still live: static destructors would race with them.
    _exit(status);
}

}  // namespace cef_engine
