#include "content/Lyrics.h"

namespace Vorlyn {
namespace Api {

Lyrics::Lyrics() : EmptyApiObject("LyricsAPI") {}

Lyrics* Lyrics::create() { return new Lyrics; }

}  // namespace Api
}  // namespace Vorlyn
