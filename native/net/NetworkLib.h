#pragma once
// The page's network module, "NetworkLib" on "Native": no members of its own, only the nested
// objects "HTTP" (the download manager) and "DeviceAuth" (the hand-over of the device
// credentials). A reset of the module aborts every running download.
// Thread: the renderer thread (TID_RENDERER).

#include "binding/NativeQtApiObject.h"

namespace Vorlyn {
namespace Api {

class DeviceAuth;
class HTTPClient;

class NetworkLib : public NativeQtApiObject {
    Q_OBJECT
public:
    NetworkLib();

    void reset() override;

private:
    HTTPClient* const m_http;
    DeviceAuth* const m_deviceAuth;
};

// A new module, not yet referenced.
NetworkLib* createNetworkLib();

}  // namespace Api
}  // namespace Vorlyn
