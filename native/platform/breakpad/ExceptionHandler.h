#pragma once
// The crash handler of a process. While one is installed, the fatal signals (SIGSEGV, SIGBUS,
// SIGILL, SIGFPE, SIGABRT, SIGTRAP) are caught on an alternate stack. A crash leaves one small
// text dump: handed to the crash server when one listens on the socket of the pipe name (see
// CrashServerSocket.h), else written under a new name ("<random id>-<pid>.dmp", mode 0600) into
// the dump folder. Then the signal's previous disposition is put back and the signal raised again,
// so the process ends by that signal as it would have without the handler. Nothing is uploaded.
//
// The dump, line by line:
//   Tarsek Music crash dump
//   signal: <number> <name>
//   code: <si_code>
//   address: <fault address, hex>
//   pid: <process id>
//   thread: <kernel thread id of the crashing thread>
//   <name>: <value>                  one line per custom-information entry, in their order
//   backtrace:
//   <module>(<symbol>+<offset>) [<address>]    one line per frame, the crashing thread's
//   end of dump
// A dump without its last line was cut short; a crash server keeps no such dump.
//
// Everything a crash needs (paths, texts, the socket address, the unwinder) is prepared when the
// handler is made: the signal handler only does async-signal-safe work. No dump is written when
// the folder cannot take a new file; the process still ends by its signal. A fault inside the
// handler ends the process by that fault without a second dump; a crash on a second thread while
// the first is being written waits for the first to end the process.
// Thread: make and destroy a handler on one thread (the main thread): the alternate stack is that
// thread's. Crashes on every thread are handled. One handler is active at a time: a newer one
// takes over, and when it is destroyed the one before it is active again.

#include <signal.h>
#include <sys/un.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "breakpad/CustomInfoEntry.h"

// The kinds of dump a Windows client may ask for; this handler writes its one kind whatever is
// asked, and keeps what was asked.
enum MINIDUMP_TYPE { MiniDumpNormal = 0 };

namespace breakpad {

class ExceptionHandler {
public:
    // Asked first on a crash, with the context: false leaves the process to its signal without a
    // dump. Called inside the signal handler, so it may only do async-signal-safe work.
    typedef bool (*FilterCallback)(void* context);
    // Told after a crash's dump: the file written (empty when a crash server took it), the
    // context and whether a whole dump was made; the result is not looked at. Called inside the
    // signal handler.
    typedef bool (*MinidumpCallback)(const char* dump_file, void* context, bool succeeded);

    // What is caught. Fatal signals stand for unhandled exceptions; an invalid parameter report
    // has no counterpart here, and a pure virtual call aborts, which the fatal signals catch.
    enum HandlerType {
        HANDLER_NONE = 0,
        HANDLER_EXCEPTION = 1 << 0,
        HANDLER_INVALID_PARAMETER = 1 << 1,
        HANDLER_PURECALL = 1 << 2,
        HANDLER_ALL = HANDLER_EXCEPTION | HANDLER_INVALID_PARAMETER | HANDLER_PURECALL,
    };

    // Installs the handler when `handler_types` has HANDLER_EXCEPTION. `dump_path` is the dump
    // folder; `pipe_name` (null or empty: none) names the crash server; `custom_info` (may be
    // null) is copied.
    ExceptionHandler(const std::wstring& dump_path, FilterCallback filter, MinidumpCallback callback,
                     void* callback_context, int handler_types, MINIDUMP_TYPE dump_type, const wchar_t* pipe_name,
                     const CustomClientInfo* custom_info);
    // Puts back the signal dispositions and the alternate stack found at installation.
    ~ExceptionHandler();
    ExceptionHandler(const ExceptionHandler&) = delete;
    ExceptionHandler& operator=(const ExceptionHandler&) = delete;

    // What it was made with.
    const std::wstring& dump_path() const { return dump_path_; }
    int handler_types() const { return handler_types_; }
    MINIDUMP_TYPE dump_type() const { return dump_type_; }
    const std::wstring& pipe_name() const { return pipe_name_; }
    const std::vector<CustomInfoEntry>& custom_info() const { return custom_info_; }
    bool installed() const { return installed_; }

private:
    static constexpr int kSignalCount = 6;
    static const int kSignals[kSignalCount];

    static void onSignal(int signal_number, siginfo_t* info, void* context);
    void install();
    void restoreDisposition(int signal_number) const;
    // True when a whole dump left the process.
    // `interrupted`: where the crashing thread was stopped, 0 when unknown.
    bool writeDump(int signal_number, const siginfo_t* info, uintptr_t interrupted);
    bool sendToServer(int signal_number, const siginfo_t* info, uintptr_t interrupted) const;
    bool writeToFolder(int signal_number, const siginfo_t* info, uintptr_t interrupted, char* file,
                       size_t file_size) const;
    void writeDumpText(int fd, bool is_socket, int signal_number, const siginfo_t* info, uintptr_t interrupted,
                       bool* ok) const;

    const std::wstring dump_path_;
    const FilterCallback filter_;
    const MinidumpCallback callback_;
    void* const callback_context_;
    const int handler_types_;
    const MINIDUMP_TYPE dump_type_;
    const std::wstring pipe_name_;
    std::vector<CustomInfoEntry> custom_info_;

    // Prepared at installation for the signal handler.
    std::string file_prefix_;         // "<folder>/<random id>-"
    std::string custom_lines_;        // "<name>: <value>\n" per entry, UTF-8
    sockaddr_un server_address_ {};   // sun_path empty: no crash server
    bool installed_ = false;
    struct sigaction previous_[kSignalCount] {};
    std::vector<char> alternate_stack_;
    stack_t previous_stack_ {};
    ExceptionHandler* previous_handler_ = nullptr;

    static std::atomic<ExceptionHandler*> active_;
};

}  // namespace breakpad
