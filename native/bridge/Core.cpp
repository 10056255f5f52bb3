#include "bridge/Core.h"

namespace Vorlyn {
namespace Api {

Core::Core() : EmptyApiObject("Core") {}

Core* Core::create() { return new Core; }

}  // namespace Api
}  // namespace Vorlyn
