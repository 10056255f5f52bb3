#include "library/MediaLib.h"

namespace Vorlyn {
namespace Api {

MediaLib::MediaLib() : EmptyApiObject("MediaLib") {}

MediaLib* MediaLib::create() { return new MediaLib; }

}  // namespace Api
}  // namespace Vorlyn
