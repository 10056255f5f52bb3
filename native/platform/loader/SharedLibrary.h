#pragma once
// A shared library opened when a layer first needs it rather than named by the program, so a
// process that never uses the layer (the web process, a start before any playback) neither loads
// nor relocates it. It stays loaded for the rest of the process: its functions may be held anywhere.
// Thread: any, once constructed.

#include <string>

namespace loader {

class SharedLibrary {
public:
    // Local: the library's names (and those of the libraries it brings) are found only through
    // it. Global: they are found as a linked library's are, by lookups in the whole process.
    enum class Scope { Local, Global };

    // Opens the library by its file name (a soname, searched as the dynamic loader does).
    explicit SharedLibrary(const std::string& soname, Scope scope = Scope::Local);

    // Sets `function` to the library's function `name`, or to null; the first failure is kept.
    template <typename Function>
    void bind(Function& function, const char* name) {
        function = reinterpret_cast<Function>(find(name));
    }

    // Empty while the library and every function bound so far were found; else why not.
    const std::string& error() const { return error_; }

private:
    void* find(const char* name);

    void* handle_ = nullptr;
    std::string soname_;
    std::string error_;
};

// A table of functions (see TARSEK_LOADED_FUNCTIONS) as its load left it.
template <class Functions>
struct Loaded : Functions {
    std::string error;  // empty when every library and function was found
};

// The table of a library's functions, loaded from the library `soname`; a failure's error begins
// with `name` ("PortAudio could not be loaded: ...").
template <class Functions>
Loaded<Functions> loadFunctions(const std::string& soname, const char* name,
                                SharedLibrary::Scope scope = SharedLibrary::Scope::Local) {
    Loaded<Functions> loaded{};
    SharedLibrary library(soname, scope);
    loaded.bind(library);
    if (!library.error().empty()) loaded.error = std::string(name) + " could not be loaded: " + library.error();
    return loaded;
}

}  // namespace loader

// A library's functions named once, in a list from which both their members and their binding come,
// so that no member can be left out of the binding (it would stay null and crash at its first call
// instead of failing the load). LIST(F) applies F to each function's name:
//     #define TARSEK_PORTAUDIO_FUNCTIONS(F) F(Pa_Initialize) F(Pa_Terminate)
//     struct PortAudioFunctions { TARSEK_LOADED_FUNCTIONS(TARSEK_PORTAUDIO_FUNCTIONS) };
// gives the struct a member of each function's own type, null until bound, and nothing else but
// bind(library), which looks each one up in the library by its name.
#define TARSEK_LOADED_FUNCTIONS(LIST) \
    LIST(TARSEK_LOADED_FUNCTION_MEMBER) \
    void bind(::loader::SharedLibrary& library) { LIST(TARSEK_LOADED_FUNCTION_BIND) }
#define TARSEK_LOADED_FUNCTION_MEMBER(name) decltype(&::name) name = nullptr;
#define TARSEK_LOADED_FUNCTION_BIND(name) library.bind(this->name, #name);
