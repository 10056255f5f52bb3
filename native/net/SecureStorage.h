#pragma once
// Where the device credentials (the device token and the PEM signing key) are kept: a persistent
// store and two kinds of in-memory stores share this interface. A value a store does not hold
// reads back empty.
// Thread: stores take no lock; DeviceCredentials serialises every use.

#include "Util/src/SecureByteArray.h"

namespace Vorlyn {

class SecureStorage {
public:
    virtual ~SecureStorage() = default;

    // True when both values are stored.
    virtual bool saveCredentials(const SecureByteArray& token, const SecureByteArray& signingKey) = 0;
    virtual void getCredentials(SecureByteArray& token, SecureByteArray& signingKey) = 0;
    virtual bool hasCredentials() = 0;
    virtual void clearCredentials() = 0;
};

}  // namespace Vorlyn
