#pragma once
// The handler of one "fenx" request (stream manifests and the manifest endpoint). Until the
// manifest service client exists it answers 501 Not Implemented at once.

#include "app/FixedStatusResourceHandler.h"

namespace Vorlyn {

class FenxSchemeResourceHandler : public FixedStatusResourceHandler {
public:
    FenxSchemeResourceHandler();
};

}  // namespace Vorlyn
