#pragma once
// Carries the results of an iTunes export from its pool thread back to the page object, by a
// queued call on the object's thread, for as long as the object lives. The object detaches in its
// destructor; results that arrive later, or that were queued but not yet delivered, are dropped.
// Thread: deliver from any thread; detach on the object's thread.

#include <QVariantList>

#include "Util/src/Mutex.h"

namespace Vorlyn {

namespace Api {
class iTunesMediaLib;
}

class iTunesExportRelay {
public:
    explicit iTunesExportRelay(Api::iTunesMediaLib* target) : m_target(target) {}

    void deliver(const QVariantList& results);
    void detach();

private:
    Mutex m_mutex;
    Api::iTunesMediaLib* m_target GUARDED_BY(m_mutex);  // null once detached
};

}  // namespace Vorlyn
