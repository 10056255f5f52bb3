#include "bass/PortAudio.h"

namespace bass {

const PortAudio& pa() {
    // PortAudio v19's soname. Global, as a linked PortAudio was: the sound system's message capture
    // looks ALSA and JACK up among the process's libraries.
    static const PortAudio once =
        loader::loadFunctions<PortAudioFunctions>("libportaudio.so.2", "PortAudio", loader::SharedLibrary::Scope::Global);
    return once;
}

}  // namespace bass
