#include "bass/SoundSystemMessages.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "bass/Log.h"

namespace bass {
namespace {

// The handler types of the two libraries' C interfaces. They are looked up rather than linked:
// PortAudio brings the libraries with it where it was built with them, and a build without them
// has nothing to capture.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err, const char* format, ...);
using AlsaSetErrorHandler = int (*)(AlsaErrorHandler);
using JackMessageFunction = void (*)(const char* message);
using JackSetMessageFunction = void (*)(JackMessageFunction);

void alsaMessage(const char*, int, const char* function, int err, const char* format, ...) {
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    std::string line = std::string("ALSA: ") + (function ? function : "?") + ": " + text;
    if (err != 0)
        line += " (error " + std::to_string(err) + ")";
    logDebug(line);
}

void jackMessage(const char* message) { logDebug(std::string("JACK: ") + (message ? message : "")); }

template <typename Setter>
Setter lookUp(const char* name) {
    return reinterpret_cast<Setter>(dlsym(RTLD_DEFAULT, name));
}

}  // namespace

void captureSoundSystemMessages() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (auto setAlsa = lookUp<AlsaSetErrorHandler>("snd_lib_error_set_handler"))
            setAlsa(&alsaMessage);
        for (const char* name : {"jack_set_error_function", "jack_set_info_function"})
            if (auto setJack = lookUp<JackSetMessageFunction>(name))
                setJack(&jackMessage);
    });
}

}  // namespace bass
