#pragma once
// The failures injected through the control header. The entry points ask before doing any work, so
// an injected answer changes nothing in the layer.
// Thread: any.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "gnsdk/GnsdkControl.h"

namespace gnsdk {

using control::Call;

class Faults {
public:
    static Faults& instance();

    void set(Call call, uint32_t code, unsigned nth, bool once);
    void setNullAnswer(Call call, unsigned nth, bool once);
    void hideProc(uint32_t ordinal);
    void holdCompletion(bool hold);
    void forceTooShort(bool force);
    void clear();

    // Counts a call of `call`; the code it is to answer instead of running, if any: 0 for success
    // with a null handle or text.
    std::optional<uint32_t> take(Call call);
    bool procHidden(uint32_t ordinal) const;
    bool completionHeld() const;
    bool tooShortForced() const;

private:
    struct Fault {
        uint32_t code;
        unsigned nth;
        bool once;
        unsigned calls = 0;
    };
    // A quick test for the common case of no fault at all, so untested runs take no lock here.
    std::atomic<bool> armed_{false};
    mutable std::mutex mutex_;
    std::map<Call, Fault> faults_;
    std::set<uint32_t> hiddenProcs_;
    bool completionHeld_ = false;
    bool tooShortForced_ = false;
};

// How the layer's messages name `call`: the function, or the DSP role and its ordinal.
const char* callName(Call call);

}  // namespace gnsdk
