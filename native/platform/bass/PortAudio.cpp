#include "bass/PortAudio.h"

namespace bass {
namespace {

PortAudio loadPortAudio() {
    PortAudio api{};
    // PortAudio v19's soname. Global, as a linked PortAudio was: the sound system's message capture
    // looks ALSA and JACK up among the process's libraries.
    loader::SharedLibrary library("libportaudio.so.2", loader::SharedLibrary::Scope::Global);
    api.bind(library);
    if (!library.error().empty()) api.error = "PortAudio could not be loaded: " + library.error();
    return api;
}

}  // namespace

const PortAudio& pa() {
    static const PortAudio once = loadPortAudio();
    return once;
}

}  // namespace bass
