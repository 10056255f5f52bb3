#pragma once
// The browser process's broker of catalogue objects. It answers no catalogue message yet; the
// browser process handler makes it at start, so it exists from then on.
// Thread: the browser's UI thread.

namespace Vorlyn {
namespace Nuvex {

class Catalog {
public:
    // The process's broker, made on the first call and destroyed at exit.
    static Catalog& instance();

private:
    Catalog() = default;
};

}  // namespace Nuvex
}  // namespace Vorlyn
