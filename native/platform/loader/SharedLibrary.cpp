/*
 * Opens a library at construction and looks up its functions by name, keeping the first failure as
 * text so that callers can bind everything and check once.
 */
#include "loader/SharedLibrary.h"

#include <dlfcn.h>

namespace loader {

SharedLibrary::SharedLibrary(const std::string& soname, Scope scope) : soname_(soname) {
    handle_ = dlopen(soname.c_str(), RTLD_NOW | (scope == Scope::Global ? RTLD_GLOBAL : RTLD_LOCAL));
    if (!handle_) {
        const char* why = dlerror();
        error_ = why ? why : soname + ": cannot be opened";
    }
}

void* SharedLibrary::find(const char* name) {
    // error_ already says why the open failed.
    if (!handle_) return nullptr;
    void* function = dlsym(handle_, name);
    if (!function && error_.empty()) error_ = soname_ + " has no function " + name;
    return function;
}

}  // namespace loader
