/*
 * Creates the module with its two nested objects, handing itself to both; a reset touches only the
 * transfers, not the DeviceAuth object.
 */
#include "net/NetworkLib.h"

#include "net/DeviceAuth.h"
#include "net/HTTPClient.h"

namespace Vorlyn {
namespace Api {

NetworkLib::NetworkLib()
    : NativeQtApiObject(QStringLiteral("NetworkLib")), m_http(new HTTPClient(this)), m_deviceAuth(new DeviceAuth(this)) {}

void NetworkLib::reset() { m_http->abortAllTransfers(); }

NetworkLib* createNetworkLib() { return new NetworkLib; }

}  // namespace Api
}  // namespace Vorlyn
