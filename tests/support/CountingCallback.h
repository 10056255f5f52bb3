#pragma once
// An engine callback that counts how often a resource handler continued or cancelled it, for tests
// that play the engine towards a handler on one thread.

#include "platform/cef/cef_callback.h"

namespace TestSupport {

class CountingCallback : public CefCallback {
public:
    int continued = 0;
    int cancelled = 0;
    void Continue() override { ++continued; }
    void Cancel() override { ++cancelled; }

private:
    IMPLEMENT_REFCOUNTING(CountingCallback);
};

}  // namespace TestSupport
