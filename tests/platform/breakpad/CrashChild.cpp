// A process that installs the crash handler and then crashes as told:
//   breakpad_crash_child <dump folder> <pipe name, "-" for none> <process name> <how>
// how: "null-write" (a write through a null pointer), "abort", "uninstalled-abort" (the handler
// is destroyed first), "refused-abort" (a filter refuses the dump), "reported-abort" (the
// completion callback prints "reported succeeded=<0|1> file=<path>"). It prints "crashing" just
// before; it never ends normally.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "breakpad/ExceptionHandler.h"
#include "text/Utf.h"

// Named in the dump's backtrace: external, exported and never inlined.
__attribute__((noinline, no_sanitize("address", "undefined"))) void crashByNullWrite(volatile int* target) {
    *target = 1;
}

__attribute__((noinline)) void crashByAbort() { std::abort(); }

namespace {

bool refuse(void*) { return false; }

bool report(const char* file, void*, bool succeeded) {
    // Inside the signal handler: write(2) only.
    const char* head = succeeded ? "reported succeeded=1 file=" : "reported succeeded=0 file=";
    ssize_t ignored = ::write(STDOUT_FILENO, head, std::strlen(head));
    ignored = ::write(STDOUT_FILENO, file, std::strlen(file));
    ignored = ::write(STDOUT_FILENO, "\n", 1);
    (void)ignored;
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <dump folder> <pipe name or -> <process name> <how>\n", argv[0]);
        return 2;
    }
    const std::string how = argv[4];
    const std::wstring pipe = std::strcmp(argv[2], "-") == 0 ? std::wstring() : Text::utf8ToUtf32(argv[2], Text::IllFormed::Replace).value();
    const std::u16string name = Text::utf8ToUtf16(argv[3]);
    const breakpad::CustomInfoEntry entry(u"process_name", name.c_str());
    const breakpad::CustomClientInfo info{&entry, 1};
    auto handler = std::make_unique<breakpad::ExceptionHandler>(
        Text::utf8ToUtf32(argv[1], Text::IllFormed::Replace).value(), how == "refused-abort" ? refuse : nullptr,
        how == "reported-abort" ? report : nullptr, nullptr, breakpad::ExceptionHandler::HANDLER_ALL, MiniDumpNormal,
        pipe.c_str(), &info);
    if (how == "uninstalled-abort")
        handler.reset();
    std::printf("crashing\n");
    std::fflush(stdout);
    if (how == "null-write")
        crashByNullWrite(nullptr);
    crashByAbort();
}
