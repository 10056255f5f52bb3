#pragma once
// The program's toolkit settings: the per-user registry key SOFTWARE\Tarsek\Tarsek Music\, the
// same key the WindowsRegistry functions read and write (kRegistryRoot). Make one on the stack
// where a value is needed and let it go at once; keys are relative to the program's key.
// Thread: any; one object per thread. Failure: a store that cannot be read is logged as an ERROR
// event when the object is made (a damaged one has been set aside as "<store>.bad"); the object
// then holds no stored values and status() tells the caller.

#include <QSettings>

namespace Vorlyn {

class VorlynSettings : public QSettings {
public:
    VorlynSettings();
    ~VorlynSettings() override;
};

}  // namespace Vorlyn
