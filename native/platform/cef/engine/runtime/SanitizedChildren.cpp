// Compiled in only with the sanitizers. Our extension module is sanitized, WebKit's web process is
// not: its loader must map the sanitizers' runtime before anything else, or the runtime refuses to
// start and the web process dies at once. So every process that links the engine puts the runtime
// (paths found when the build was configured) in front of its children's LD_PRELOAD. This runs as
// a static initialiser, before main and before any thread exists, since setenv races with every
// getenv of another thread. A process that already has the runtime preloaded (a web process,
// which loads the engine long after its threads started) leaves its environment alone.
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct SanitizedChildren {
    SanitizedChildren() {
        const char* current = getenv("LD_PRELOAD");
        std::string preload = TARSEK_CHILD_PRELOAD;
        if (current && strstr(current, preload.c_str())) return;
        if (current && *current) preload += std::string(" ") + current;
        setenv("LD_PRELOAD", preload.c_str(), 1);
    }
};

const SanitizedChildren sanitizedChildren;

}  // namespace

// Referenced by the linker option of the engine's library, so that a program linking the engine's
// archive keeps this initialiser.
extern "C" const int tarsek_sanitized_children = 1;
