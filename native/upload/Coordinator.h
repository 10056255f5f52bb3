#pragma once
// The browser process's upload coordinator. It holds no jobs yet; the browser process handler
// makes it at start, so it exists from then on.
// Thread: the browser's UI thread.

namespace Vorlyn {
namespace Upload {

class Coordinator {
public:
    // The process's coordinator, made on the first call and destroyed at exit.
    static Coordinator& instance();

private:
    Coordinator() = default;
};

}  // namespace Upload
}  // namespace Vorlyn
