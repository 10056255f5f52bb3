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

}  // namespace loader
