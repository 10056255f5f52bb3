/*
 * Forwards the test controls to the shared Faults table, where the entry points look them up.
 */
#include "gnsdk/GnsdkControl.h"

#include "gnsdk/Faults.h"

namespace gnsdk::control {

void failCall(Call call, uint32_t code, unsigned nth, bool once) { Faults::instance().set(call, code, nth, once); }

// Checks the call before storing anything, so a call that gives no handle or text returns false
// and leaves an existing fault for it untouched.
bool answerNull(Call call, unsigned nth, bool once) {
    switch (call) {
    case Call::ManagerInitialize:
    case Call::UserRegisterNew:
    case Call::UserDeserialize:
    case Call::UserSerialize:
    case Call::FeatureBegin:
    case Call::FeatureData:
        Faults::instance().setNullAnswer(call, nth, once);
        return true;
    default:
        return false;
    }
}

void hideProc(uint32_t ordinal) { Faults::instance().hideProc(ordinal); }
void holdCompletion(bool hold) { Faults::instance().holdCompletion(hold); }
void forceTooShort(bool force) { Faults::instance().forceTooShort(force); }
void reset() { Faults::instance().clear(); }

}  // namespace gnsdk::control
