#include "breakpad/ExceptionHandler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/ucontext.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <random>

#include "breakpad/CrashServerSocket.h"
#include "breakpad/DumpWriter.h"
#include "text/Utf.h"

namespace breakpad {

namespace {

constexpr size_t kAlternateStackSize = 256 * 1024;
constexpr int kMaxFrames = 64;

// The thread writing a dump, 0 while none is: the first crash writes, a later one on another
// thread waits for it to end the process, one on the same thread skips its dump.
std::atomic<pid_t> g_crashing_thread{0};

pid_t currentThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

const char* signalName(int signal_number) {
    switch (signal_number) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    default: return "?";
    }
}

// 128 random bits as 32 hexadecimal digits: dumps of every process and every run differ by name.
std::string randomId() {
    std::random_device source;
    char text[33];
    for (int i = 0; i < 4; ++i)
        std::snprintf(text + 8 * i, 9, "%08x", static_cast<unsigned>(source()));
    return std::string(text, 32);
}

std::string utf8(const char16_t* text) { return Text::utf16ToUtf8(std::u16string_view(text)); }

// Where the crashing thread was interrupted, from the signal's context; 0 where unknown.
uintptr_t interruptedAddress(const void* context) {
    if (!context)
        return 0;
    const ucontext_t* user = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<uintptr_t>(user->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<uintptr_t>(user->uc_mcontext.pc);
#else
    (void)user;
    return 0;
#endif
}

}  // namespace

const int ExceptionHandler::kSignals[kSignalCount] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
std::atomic<ExceptionHandler*> ExceptionHandler::active_{nullptr};

ExceptionHandler::ExceptionHandler(const std::wstring& dump_path, FilterCallback filter, MinidumpCallback callback,
                                   void* callback_context, int handler_types, MINIDUMP_TYPE dump_type,
                                   const wchar_t* pipe_name, const CustomClientInfo* custom_info)
    : dump_path_(dump_path), filter_(filter), callback_(callback), callback_context_(callback_context),
      handler_types_(handler_types), dump_type_(dump_type), pipe_name_(pipe_name ? pipe_name : L"") {
    if (custom_info && custom_info->entries)
        custom_info_.assign(custom_info->entries, custom_info->entries + custom_info->count);
    if (handler_types_ & HANDLER_EXCEPTION)
        install();
}

ExceptionHandler::~ExceptionHandler() {
    if (!installed_)
        return;
    for (int i = 0; i < kSignalCount; ++i)
        ::sigaction(kSignals[i], &previous_[i], nullptr);
    ExceptionHandler* self = this;
    active_.compare_exchange_strong(self, previous_handler_);
    if (!alternate_stack_.empty()) {
        stack_t current {};
        // Only our own stack is taken down: a later user of the thread may have set another.
        if (::sigaltstack(nullptr, &current) == 0 && current.ss_sp == alternate_stack_.data())
            ::sigaltstack(&previous_stack_, nullptr);
    }
}

void ExceptionHandler::install() {
    // Without a folder there is nowhere to write: never the root or the working folder instead.
    if (!dump_path_.empty())
        file_prefix_ = Text::utf32ToUtf8(dump_path_, Text::IllFormed::Replace).value_or(std::string()) + "/" +
                       randomId() + "-";
    for (const CustomInfoEntry& entry : custom_info_)
        custom_lines_ += utf8(entry.name) + ": " + utf8(entry.value) + "\n";
    const std::string socket_path = crashServerSocketPath(pipe_name_);
    server_address_.sun_family = AF_UNIX;
    std::memcpy(server_address_.sun_path, socket_path.c_str(), socket_path.size() + 1);

    // The unwinder loads and allocates on its first use, which a signal handler must not do.
    void* warm_up[1];
    ::backtrace(warm_up, 1);

    // A thread that overflowed its stack can only run the handler on a stack of its own.
    if (::sigaltstack(nullptr, &previous_stack_) == 0 && (previous_stack_.ss_flags & SS_DISABLE)) {
        alternate_stack_.resize(kAlternateStackSize);
        stack_t stack {};
        stack.ss_sp = alternate_stack_.data();
        stack.ss_size = alternate_stack_.size();
        if (::sigaltstack(&stack, nullptr) != 0)
            alternate_stack_.clear();
    }

    previous_handler_ = active_.exchange(this);
    struct sigaction action {};
    action.sa_sigaction = &ExceptionHandler::onSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // The other fatal signals wait while a dump is written, so one crash gives one dump.
    for (int signal_number : kSignals)
        sigaddset(&action.sa_mask, signal_number);
    for (int i = 0; i < kSignalCount; ++i)
        ::sigaction(kSignals[i], &action, &previous_[i]);
    installed_ = true;
}

void ExceptionHandler::onSignal(int signal_number, siginfo_t* info, void* context) {
    ExceptionHandler* handler = active_.load();
    const pid_t self = currentThreadId();
    pid_t writer = 0;
    if (g_crashing_thread.compare_exchange_strong(writer, self)) {
        if (handler)
            handler->writeDump(signal_number, info, interruptedAddress(context));
    } else if (writer != self) {
        // Another thread writes its dump and then ends the process.
        for (;;)
            ::pause();
    }
    if (handler) {
        handler->restoreDisposition(signal_number);
    } else {
        signal(signal_number, SIG_DFL);
    }
    // Pending until the handler returns: a fault, a raise and a kill from outside alike end the
    // process by this signal once it is back to its previous disposition.
    ::syscall(SYS_tgkill, ::getpid(), self, signal_number);
}

void ExceptionHandler::restoreDisposition(int signal_number) const {
    for (int i = 0; i < kSignalCount; ++i)
        if (kSignals[i] == signal_number)
            ::sigaction(signal_number, &previous_[i], nullptr);
}

bool ExceptionHandler::writeDump(int signal_number, const siginfo_t* info, uintptr_t interrupted) {
    if (filter_ && !filter_(callback_context_))
        return false;
    char file[PATH_MAX];
    file[0] = '\0';
    const bool succeeded = sendToServer(signal_number, info, interrupted) ||
                           writeToFolder(signal_number, info, interrupted, file, sizeof file);
    if (callback_)
        callback_(file, callback_context_, succeeded);
    return succeeded;
}

bool ExceptionHandler::sendToServer(int signal_number, const siginfo_t* info, uintptr_t interrupted) const {
    if (server_address_.sun_path[0] == '\0')
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&server_address_), sizeof server_address_) == 0;
    if (ok)
        writeDumpText(fd, true, signal_number, info, interrupted, &ok);
    ::close(fd);
    return ok;
}

bool ExceptionHandler::writeToFolder(int signal_number, const siginfo_t* info, uintptr_t interrupted, char* file,
                                     size_t file_size) const {
    if (file_prefix_.empty())
        return false;
    // "<prefix><pid>.dmp", put together without allocating.
    char pid[24];
    size_t pid_length = 0;
    for (long value = ::getpid(); value > 0 || pid_length == 0; value /= 10)
        pid[pid_length++] = static_cast<char>('0' + value % 10);
    const size_t needed = file_prefix_.size() + pid_length + 5;
    if (needed > file_size)
        return false;
    std::memcpy(file, file_prefix_.data(), file_prefix_.size());
    size_t at = file_prefix_.size();
    while (pid_length > 0)
        file[at++] = pid[--pid_length];
    std::memcpy(file + at, ".dmp", 5);

    const int fd = ::open(file, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        file[0] = '\0';
        return false;
    }
    bool ok = true;
    writeDumpText(fd, false, signal_number, info, interrupted, &ok);
    ::close(fd);
    return ok;
}

void ExceptionHandler::writeDumpText(int fd, bool is_socket, int signal_number, const siginfo_t* info,
                                     uintptr_t interrupted, bool* ok) const {
    DumpWriter out(fd, is_socket);
    out.text("Tarsek Music crash dump\nsignal: ");
    out.decimal(signal_number);
    out.text(" ");
    out.text(signalName(signal_number));
    out.text("\ncode: ");
    out.decimal(info ? info->si_code : 0);
    out.text("\naddress: ");
    out.hex(info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0);
    out.text("\npid: ");
    out.decimal(::getpid());
    out.text("\nthread: ");
    out.decimal(currentThreadId());
    out.text("\n");
    out.text(custom_lines_.data(), custom_lines_.size());
    out.text("backtrace:\n");
    if (out.ok()) {
        void* frames[kMaxFrames];
        const int count = ::backtrace(frames, kMaxFrames);
        // A frame below the first holds the address its call returns to, which for a call that
        // never returns (abort) lies past the caller's end: one byte back names the caller. The
        // interrupted address itself is where the crash happened and stays as it is.
        for (int i = 1; i < count; ++i)
            if (reinterpret_cast<uintptr_t>(frames[i]) != interrupted)
                frames[i] = static_cast<char*>(frames[i]) - 1;
        // The backtrace writes with write(2): a server gone away must give an error, not end the
        // process by SIGPIPE. It stays blocked until the handler returns, when the fatal signal,
        // lower in number, is delivered first.
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        ::backtrace_symbols_fd(frames, count, fd);
    }
    out.text("end of dump\n");
    *ok = *ok && out.ok();
}

}  // namespace breakpad
