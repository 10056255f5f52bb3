#include "net/NetworkLib.h"

namespace Vorlyn {
namespace Api {

NetworkLib::NetworkLib() : EmptyApiObject("NetworkLib") {}

NetworkLib* createNetworkLib() { return new NetworkLib; }

}  // namespace Api
}  // namespace Vorlyn
