#include "cef/engine/browser/RendererHost.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstring>

#include "cef/engine/browser/BrowserContext.h"
#include "cef/engine/runtime/CommandLine.h"
#include "cef/engine/runtime/EngineLog.h"
#include "cef/engine/runtime/GuardedCall.h"
#include "cef/engine/runtime/Tasks.h"

namespace cef_engine {

constexpr int kChildChannelFd = 3;

RendererHost::RendererHost(FrameHandler onFrame, ExitHandler onExit)
    : onFrame_(std::move(onFrame)), onExit_(std::move(onExit)) {}

RendererHost::~RendererHost() { channel_.reset(); }

void RendererHost::launch() {
    std::shared_ptr<RendererHost> self = shared_from_this();
    if (!postFunction(TID_IO, [self] { self->launchOnIo(); })) {
        std::lock_guard<std::mutex> lock(mutex_);
        state_ = State::Dead;
        pending_.clear();
    }
}

std::vector<std::string> RendererHost::childArgv(const std::vector<CefString>& words) {
    std::vector<std::string> argv;
    for (const CefString& w : words) argv.push_back(w.ToString());
    return argv;
}

void RendererHost::launchOnIo() {
    std::shared_ptr<BrowserContext> ctx = browserContext();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!ctx || stopping_) {
            state_ = State::Dead;
            pending_.clear();
            return;
        }
    }

    // 1. The command line: the program, --type=renderer first, the engine's switches, then what
    //    the client adds. A value that would let the child misread its role is left out.
    CefRefPtr<CefCommandLine> cmd = new CommandLineImpl;
    cmd->SetProgram(globalCommandLine()->GetProgram());
    cmd->AppendSwitchWithValue("type", "renderer");
    for (const auto& sw : ctx->childSwitches()) {
        const std::string& v = sw.second;
        if (v.find("--type=") != std::string::npos || v.find("--waitDebugger=") != std::string::npos) {
            log(LOGSEVERITY_ERROR, "switch --" + sw.first + " left off the renderer's command line: its value "
                                   "would be read as a process role");
            continue;
        }
        cmd->AppendSwitchWithValue(sw.first, v);
    }
    cmd->AppendSwitchWithValue("engine-channel-fd", std::to_string(kChildChannelFd));
    CefRefPtr<CefListValue> extraInfo = CefListValue::Create();
    if (ctx->processHandler) {
        guardedCall("OnBeforeChildProcessLaunch", [&] { ctx->processHandler->OnBeforeChildProcessLaunch(cmd); });
        guardedCall("OnRenderProcessThreadCreated",
                    [&] { ctx->processHandler->OnRenderProcessThreadCreated(extraInfo); });
    }
    std::vector<CefString> words;
    cmd->GetArgv(words);
    std::vector<std::string> args = childArgv(words);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);

    // 2. The socket pair and the child. Only async-signal-safe calls between fork and exec.
    int fds[2];
    pid_t pid = -1;
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
        pid = fork();
        if (pid == 0) {
            if (fds[1] == kChildChannelFd)
                fcntl(kChildChannelFd, F_SETFD, 0);
            else
                dup2(fds[1], kChildChannelFd);
            execv("/proc/self/exe", argv.data());
            _exit(127);
        }
        ::close(fds[1]);
        if (pid < 0) ::close(fds[0]);
    }
    if (pid < 0) {
        log(LOGSEVERITY_ERROR, std::string("renderer launch failed: ") + strerror(errno));
        {
            std::lock_guard<std::mutex> lock(mutex_);
            state_ = State::Dead;
            pending_.clear();
            reaped_ = true;
        }
        onExit_(shared_from_this(), true, TS_ABNORMAL_TERMINATION);
        return;
    }
    log(LOGSEVERITY_INFO, "renderer started, pid " + std::to_string(pid));

    // 3. The channel: the renderer's set-up first, then what waited, then live sends.
    std::lock_guard<std::mutex> lock(mutex_);
    pid_ = pid;
    channel_.reset(new Channel(fds[0], "renderer"));
    channel_->start(
        [this](wire::Frame& f) {
            std::shared_ptr<RendererHost> self = shared_from_this();
            onFrame_(self, f);
        },
        [this] { onChannelClosed(); });
    std::string init;
    if (!wire::encodeMessage(wire::Init{extraInfo}, init)) {
        init.clear();
        wire::encodeMessage(wire::Init{CefListValue::Create()}, init);
    }
    channel_->sendPayload(init);
    for (const std::string& p : pending_) channel_->sendPayload(p);
    pending_.clear();
    state_ = stopping_ ? State::Dead : State::Running;
}

bool RendererHost::sendPayload(std::string payload) {
    std::lock_guard<std::mutex> lock(mutex_);
    switch (state_) {
    case State::Launching: pending_.push_back(std::move(payload)); return true;
    case State::Running: return channel_->sendPayload(payload);
    case State::Dead: return false;
    }
    return false;
}

bool RendererHost::alive() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_ != State::Dead;
}

pid_t RendererHost::pid() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pid_;
}

void RendererHost::kill(int signal) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pid_ > 0 && !reaped_) ::kill(pid_, signal);
}

void RendererHost::onChannelClosed() {
    pid_t pid;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state_ = State::Dead;
        pid = pid_;
    }
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    bool stopping;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        reaped_ = true;
        stopping = stopping_;
        cv_.notify_all();
    }
    bool reportable = true;
    int termination = TS_ABNORMAL_TERMINATION;
    if (r < 0) {
        log(LOGSEVERITY_ERROR, "renderer " + std::to_string(pid) + " could not be waited for");
    } else if (WIFSIGNALED(status)) {
        int sig = WTERMSIG(status);
        termination = (sig == SIGKILL || sig == SIGTERM || sig == SIGINT) ? TS_PROCESS_WAS_KILLED : TS_PROCESS_CRASHED;
        log(LOGSEVERITY_ERROR, "renderer " + std::to_string(pid) + " ended by signal " + std::to_string(sig));
    } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        log(LOGSEVERITY_ERROR, "renderer " + std::to_string(pid) + " exited with code " +
                                   std::to_string(WEXITSTATUS(status)));
    } else {
        reportable = false;
        log(LOGSEVERITY_INFO, "renderer " + std::to_string(pid) + " exited normally");
    }
    if (!stopping) onExit_(shared_from_this(), reportable, termination);
}

void RendererHost::shutdown() {
    Channel* channel;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        stopping_ = true;
        channel = channel_.get();
        std::string exit;
        if (state_ == State::Running && wire::encodeMessage(wire::Exit{}, exit)) channel_->sendPayload(exit);
        if (pid_ > 0 && !cv_.wait_for(lock, std::chrono::seconds(3), [this] { return reaped_; })) {
            log(LOGSEVERITY_WARNING, "renderer " + std::to_string(pid_) + " did not exit; killing it");
            ::kill(pid_, SIGKILL);
        }
    }
    if (channel) channel->close();
    dropHandlers();
}

void RendererHost::finish() {
    Channel* channel;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        channel = channel_.get();
    }
    if (channel) channel->close();
    dropHandlers();
}

void RendererHost::dropHandlers() {
    // The reader has ended, so nothing calls them any more; what they hold (the browser) goes.
    FrameHandler onFrame;
    ExitHandler onExit;
    std::lock_guard<std::mutex> lock(mutex_);
    onFrame.swap(onFrame_);
    onExit.swap(onExit_);
}

}  // namespace cef_engine
